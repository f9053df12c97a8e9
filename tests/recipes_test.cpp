// The README's recipes, run as a user runs them: a recording with sound cleaned and
// put back together in sync, and a whole folder cleaned past a failing file.

#include "support/installed_tools.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so the callers have to notice
// it: the script comparison asserts that the text is not empty, and manual_example then finds no
// block and reports a failure.
std::string text_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const fs::path source_folder = VINDREL_SOURCE_DIR;

// Runs a command in `folder`, with the vindrel under test first on PATH.
program_result run_with_vindrel(const std::vector<std::string>& command, const fs::path& folder)
{
    // The folder of the binary goes in front of the inherited PATH, so that bash, ffmpeg and the
    // like are still found behind it. Without a PATH in the environment the two usual folders
    // stand in for it.
    const char* path = std::getenv("PATH");
    // The leading "env" is the program's own name, its argument zero; the assignment and the
    // command follow it.
    std::vector<std::string> arguments{"env", "PATH=" + fs::path(VINDREL_BINARY).parent_path().string() + ":" +
                                                  (path != nullptr ? path : "/usr/bin:/bin")};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return run_program("/usr/bin/env", arguments, {folder.string()});
}

program_result run_recipe(const std::string& script, const std::vector<std::string>& arguments,
                          const fs::path& folder)
{
    std::vector<std::string> command{"bash", (source_folder / "tools" / script).string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_with_vindrel(command, folder);
}

// The example of the manual page (an .EX block) that holds `mark`, as shell text.
std::string manual_example(const std::string& mark)
{
    const std::string page = text_of(source_folder / "docs" / "vindrel.1");
    for (std::size_t start = page.find(".EX\n"); start != std::string::npos; start = page.find(".EX\n", start)) {
        // Skips the four characters of the .EX line itself. A block that is passed over resumes
        // the search from here, so the same .EX line is not found twice.
        start += 4;
        // Without a closing .EE the length becomes huge, and substr cuts it down to the rest of
        // the page.
        std::string block = page.substr(start, page.find(".EE\n", start) - start);
        if (block.find(mark) == std::string::npos) {
            continue;
        }
        // The hyphen comes before the backslash for a reason: "\e-" stands for a backslash and a
        // hyphen, and would shrink to "-" if "\e" were turned into "\" first and the result then
        // read as "\-".
        for (const auto& [escape, character] : {std::pair<std::string, std::string>{"\\-", "-"},
                                                {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(ti", "~"}}) {
            // The search goes on behind the character just put in, so a backslash made from "\e"
            // does not form a new escape with what follows: "\ee" becomes "\e" and stays so.
            for (std::size_t at = block.find(escape); at != std::string::npos; at = block.find(escape, at + 1)) {
                block.replace(at, escape.size(), character);
            }
        }
        return block;
    }
    ADD_FAILURE() << "no example with " << mark << " in the manual page";
    // Run by bash, this text exits with status 1, so a caller that checks the status fails as
    // well, instead of passing on an empty command.
    return "false";
}

program_result run_manual_example(const std::string& mark, const fs::path& folder)
{
    // The example runs with the file names printed in the manual page, so the folder must already
    // hold files of those names.
    return run_with_vindrel({"bash", "-c", manual_example(mark)}, folder);
}

// The README shows the scripts whole, so that what it shows is what these tests run
// (and what the Windows ones are, line for line).
TEST(recipes, readme_shows_the_scripts_as_they_are)
{
    const std::string readme = text_of(source_folder / "README.md");
    const std::pair<const char*, const char*> scripts[] = {{"clean_recording.sh", "bash"},
                                                           {"clean_folder.sh", "bash"},
                                                           {"clean_folder.cmd", "bat"},
                                                           {"clean_folder.ps1", "powershell"}};
    for (const auto& [script, language] : scripts) {
        std::string text = text_of(source_folder / "tools" / script);
        // Carriage returns are dropped from the script but not from the README, so a script with
        // Windows line ends matches a README with plain line feeds.
        std::erase(text, '\r');
        ASSERT_FALSE(text.empty()) << script;
        // The opening fence, the script and the closing fence are searched as one piece, so an
        // extra or lost line at either end counts as a difference. The loop goes on after a
        // mismatch and names further scripts that differ.
        EXPECT_NE(readme.find(std::string("```") + language + "\n" + text + "```\n"), std::string::npos)
            << script << " differs in README.md";
    }
}

// For the manual page, `recording` and `target` must be the names its example uses, and `target`
// is also the mark by which the example is found. The script gets both as arguments.
struct recording_recipe {
    const char* name;
    const char* recording;
    const char* target;
    bool from_manual_page; // else the script
};

// GoogleTest prints a parameter with this operator; without it a failure would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const recording_recipe& r) { return out << r.name; }

class recording_with_sound : public ::testing::TestWithParam<recording_recipe> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            if (find_tool(tool).empty()) {
                const std::string message = std::string(tool) + " is not installed (apt-get install ffmpeg)";
                // A missing tool may skip the tests on a developer's machine, but under CI it
                // fails them, so that they cannot drop out unnoticed. Either way SetUp ends here
                // and the test body does not run.
                if (std::getenv("CI") != nullptr) {
                    FAIL() << message;
                }
                GTEST_SKIP() << message;
            }
        }
        // A recording in a program stream, as a DVD recorder writes it: constant-bitrate
        // video, which pads its pictures with stuffing, with an MP2 and an AC-3 track that
        // start a little before it.
        const program_result recorded =
            ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "3", "-map", "0:v", "-map", "1:a", "-map", "1:a",
                    "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M",
                    "-bufsize", "1835k", "-c:a:0", "mp2", "-c:a:1", "ac3", "-f", "vob", GetParam().recording});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;
    }

    program_result ffmpeg(const std::vector<std::string>& arguments)
    {
        // With -y ffmpeg overwrites an existing file instead of asking, which would hold up a run
        // with no one to answer.
        std::vector<std::string> command{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_program(find_tool("ffmpeg"), command, {scratch.folder().string()});
    }
    // One checksum line per decoded picture or per sound packet of a stream.
    std::string checksums(const std::string& file, const std::string& stream, bool decode)
    {
        std::vector<std::string> arguments{"-i", file, "-map", "0:" + stream};
        // Copied packets are hashed as they are stored, so the sound has to come back byte for
        // byte. Video is decoded first, because removing stuffing changes its packets but must not
        // change its pictures.
        if (!decode) {
            arguments.insert(arguments.end(), {"-c", "copy"});
        }
        arguments.insert(arguments.end(), {"-f", "framemd5", "-"});
        const program_result result = ffmpeg(arguments);
        // The ASSERT macros cannot be used in a function that returns a value, so a failure is
        // recorded here and the function goes on.
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        // Of "stream, dts, pts, duration, size, hash[, side data]" only the size and the
        // hash: the timestamps are checked on their own, and a demuxer adds side data of
        // its own.
        std::istringstream lines(result.output);
        std::string sums;
        // A line "0, 3600, 3600, 2160, 576, <hash>" gives "576 <hash>". The timestamps may be
        // negative, and the end of the pattern lets side data follow the hash.
        const std::regex line_format("[0-9]+, *-?[0-9]+, *-?[0-9]+, *[0-9]+, *([0-9]+), *([0-9a-f]{32}).*");
        for (std::string line; std::getline(lines, line);) {
            std::smatch fields;
            // The whole line must match, which drops the header lines that start with "#".
            if (std::regex_match(line, fields, line_format)) {
                sums += fields[1].str() + " " + fields[2].str() + "\n";
            }
        }
        return sums;
    }
    // The time of the first packet of a stream, in 90 kHz units.
    long long first_time(const std::string& file, const std::string& stream)
    {
        const program_result result =
            run_program(find_tool("ffprobe"), {"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                               "packet=pts", "-of", "csv=p=0", file},
                        {scratch.folder().string()});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        std::istringstream lines(result.output);
        long long first = -1;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                const long long time = std::stoll(line);
                // Packets come in the order of the file, where a B picture follows a picture shown
                // after it. The smallest time is therefore taken over all lines, with -1 meaning
                // that none has been read yet.
                first = first < 0 ? time : std::min(first, time);
            }
        }
        return first;
    }

    scratch_directory scratch;
};

