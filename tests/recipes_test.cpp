// The README's recipes, run as a user runs them: a recording with sound cleaned and
// put back together in sync, and a whole folder cleaned past a failing file.

#include "support/dvd_subtitle_stream.h"
#include "support/installed_tools.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are in the file. A file that cannot be opened gives an
// empty string and no error, so a caller that depends on the content has to check for that itself.
std::string text_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The scripts, the manual page and the README are read from the source tree through this path, not
// from an installed copy.
const fs::path source_folder = VINDREL_SOURCE_DIR;

// Runs a command in `folder`, with the vindrel under test first on PATH.
program_result run_with_vindrel(const std::vector<std::string>& command, const fs::path& folder)
{
    // getenv gives a null pointer when PATH is unset, and that must not be appended to a string,
    // hence the fallback below.
    const char* path = std::getenv("PATH");
    // The list starts with the program's own name, as run_program expects argv[0] in it. Setting
    // PATH through env changes it for the child alone, so the test process and later tests keep
    // theirs.
    std::vector<std::string> arguments{"env", "PATH=" + fs::path(VINDREL_BINARY).parent_path().string() + ":" +
                                                  (path != nullptr ? path : "/usr/bin:/bin")};
    // env takes what follows the assignment as the command and looks it up on the new PATH, so a
    // bare "bash" is enough here.
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run_program("/usr/bin/env", arguments, {folder.string()});
}