TEST_P(recording_with_sound, comes_back_clean_with_the_same_pictures_and_sound_in_sync)
{
    const std::string recording = GetParam().recording;
    const std::string target = GetParam().target;
    const program_result cleaned = GetParam().from_manual_page
                                       ? run_manual_example(target, scratch.folder())
                                       : run_recipe("clean_recording.sh", {recording, target}, scratch.folder());
    ASSERT_EQ(cleaned.exit_status, 0) << cleaned.output << cleaned.error_output;
    std::smatch sizes;
    // The match results point into the searched string, so the report needs a variable that lives
    // as long as `sizes`.
    const std::string report = report_part(cleaned.output);
    ASSERT_TRUE(std::regex_search(report, sizes, std::regex("Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes")))
        << cleaned.output;
    EXPECT_NE(sizes[1], sizes[2]) << "the recording has stuffing to remove";
    std::vector<std::string> left{recording, target};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(file_names(scratch.folder()), left) << "the temporary video is removed";

    const std::string pictures = checksums(recording, "v", true);
    // Two empty lists would be equal, so the comparison below means something only if the
    // recording gave pictures.
    EXPECT_FALSE(pictures.empty());
    EXPECT_EQ(checksums(target, "v", true), pictures);
    // One picture lasts 3600 units, or 40 ms. Each stream is held to its own start in the
    // recording, so video and sound can move apart by at most two pictures at the start: 3600 one
    // way and 3600 the other make 80 ms.
    const long long frame = 90000 / 25;
    EXPECT_LE(std::llabs(first_time(target, "v") - first_time(recording, "v")), frame);
    for (const char* sound : {"a:0", "a:1"}) {
        const std::string packets = checksums(recording, sound, false);
        EXPECT_FALSE(packets.empty()) << sound;
        EXPECT_EQ(checksums(target, sound, false), packets) << sound;
        EXPECT_LE(std::llabs(first_time(target, sound) - first_time(recording, sound)), frame) << sound;
    }
}

INSTANTIATE_TEST_SUITE_P(recipes, recording_with_sound,
                         ::testing::Values(recording_recipe{"script_program_stream", "rec.mpg", "clean.mpg", false},
                                           recording_recipe{"script_ts", "rec.mpg", "clean.ts", false},
                                           recording_recipe{"manual_page_program_stream", "aufnahme.mpg", "sauber.mpg",
                                                            true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder as it looks after a recording session and an earlier run.
class folder_of_recordings : public ::testing::Test {
protected:
    void SetUp() override
    {
        stream.picture().slice(0x01, 100).stuffing(50);
        write_file(scratch.path("one.m2v"), stream.bytes);
        write_file(scratch.path("two with blanks.m2v"), stream.bytes);
        write_file(scratch.path("broken.m2v"), {'n', 'o', 't', ' ', 'M', 'P', 'E', 'G'});
        // A result whose source is gone: a loop that took it for a source would leave an
        // earlier.CLEANED.CLEANED.m2v.
        write_file(scratch.path("earlier.CLEANED.m2v"), stream.bytes);
        write_file(scratch.path("done.m2v"), stream.bytes);
        write_file(scratch.path("done.CLEANED.m2v"), previous);
        // The content is a proper stream, so just the name can keep this file from being cleaned.
        write_file(scratch.path("notes.txt"), stream.bytes);
    }

    // Every stream cleaned once, and nothing else touched.
    void expect_cleaned_once(std::vector<std::string> other_files = {})
    {
        // There is no broken.CLEANED.m2v in the list: a source that fails must leave no target
        // behind.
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
    // It begins like a stream but differs from what cleaning done.m2v would give, so a replaced
    // result shows.
    const std::vector<std::uint8_t> previous{0x00, 0x00, 0x01, 0xB3, 'o', 'l', 'd'};
    scratch_directory scratch;
};

TEST_F(folder_of_recordings, script_cleans_each_once_past_a_failing_file)
{
    const program_result first = run_recipe("clean_folder.sh", {".", "2"}, scratch.folder());
    EXPECT_EQ(first.exit_status, 1);
    // The heading stands directly before the one name at the very end, so no other file may be
    // listed as failed.
    EXPECT_TRUE(first.output.ends_with("Fehlgeschlagen:\n./broken.m2v\n")) << first.output;
    EXPECT_NE(first.output.find("./broken.m2v: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!\n"),
              std::string::npos)
        << first.output;
    // The stream ends in 51 zero bytes with no start code after them. Three of them stay and 48
    // go, which turns 175 bytes into 127.
    EXPECT_NE(first.output.find("./two with blanks.m2v: 175 Bytes => 127 Bytes / Dauer: "), std::string::npos)
        << first.output;
    expect_cleaned_once();

    // Once the failing file is dealt with, a second run has nothing left to do.
    fs::remove(scratch.path("broken.m2v"));
    const program_result second = run_recipe("clean_folder.sh", {}, scratch.folder());
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(second.output, "");
}

TEST_F(folder_of_recordings, manual_page_loops_clean_each_once_and_collect_the_failures)
{
    for (const auto& [mark, failures] : {std::pair<const char*, const char*>{"for f in", "broken.m2v\n"},
                                         {"xargs", "./broken.m2v\n"}}) {
        SCOPED_TRACE(mark);
        run_manual_example(mark, scratch.folder());
        EXPECT_EQ(text_of(scratch.path("fehler.txt")), failures);
        expect_cleaned_once({"fehler.txt"});
        // The second example must start from the same folder as the first. Results left in place
        // would let it pass the checks without cleaning anything. The file done.CLEANED.m2v stays,
        // as it belongs to the starting state.
        for (const char* result : {"fehler.txt", "one.CLEANED.m2v", "two with blanks.CLEANED.m2v"}) {
            fs::remove(scratch.path(result));
        }
    }
}

} // namespace
} // namespace vindrel::testing