program_result run_recipe(const std::string& script, const std::vector<std::string>& arguments,
                          const fs::path& folder)
{
    // Handing the script to bash by its path makes the test independent of the file's executable
    // bit. The working directory is `folder`, so relative names in `arguments` are looked up
    // there.
    std::vector<std::string> command{"bash", (source_folder / "tools" / script).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_with_vindrel(command, folder);
}

// The example of the manual page (an .EX block) that holds `mark`, as shell text.
std::string manual_example(const std::string& mark)
{
    const std::string page = text_of(source_folder / "docs" / "vindrel.1");
    for (std::size_t start = page.find(".EX\n"); start != std::string::npos; start = page.find(".EX\n", start)) {
        // Skips the four characters of ".EX" and its line break. This also moves the next search
        // past the current block, without which the loop would find the same one again after
        // `continue`.
        start += 4;
        // Without a closing .EE, find gives npos and the length becomes huge, which substr cuts to
        // the rest of the page.
        std::string block = page.substr(start, page.find(".EE\n", start) - start);
        if (block.find(mark) == std::string::npos) {
            continue;
        }
        // Undoes the four roff escapes listed here, so that bash gets the characters a reader of
        // the page sees. Any other escape reaches the shell unchanged, so an example that uses a
        // new one needs an entry here.
        for (const auto& [escape, character] : {std::pair<std::string, std::string>{"\\-", "-"},
                                                {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(ti", "~"}}) {
            // The search goes on one character after the replacement, so a backslash just written
            // is not taken for the start of another escape: "\ee" becomes "\e" and stays that way
            // in this pass.
            for (std::size_t at = block.find(escape); at != std::string::npos; at = block.find(escape, at + 1)) {
                block.replace(at, escape.size(), character);
            }
        }
        return block;
    }
    // FAIL cannot be used in a function that returns a value. The failure is recorded here, and
    // the shell command "false" is returned so that the run ends with a non-zero status as well.
    ADD_FAILURE() << "no example with " << mark << " in the manual page";
    return "false";
}

program_result run_manual_example(const std::string& mark, const fs::path& folder)
{
    return run_with_vindrel({"bash", "-c", manual_example(mark)}, folder);
}

// The README shows the scripts whole, so that what it shows is what these tests run
// (and what the Windows ones are, line for line).
TEST(recipes, readme_shows_the_scripts_as_they_are)
{
    const std::string readme = text_of(source_folder / "README.md");
    // The second name is the language after the opening fence in the README; it is part of the
    // text searched for, so changing it there needs a change here.
    const std::pair<const char*, const char*> scripts[] = {{"clean_recording.sh", "bash"},
                                                           {"clean_folder.sh", "bash"},
                                                           {"clean_folder.cmd", "bat"},
                                                           {"clean_folder.ps1", "powershell"}};
    for (const auto& [script, language] : scripts) {
        std::string text = text_of(source_folder / "tools" / script);
        // Carriage returns are dropped from the script but not from the README, so a script with
        // Windows line endings matches a README written with plain ones.
        std::erase(text, '\r');
        // A script that cannot be read gives an empty text; this stops the test there, before it
        // would look for an empty code block.
        ASSERT_FALSE(text.empty()) << script;
        // Searching from fence to fence makes the match cover the whole block: an extra line at
        // either end of the README's copy fails. The script must end with a line break, or the
        // closing fence would not stand on a line of its own.
        EXPECT_NE(readme.find(std::string("```") + language + "\n" + text + "```\n"), std::string::npos)
            << script << " differs in README.md";
    }
}

// Tests of the recipe for recordings need ffmpeg and ffprobe; without them they are
// skipped, except in CI, where they must be there.
class with_ffmpeg {
protected:
    // FAIL and GTEST_SKIP return from this function but not from its caller. A SetUp with more to
    // do afterwards has to ask IsSkipped and HasFailure first.
    static void need_ffmpeg()
    {
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            if (find_tool(tool).empty()) {
                const std::string message = std::string(tool) + " is not installed (apt-get install ffmpeg)";
                // The variable counts as set whatever its value, even when it is empty.
                if (std::getenv("CI") != nullptr) {
                    FAIL() << message;
                }
                GTEST_SKIP() << message;
            }
        }
    }
};

program_result ffmpeg(const std::vector<std::string>& arguments, const fs::path& folder)
{
    // With messages limited to errors, the error output of a successful run stays short enough to
    // show in full when a check fails. -y lets ffmpeg overwrite an existing output without asking.
    std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program(find_tool("ffmpeg"), command, {folder.string()});
}

// The recordings, each made once per test process, when a test first needs it.
enum class recording_kind {
    // 3 s of broadcast picture as it is recorded: constant-bitrate video, which pads
    // its pictures with stuffing, with an MP2 and an AC-3 track that start a little
    // before it.
    short_transport_stream,
    // The same for 60 s, small and at a low rate to be quick to make, with DVB
    // subtitles.
    long_transport_stream,
    // That one as a program stream with DVD subtitles, as on a DVD.
    long_program_stream,
    // Recordings whose video vindrel cannot clean: MPEG-4 video, and none at all.
    mpeg4_transport_stream,
    subtitles_only,
};

// Returns the path of a recording and makes the file on the first call for its kind. The folder
// and the map are static, so the files last as long as the process and are shared between tests:
// callers must not change them.
const fs::path& made_recording(recording_kind kind)
{
    static scratch_directory folder;
    static std::map<recording_kind, fs::path> made;
    if (const auto found = made.find(kind); found != made.end()) {
        return found->second;
    }
    // One encoder thread: with more, ffmpeg writes other bytes on every core count.
    const auto make = [](const std::string& name, const std::vector<std::string>& arguments) {
        std::vector<std::string> all = arguments;
        // ffmpeg applies options to the next file named after them, so the thread count has to
        // stand directly before the output name. The name is relative because ffmpeg runs inside
        // the folder.
        all.insert(all.end(), {"-threads", "1", name});
        const program_result result = ffmpeg(all, folder.folder());
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        return folder.folder() / name;
    };
    // B pictures make the order of decoding differ from the order of display, so the recordings
    // have the reordered timestamps that a broadcast has.
    const std::vector<std::string> constant_rate_video{"-c:v", "mpeg2video", "-g", "12", "-bf", "2"};
    const auto with = [](std::vector<std::string> arguments, const std::vector<std::string>& more) {
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    // Inserting into a std::map does not move its other entries. This reference therefore stays
    // valid through the nested call for the long program stream, and so do the references handed
    // out to callers.
    fs::path& file = made[kind];
    switch (kind) {
    case recording_kind::short_transport_stream:
        // Both generated inputs are endless, so -t sets the length. The one tone is mapped twice
        // to give two sound tracks, which are then encoded differently as a:0 and a:1.
        file = make("short.ts", with({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000", "-t", "3", "-map", "0:v", "-map",
                                      "1:a", "-map", "1:a"},
                                     with(constant_rate_video, {"-b:v", "8M", "-minrate", "8M", "-maxrate", "8M",
                                                                "-bufsize", "1835k", "-c:a:0", "mp2", "-c:a:1",
                                                                "ac3", "-f", "mpegts"})));
        break;
    case recording_kind::long_transport_stream:
        // Has to be written before ffmpeg runs, which reads it as its third input. The long
        // program stream uses the same file again.
        write_file((folder.folder() / "subtitles.mpg").string(), dvd_subtitle_stream(60));
        file = make("long.ts", with({"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=48000", "-i", "subtitles.mpg", "-t", "60",
                                     "-map", "0:v", "-map", "1:a", "-map", "1:a", "-map", "2:s"},
                                    with(constant_rate_video,
                                         {"-b:v", "1M", "-minrate", "1M", "-maxrate", "1M", "-bufsize", "300k",
                                          "-c:a:0", "mp2", "-c:a:1", "ac3", "-b:a", "64k", "-c:s", "dvbsub", "-f",
                                          "mpegts"})));
        break;
    case recording_kind::long_program_stream:
        // Called for its effect: it leaves long.ts and subtitles.mpg in the folder, the two inputs
        // of the next command. If they are there already, it returns at once.
        made_recording(recording_kind::long_transport_stream);
        // Picture and sound are copied, not encoded again, so they are those of long.ts. The
        // subtitles come from the second input, because those in long.ts are in the DVB format.
        file = make("long.mpg", {"-i", "long.ts", "-i", "subtitles.mpg", "-map", "0:v", "-map", "0:a", "-map",
                                 "1:s", "-c", "copy", "-f", "vob"});
        break;
    case recording_kind::mpeg4_transport_stream:
        file = make("mpeg4.ts",
                    {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25", "-t", "1", "-c:v", "mpeg4", "-f", "mpegts"});
        break;
    case recording_kind::subtitles_only:
        file = folder.folder() / "subtitles only.mpg";
        write_file(file.string(), dvd_subtitle_stream(20));
        break;
    }
    return file;
}

// 1234567 as "1.234.567", as the sizes are written.
std::string grouped(std::uintmax_t number)
{
    const std::string digits = std::to_string(number);
    std::string text;
    for (std::size_t at = 0; at < digits.size(); ++at) {
        // A dot goes before a digit when the count of digits from there to the end is a multiple
        // of three: 4025 gets one at position 1, with three left, and becomes "4.025". The test
        // for `at > 0` keeps 123456 from becoming ".123.456".
        if (at > 0 && (digits.size() - at) % 3 == 0) {
            text += '.';
        }
        text += digits[at];
    }
    return text;
}

// One row of the test below. For a row from the manual page, `target` is also the mark by which
// the example is found, so `recording` and `target` must be the names written in that example.
struct recording_recipe {
    const char* name;
    recording_kind recording_made;
    const char* recording;
    const char* target;
    bool from_manual_page; // else the script
    bool target_there;     // an earlier target that -f replaces
    // The tracks of the target as the script's last line names them; a subtitle track
    // named there is checked packet for packet.
    const char* tracks;
};

// googletest prints parameters with this operator; without it a failure would show the bytes of
// the struct.
std::ostream& operator<<(std::ostream& out, const recording_recipe& r) { return out << r.name; }

class recording_with_sound : public ::testing::TestWithParam<recording_recipe>, protected with_ffmpeg {
protected:
    void SetUp() override
    {
        need_ffmpeg();
        // The skip or failure has only ended need_ffmpeg, so without this check SetUp would go on
        // to make a recording without the tools.
        if (IsSkipped() || HasFailure()) {
            return;
        }
        const fs::path& made = made_recording(GetParam().recording_made);
        // A hard link saves copying the recording, but both names share the same data: a recipe
        // that wrote into its input would change it for later tests too. Both folders must be on
        // one file system.
        fs::create_hard_link(made, scratch.folder() / GetParam().recording);
    }

    // What a stream of a file holds: one checksum line per decoded picture or per sound
    // or subtitle packet, and the time of its first packet in 90 kHz units.
    struct stream_content {
        std::string sums;
        // -1 stands for no packet seen yet; the times read below have no sign, so they cannot be
        // mistaken for it.
        long long first_time = -1;
    };
    // The streams of a file by kind and number among those of their kind: "v:0", "a:1".
    std::map<std::string, stream_content> streams_of(const std::string& file)
    {
        // Video has no copy option and is therefore decoded, so its checksums cover the pictures
        // and not the coded bytes, which cleaning changes. Sound and subtitles are copied, so
        // theirs cover the packets as stored.
        const program_result sums =
            ffmpeg({"-i", file, "-map", "0", "-c:a", "copy", "-c:s", "copy", "-f", "framemd5", "-"}, scratch.folder());
        EXPECT_EQ(sums.exit_status, 0) << sums.error_output;
        // The header lines come before the checksums and give each stream its name: with video,
        // two sounds and subtitles, indexes 0 to 3 become "v:0", "a:0", "a:1" and "s:0". Comparing
        // by these names works even if two files hold their streams in a different order.
        std::map<std::string, int> of_kind;
        std::map<int, std::string> name_of;
        std::map<std::string, stream_content> streams;
        std::istringstream lines(sums.output);
        // Of "stream, dts, pts, duration, size, hash[, side data]" only the size and the
        // hash: the timestamps of a copy start at 0, and a demuxer adds side data of its own.
        const std::regex kind_line("#media_type ([0-9]+): ([a-z])[a-z]*");
        const std::regex sum_line("([0-9]+), *-?[0-9]+, *-?[0-9]+, *[0-9]+, *([0-9]+), *([0-9a-f]{32}).*");
        for (std::string line; std::getline(lines, line);) {
            std::smatch fields;
            if (std::regex_match(line, fields, kind_line)) {
                const std::string kind = fields[2].str();
                name_of[std::stoi(fields[1].str())] = kind + ":" + std::to_string(of_kind[kind]++);
            } else if (std::regex_match(line, fields, sum_line)) {
                // Lines are appended in the order they come, so a missing, repeated or swapped
                // picture changes the text just as a damaged one does.
                streams[name_of[std::stoi(fields[1].str())]].sums += fields[2].str() + " " + fields[3].str() + "\n";
            }
        }
        const program_result times =
            run_program(find_tool("ffprobe"), {"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts",
                                               "-of", "csv=p=0", file},
                        {scratch.folder().string()});
        EXPECT_EQ(times.exit_status, 0) << times.error_output;
        std::istringstream packets(times.output);
        // ffprobe may end a line with a comma. Lines without a numeric time, such as "N/A", do not
        // match and are passed over.
        const std::regex time_line("([0-9]+),([0-9]+),?");
        for (std::string line; std::getline(packets, line);) {
            std::smatch fields;
            if (std::regex_match(line, fields, time_line)) {
                long long& first = streams[name_of[std::stoi(fields[1].str())]].first_time;
                const long long time = std::stoll(fields[2].str());
                // Takes the smallest time and not that of the first line, because packets are
                // listed in stored order, which B pictures make different from the order of
                // display.
                first = first < 0 ? time : std::min(first, time);
            }
        }
        return streams;
    }

    // 3600 units, or 40 ms, at 25 pictures a second. It is the largest shift of a track's start
    // that the test accepts.
    static constexpr long long frame = 90000 / 25;
    scratch_directory scratch;
};

TEST_P(recording_with_sound, comes_back_clean_with_the_same_pictures_and_sound_in_sync)
{
    const recording_recipe& recipe = GetParam();
    const std::string recording = recipe.recording;
    const std::string target = recipe.target;
    if (recipe.target_there) {
        // These three bytes are no recording, so the stream comparison further down also shows
        // that the old target was really replaced.
        write_file(scratch.path(target), {'o', 'l', 'd'});
    }
    std::vector<std::string> arguments{recording, target};
    if (recipe.target_there) {
        arguments.insert(arguments.begin(), "-f");
    }
    // The manual example has its file names written in it, so `arguments` matters for the script
    // alone.
    const program_result cleaned = recipe.from_manual_page ? run_manual_example(target, scratch.folder())
                                                           : run_recipe("clean_recording.sh", arguments,
                                                                        scratch.folder());
    ASSERT_EQ(cleaned.exit_status, 0) << cleaned.output << cleaned.error_output;
    EXPECT_EQ(cleaned.error_output, "") << "ffmpeg has nothing to say, and vindrel's messages are on standard output";
    std::smatch sizes;
    // The matches in `sizes` point into this string, so it has to be a variable that outlives
    // them.
    const std::string report = report_part(cleaned.output);
    ASSERT_TRUE(std::regex_search(report, sizes, std::regex("Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes")))
        << cleaned.output;
    EXPECT_NE(sizes[1], sizes[2]) << "the recording has stuffing to remove";
    std::vector<std::string> left{recording, target};
    // Sorted because the rows differ in which name comes first: "clean.ts" stands before "rec.ts",
    // but "aufnahme.ts" before "sauber.mpg".
    std::sort(left.begin(), left.end());
    EXPECT_EQ(file_names(scratch.folder()), left) << "the temporary files are removed";

    // The same pictures, sound packets and subtitle packets, at the same time within a
    // frame; subtitles that the target cannot hold are not there.
    const auto before = streams_of(recording);
    const auto after = streams_of(target);
    const std::string tracks = recipe.tracks;
    // Only the part before the semicolon names tracks in the target. "Ton ac3; ausgelassen:
    // Untertitel dvb_subtitle" is cut after "ac3", so the word behind it does not count; without a
    // semicolon the whole text is searched.
    const bool subtitles_kept = tracks.substr(0, tracks.find(';')).find("Untertitel") != std::string::npos;
    for (const char* stream : {"v:0", "a:0", "a:1", "s:0"}) {
        SCOPED_TRACE(stream);
        // The short recording has no subtitles, so "s:0" is passed over there.
        if (!before.contains(stream)) {
            continue;
        }
        if (stream[0] == 's' && !subtitles_kept) {
            EXPECT_FALSE(after.contains(stream));
            continue;
        }
        // Fatal, since the at() calls below would throw for a missing stream.
        ASSERT_TRUE(after.contains(stream));
        // Two empty texts would compare equal, so this makes sure that there was something to
        // compare.
        EXPECT_FALSE(before.at(stream).sums.empty());
        EXPECT_EQ(after.at(stream).sums, before.at(stream).sums);
        EXPECT_LE(std::llabs(after.at(stream).first_time - before.at(stream).first_time), frame);
    }
    if (!recipe.from_manual_page) {
        // The sizes are taken from the files on disk, so the script's closing line is checked
        // against what it really left there.
        const std::string last_line = "Fertig: " + target + ", " + grouped(fs::file_size(scratch.path(target))) +
                                      " Bytes (Aufnahme: " + grouped(fs::file_size(scratch.path(recording))) +
                                      " Bytes), Spuren: " + tracks + "\n";
        EXPECT_TRUE(cleaned.output.ends_with(last_line)) << cleaned.output;
        // What is left out is named before the work starts.
        const std::string subtitles_left_out = "; ausgelassen: Untertitel ";
        if (const auto at = tracks.find(subtitles_left_out); at != std::string::npos) {
            // Tracks are counted from 0: after the video and two sound tracks the subtitles are
            // number 3. The codec name is what follows the prefix in `tracks`, for example
            // "dvb_subtitle".
            EXPECT_TRUE(cleaned.output.starts_with("Ausgelassen: Spur 3 (Untertitel " +
                                                   tracks.substr(at + subtitles_left_out.size()) +
                                                   "), die Zieldatei kann sie nicht aufnehmen.\n"))
                << cleaned.output;
        }
    }
}

constexpr const char* sound = "Video mpeg2video, Ton mp2, Ton ac3";

// The long recordings go into both kinds of target, so each subtitle format is once kept and once
// left out. The last row also has blanks in both names and an extension in capitals.
INSTANTIATE_TEST_SUITE_P(
    recipes, recording_with_sound,
    ::testing::Values(
        recording_recipe{"script_ts", recording_kind::short_transport_stream, "rec.ts", "clean.ts", false, false,
                         sound},
        recording_recipe{"script_program_stream", recording_kind::short_transport_stream, "rec.ts", "clean.mpg",
                         false, true, sound},
        recording_recipe{"manual_page_program_stream", recording_kind::short_transport_stream, "aufnahme.ts",
                         "sauber.mpg", true, false, sound},
        recording_recipe{"long_ts_to_ts", recording_kind::long_transport_stream, "rec.ts", "clean.ts", false, true,
                         "Video mpeg2video, Ton mp2, Ton ac3, Untertitel dvb_subtitle"},
        recording_recipe{"long_ts_to_program_stream", recording_kind::long_transport_stream, "rec.ts", "clean.mpg",
                         false, false, "Video mpeg2video, Ton mp2, Ton ac3; ausgelassen: Untertitel dvb_subtitle"},
        recording_recipe{"long_program_stream_to_program_stream", recording_kind::long_program_stream, "rec.mpg",
                         "clean.vob", false, false, "Video mpeg2video, Ton mp2, Ton ac3, Untertitel dvd_subtitle"},
        recording_recipe{"long_program_stream_to_ts", recording_kind::long_program_stream, "meine Aufnahme.mpg",
                         "sauber mit Ton.TS",
                         false, true, "Video mpeg2video, Ton mp2, Ton ac3; ausgelassen: Untertitel dvd_subtitle"}),
    [](const auto& info) { return std::string(info.param.name); });

struct refused_call {
    const char* name;
    std::vector<std::string> arguments;
    const char* message; // the whole of standard error
    // What rec.ts holds; without one, a few bytes that no check before the work reads.
    std::optional<recording_kind> recording = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const refused_call& r) { return out << r.name; }

class recording_recipe_refuses : public ::testing::TestWithParam<refused_call>, protected with_ffmpeg {
protected:
    // Nothing follows the check here, so its result need not be asked for: googletest does not run
    // the body of a test whose SetUp skipped or failed fatally.
    void SetUp() override { need_ffmpeg(); }
};

// Found before any work: the files stay as they were, nothing else appears, and only
// the message says why.
TEST_P(recording_recipe_refuses, before_any_work)
{
    scratch_directory scratch;
    // The bytes are copied, not linked, and kept for the comparison at the end, which shows that
    // the recording is unchanged.
    const std::vector<std::uint8_t> recording =
        GetParam().recording ? read_file(made_recording(*GetParam().recording).string())
                             : std::vector<std::uint8_t>{'n', 'o', ' ', 'r', 'e', 'c', 'o', 'r', 'd', 'i', 'n', 'g'};
    const std::vector<std::uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_file(scratch.path("rec.ts"), recording);
    // Present for every row, although only "existing_target" names it, so its unchanged content is
    // checked in the other refusals too.
    write_file(scratch.path("clean.mpg"), earlier);

    const program_result refused = run_recipe("clean_recording.sh", GetParam().arguments, scratch.folder());
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(refused.error_output, GetParam().message);
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"clean.mpg", "rec.ts"}));
    EXPECT_EQ(read_file(scratch.path("rec.ts")), recording);
    EXPECT_EQ(read_file(scratch.path("clean.mpg")), earlier);
}

// Each row is built to get as far as the check it is about. The recording as its own target needs
// -f, or the existing file would be reported first, and its "./" shows that more than the spelling
// is compared. The two video rows name a target that does not exist yet, so that the content of
// rec.ts is reached.
INSTANTIATE_TEST_SUITE_P(
    recipes, recording_recipe_refuses,
    ::testing::Values(
        refused_call{"without_arguments", {},
                     "Syntax: clean_recording.sh [-f] AUFNAHME ZIELDATEI\n"
                     "  AUFNAHME   = Transportstrom (.ts) oder Programmstrom (.mpg, .vob) mit MPEG-2-Video\n"
                     "  ZIELDATEI  = .ts für einen Transportstrom, .mpg oder .vob für einen Programmstrom\n"
                     "  -f         = eine vorhandene ZIELDATEI ersetzen\n"},
        refused_call{"missing_recording", {"aufnahme.ts", "clean.ts"},
                     "Fehler: Aufnahme „aufnahme.ts“ nicht gefunden.\n"},
        refused_call{"existing_target", {"rec.ts", "clean.mpg"},
                     "Fehler: Zieldatei „clean.mpg“ gibt es schon (mit -f wird sie ersetzt).\n"},
        refused_call{"unknown_extension", {"rec.ts", "clean.mkv"},
                     "Fehler: Zieldatei „clean.mkv“: unbekannte Endung (.ts, .mpg oder .vob).\n"},
        refused_call{"recording_as_its_own_target", {"-f", "rec.ts", "./rec.ts"},
                     "Fehler: Aufnahme und Zieldatei sind dieselbe Datei.\n"},
        refused_call{"video_that_is_not_mpeg_2", {"rec.ts", "clean.vob"},
                     "Fehler: Das Video der Aufnahme „rec.ts“ ist mpeg4, kein MPEG-1- oder MPEG-2-Video.\n",
                     recording_kind::mpeg4_transport_stream},
        refused_call{"no_video", {"rec.ts", "clean.vob"}, "Fehler: Die Aufnahme „rec.ts“ hat keine Videospur.\n",
                     recording_kind::subtitles_only}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder as it looks after a recording session and an earlier run.
class folder_of_recordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream.picture().slice(0x01, 100).stuffing(50);
        write_file(scratch.path("one.m2v"), stream.bytes);
        write_file(scratch.path("two with blanks.m2v"), stream.bytes);
        // No MPEG stream, so this is the one file that vindrel turns down and that the runs have
        // to get past.
        write_file(scratch.path("broken.m2v"), {'n', 'o', 't', ' ', 'M', 'P', 'E', 'G'});
        // A result without its source. It must be recognised by its name and not be cleaned a
        // second time.
        write_file(scratch.path("earlier.CLEANED.m2v"), stream.bytes);
        write_file(scratch.path("done.m2v"), stream.bytes);
        // done.m2v already has a result, whose content is not what cleaning would give, so
        // overwriting it would show.
        write_file(scratch.path("done.CLEANED.m2v"), previous);
        // Holds a proper stream, so its ending is the only reason to leave it out.
        write_file(scratch.path("notes.txt"), stream.bytes);
    }

    // Every stream cleaned once, and nothing else touched.
    void expect_cleaned_once(std::vector<std::string> other_files = {})
    {
        // broken.m2v is listed without a result: a failed file must leave nothing behind. The
        // check therefore has to run before a test removes that file.
        std::vector<std::string> expected{"broken.m2v",          "done.CLEANED.m2v", "done.m2v",
                                          "earlier.CLEANED.m2v", "notes.txt",        "one.CLEANED.m2v",
                                          "one.m2v",             "two with blanks.CLEANED.m2v",
                                          "two with blanks.m2v"};
        expected.insert(expected.end(), other_files.begin(), other_files.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(file_names(scratch.folder()), expected);
        EXPECT_EQ(read_file(scratch.path("done.CLEANED.m2v")), previous);
        EXPECT_LT(read_file(scratch.path("one.CLEANED.m2v")).size(), stream.bytes.size());
    }

    stream_builder stream;
    const std::vector<std::uint8_t> previous{0x00, 0x00, 0x01, 0xB3, 'o', 'l', 'd'};
    scratch_directory scratch;
};

TEST_F(folder_of_recordings, script_cleans_each_once_past_a_failing_file_and_says_what_it_did)
{
    // A larger stream, whose sizes are written in groups, with an ending in capitals.
    stream_builder loud;
    // Large enough for a thousands separator: the output below gives 4.025 bytes before and 3.027
    // after.
    loud.picture().slice(0x01, 3000).stuffing(1000);
    write_file(scratch.path("LOUD.M2V"), loud.bytes);

    const program_result first = run_recipe("clean_folder.sh", {".", "2"}, scratch.folder());
    // One failed file makes the status 1 even though the others were cleaned.
    EXPECT_EQ(first.exit_status, 1);
    // The lines are looked for anywhere in the output, so their order with two jobs does not
    // matter. Those with a duration stop before its value, which differs from run to run.
    for (const char* line :
         {"Übersprungen: ./done.CLEANED.m2v (ein früheres Ergebnis)\n",
          "Übersprungen: ./done.m2v (bereinigt in done.CLEANED.m2v)\n",
          "Übersprungen: ./earlier.CLEANED.m2v (ein früheres Ergebnis)\n",
          "Übersprungen: ./notes.txt (keine .m2v-Datei)\n",
          "./broken.m2v: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!\n",
          "./two with blanks.m2v: 175 Bytes => 127 Bytes (27,4% entfernt) / Dauer: ",
          "./LOUD.M2V: 4.025 Bytes => 3.027 Bytes (24,8% entfernt) / Dauer: "}) {
        EXPECT_NE(first.output.find(line), std::string::npos) << line << first.output;
    }
    // Three files were cleaned: 175 + 175 + 4025 = 4375 bytes became 127 + 127 + 3027 = 3281,
    // which is 1094 less, or 25,0%. The four skipped are the two earlier results, done.m2v and
    // notes.txt.
    EXPECT_TRUE(first.output.ends_with("Gesamt: 3 bereinigt (4.375 Bytes => 3.281 Bytes, 25,0% entfernt), "
                                       "4 übersprungen, 1 fehlgeschlagen\nFehlgeschlagen:\n./broken.m2v\n"))
        << first.output;
    EXPECT_EQ(first.error_output, "");
    expect_cleaned_once({"LOUD.M2V", "LOUD.M2V.CLEANED.m2v"});

    // Once the failing file is dealt with, a second run has nothing left to do.
    fs::remove(scratch.path("broken.m2v"));
    // Without arguments the script works on the current folder, as the "./" in its messages shows.
    const program_result second = run_recipe("clean_folder.sh", {}, scratch.folder());
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_NE(second.output.find("Übersprungen: ./LOUD.M2V (bereinigt in LOUD.M2V.CLEANED.m2v)\n"),
              std::string::npos)
        << second.output;
    // The ten are five results, their four sources still in the folder and notes.txt. With nothing
    // cleaned, the total has no sizes or percentage.
    EXPECT_TRUE(second.output.ends_with("Gesamt: 0 bereinigt, 10 übersprungen, 0 fehlgeschlagen\n"))
        << second.output;
}

TEST_F(folder_of_recordings, script_refuses_a_number_of_jobs_that_is_none)
{
    const std::vector<std::string> before = file_names(scratch.folder());
    // A word, zero and a negative number: each must be refused before any file is touched, which
    // the comparison of names after the loop confirms.
    for (const char* jobs : {"zwei", "0", "-1"}) {
        const program_result refused = run_recipe("clean_folder.sh", {".", jobs}, scratch.folder());
        EXPECT_EQ(refused.exit_status, 1) << jobs;
        EXPECT_EQ(refused.output, "") << jobs;
        EXPECT_EQ(refused.error_output,
                  std::string("Fehler: JOBS muss eine positive ganze Zahl sein, nicht „") + jobs + "“.\n");
    }
    EXPECT_EQ(file_names(scratch.folder()), before);
}

TEST_F(folder_of_recordings, manual_page_loops_clean_each_once_and_collect_the_failures)
{
    // The two examples write the failing name differently, one with "./" before it, so the
    // expected content of fehler.txt goes with the mark.
    for (const auto& [mark, failures] : {std::pair<const char*, const char*>{"for f in", "broken.m2v\n"},
                                         {"xargs", "./broken.m2v\n"}}) {
        SCOPED_TRACE(mark);
        run_manual_example(mark, scratch.folder());
        EXPECT_EQ(text_of(scratch.path("fehler.txt")), failures);
        expect_cleaned_once({"fehler.txt"});
        // Puts the folder back as SetUp left it. Otherwise the second example would find the
        // streams already cleaned and the check would pass on the first one's results.
        for (const char* result : {"fehler.txt", "one.CLEANED.m2v", "two with blanks.CLEANED.m2v"}) {
            fs::remove(scratch.path(result));
        }
    }
}

} // namespace
} // namespace vindrel::testing
