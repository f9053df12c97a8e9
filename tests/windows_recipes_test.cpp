// What Windows users are given to run: the folder script for cmd, and the cmd examples
// of LIESMICH.txt, the guide in the Windows package. Run against the Windows build under
// wine, so that what they say is what cmd and vindrel.exe do.

#include "support/cleaned_recording_checks.h"
#include "support/installed_tools.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/stuffed_recording.h"
#include "support/transport_builder.h"
#include "support/vindrel_in_scratch_folder.h"
#include "support/wine_command.h"
#include "support/wine_console.h"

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
using namespace std::chrono_literals;

const fs::path source_folder = VINDREL_SOURCE_DIR;
const std::vector<std::uint8_t> not_a_stream{'a', 'l', 't'};

std::string text_of(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::string& path, const std::string& text)
{
    write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class windows_recipe : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    void SetUp() override
    {
        if (!testing_windows_build()) {
            GTEST_SKIP() << "cmd runs only the Windows build";
        }
        copy_windows_executable(scratch.folder());
    }

    // 629 bytes, 500 of them stuffing.
    const std::vector<std::uint8_t> source =
        stream_builder().picture().slice(0x01, 100).stuffing(500).start_code(0xB7).bytes;
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

// Names that cmd expands, escapes or splits at, letters of any script, and endings in
// capitals, of streams and of recordings; files that fail, ones whose result is there
// already, earlier results and files of other kinds. The script runs in a console,
// which shows every name as it is.
TEST_F(windows_recipe, clean_folder_cmd_takes_every_name_and_counts_what_became_of_each)
{
    const std::vector<std::uint8_t> recording = stuffed_recording();
    scratch_directory reference;
    write_file(reference.path("ref.ts"), recording);
    ASSERT_EQ(run_program(VINDREL_BINARY, {"vindrel", "ref.ts"}, {reference.folder().string()}).exit_status, 0);
    const std::vector<std::uint8_t> cleaned_recording = read_file(reference.path("ref.CLEANED.ts"));

    struct cleaned_file {
        std::string name;
        std::string target;
        bool recording = false;
    };
    const std::vector<cleaned_file> cleaned_files = {
        {"100% Film.m2v", "100% Film.CLEANED.m2v"},
        {"A^B.m2v", "A^B.CLEANED.m2v"},
        {"Tom & Jerry.m2v", "Tom & Jerry.CLEANED.m2v"},
        {"Hallo!.m2v", "Hallo!.CLEANED.m2v"},
        {"Übermorgen 日本.m2v", "Übermorgen 日本.CLEANED.m2v"},
        {"GROSS.M2V", "GROSS.M2V.CLEANED.m2v"},
        {"Krimi & Co.ts", "Krimi & Co.CLEANED.ts", true},
        {"100% Ärger!.TS", "100% Ärger!.CLEANED.TS", true},
        {"Tom's Film (2).trp", "Tom's Film (2).CLEANED.trp", true},
        {"A^B;C=D.tp", "A^B;C=D.CLEANED.tp", true}};
    for (const cleaned_file& file : cleaned_files) {
        write_file(path(file.name), file.recording ? recording : source);
    }
    for (const char* name : {"kaputt.m2v", "kaputt.ts", "fertig.CLEANED.m2v", "fertig.CLEANED.ts", "alt.CLEANED.TS"}) {
        write_file(path(name), not_a_stream);
    }
    write_file(path("fertig.m2v"), source);
    write_file(path("fertig.ts"), recording);
    write_text(path("Notizen & Co.txt"), "Aufnahmen vom Wochenende\r\n");
    fs::copy_file(source_folder / "tools" / "clean_folder.cmd", path("clean_folder.cmd"));

    terminal_session first = start_in_wine_console({"cmd", "/c", "clean_folder.cmd"}, scratch.folder().string());
    EXPECT_EQ(first.wait_for_end(), 1) << first.shown();
    const std::string shown = first.shown();
    for (const cleaned_file& file : cleaned_files) {
        EXPECT_NE(shown.find(visible_text("Bereinigt: " + file.name + "\n")), std::string::npos)
            << file.name << ":\n"
            << shown;
        EXPECT_EQ(read_file(path(file.target)), file.recording ? cleaned_recording : cleaned) << file.target;
    }
    for (const char* line : {"Fehlgeschlagen: kaputt.m2v\n", "Fehlgeschlagen: kaputt.ts\n",
                             "Uebersprungen: fertig.m2v (fertig.CLEANED.m2v gibt es schon)\n",
                             "Uebersprungen: fertig.ts (fertig.CLEANED.ts gibt es schon)\n",
                             "Uebersprungen: Notizen & Co.txt (weder .m2v noch .ts, .trp oder .tp)\n",
                             "Uebersprungen: vindrel.exe (weder .m2v noch .ts, .trp oder .tp)\n"}) {
        EXPECT_NE(shown.find(visible_text(line)), std::string::npos) << line << shown;
    }
    EXPECT_EQ(shown.find(visible_text("alt.CLEANED.TS")), std::string::npos) << "earlier results are passed over";
    EXPECT_TRUE(shown.ends_with(visible_text("10 bereinigt, 2 fehlgeschlagen, 5 uebersprungen.\n"))) << shown;
    for (const char* name : {"fertig.CLEANED.m2v", "fertig.CLEANED.ts", "alt.CLEANED.TS"}) {
        EXPECT_EQ(read_file(path(name)), not_a_stream) << name;
    }
    for (const char* name : {"kaputt.CLEANED.m2v", "kaputt.CLEANED.ts", "kaputt.ts.CLEANED.m2v",
                             "alt.CLEANED.CLEANED.TS"}) {
        EXPECT_FALSE(fs::exists(path(name))) << name;
    }

    // Again over the same folder: only the files that failed are tried again.
    terminal_session again = start_in_wine_console({"cmd", "/c", "clean_folder.cmd"}, scratch.folder().string());
    EXPECT_EQ(again.wait_for_end(), 1) << again.shown();
    for (const char* line : {"Uebersprungen: GROSS.M2V (GROSS.M2V.CLEANED.m2v gibt es schon)\n",
                             "Uebersprungen: 100% Ärger!.TS (100% Ärger!.CLEANED.TS gibt es schon)\n"}) {
        EXPECT_NE(again.shown().find(visible_text(line)), std::string::npos) << line << again.shown();
    }
    EXPECT_TRUE(again.shown().ends_with(visible_text("0 bereinigt, 2 fehlgeschlagen, 15 uebersprungen.\n")))
        << again.shown();
}

// Started by Explorer, the window stays until a key is pressed. A folder dropped on the
// script starts it as  cmd.exe /c ""SCRIPT" "FOLDER""  in a console of its own, with the
// script's folder as the current one; wine's cmd keeps no command line, so a starter
// script sets that line as Windows gives it and calls the folder script so. The script
// lies with vindrel.exe in a folder whose name holds an &, apart from the recordings,
// and runs the vindrel.exe beside it.
TEST_F(windows_recipe, clean_folder_cmd_cleans_a_dropped_folder_and_waits_for_a_key)
{
    const fs::path program_folder = scratch.folder() / "vindrel & Co";
    const fs::path folder = scratch.folder() / "Filme & Serien (2)";
    fs::create_directory(program_folder);
    fs::create_directory(folder);
    fs::rename(path("vindrel.exe"), program_folder / "vindrel.exe");
    fs::copy_file(source_folder / "tools" / "clean_folder.cmd", program_folder / "clean_folder.cmd");
    write_file((folder / "Krimi.m2v").string(), source);
    // Paths as Windows programs see them under wine: Z: is the root.
    const auto windows_path = [](const fs::path& unix_path) {
        std::string text = "Z:" + unix_path.string();
        std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    const std::string script = windows_path(program_folder / "clean_folder.cmd");
    const std::string dropped = windows_path(folder);
    write_text((program_folder / "explorer.cmd").string(),
               "@echo off\r\nset \"cmdcmdline=C:\\windows\\system32\\cmd.exe /c \"\"" + script + "\" \"" + dropped +
                   "\"\"\r\ncall \"" + script + "\" \"" + dropped + "\"\r\n");

    terminal_session window = start_in_wine_console({"cmd", "/c", "explorer.cmd"}, program_folder.string());
    ASSERT_TRUE(window.wait_for_text("1 bereinigt, 0 fehlgeschlagen, 0 uebersprungen.")) << window.shown();
    EXPECT_FALSE(window.ends_within(3s)) << "the window closed before a key was pressed:\n" << window.shown();
    // A key typed before the console reads it may be thrown away: typed until it ends.
    for (int press = 0; press < 20 && !window.ends_within(500ms); ++press) {
        window.type("x");
    }
    EXPECT_EQ(window.wait_for_end(), 0) << window.shown();
    EXPECT_EQ(read_file((folder / "Krimi.CLEANED.m2v").string()), cleaned);

    // A folder that is not there is named, and nothing is cleaned.
    const program_result missing = run_in_wine_cmd("clean_folder.cmd Aufnahmen", program_folder.string());
    EXPECT_EQ(missing.exit_status, 1) << missing.output;
    EXPECT_NE(missing.output.find("Fehler: Den Ordner \"Aufnahmen\" gibt es nicht."), std::string::npos)
        << missing.output;
}

// An example of the guide: the commands typed at the prompt, each with the lines that
// the guide shows under it.
struct guide_example {
    std::vector<std::string> commands;
    std::vector<std::string> shown_lines;
};

// The examples are the indented lines that begin with the prompt "C:\vindrel> ", the
// folder the package unpacks to, and the indented lines after them, up to the first
// line that is not indented.
std::vector<guide_example> cmd_examples_of(const std::string& guide)
{
    const std::string indent = "    ";
    const std::string prompt = indent + "C:\\vindrel> ";
    std::vector<guide_example> examples;
    bool in_example = false;
    std::istringstream lines(guide);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(prompt)) {
            if (!in_example) {
                examples.emplace_back();
            }
            in_example = true;
            examples.back().commands.push_back(line.substr(prompt.size()));
        } else if (in_example && line.starts_with(indent)) {
            examples.back().shown_lines.push_back(line.substr(indent.size()));
        } else {
            in_example = false;
        }
    }
    return examples;
}

// A command typed at the prompt as a line of a .cmd file: the variable of a loop is
// written %%f and %%~f there instead of %f and %~f.
std::string as_script_line(const std::string& command)
{
    return command.starts_with("for ") ? std::regex_replace(command, std::regex("%(~?[a-z])\\b"), "%%$1") : command;
}

bool has_line(const std::string& output, const std::string& line)
{
    std::istringstream lines(output);
    for (std::string shown; std::getline(lines, shown);) {
        if (!shown.empty() && shown.back() == '\r') {
            shown.pop_back();
        }
        if (shown == line) {
            return true;
        }
    }
    return false;
}

// A recording of one programme: the picture of `video` with a PCR on its first packet,
// a sound PES and null packets that pad the stream to a constant rate.
std::vector<std::uint8_t> recording_of(const std::vector<std::uint8_t>& video)
{
    constexpr std::uint16_t video_pid = 0x100;
    constexpr std::uint16_t sound_pid = 0x101;
    transport_builder ts;
    ts.tables({{1, 0x1000, video_pid, {{0x02, video_pid}, {0x03, sound_pid}}}});
    ts.pes(video_pid, pes_packet(0xE0, 0, video, true), {{0, pcr_field(27'000'000, 0x40)}});
    ts.pes(sound_pid, pes_packet(0xC0, 0, std::vector<std::uint8_t>(300, 0x5A), true));
    ts.null_packets(3);
    return ts.bytes;
}

// A program stream with a second of picture and sound, as a DVD recorder writes it;
// made with one thread, so that its bytes are the same on every machine.
void make_program_stream(const std::string& ffmpeg, const fs::path& file)
{
    const program_result made = run_program(
        ffmpeg, {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1", "-f",
                 "lavfi", "-i", "sine=frequency=440:duration=1", "-threads", "1", "-c:v", "mpeg2video", "-b:v", "2M",
                 "-minrate", "2M", "-maxrate", "2M", "-bufsize", "1M", "-c:a", "mp2", "-f", "vob", file.string()});
    ASSERT_EQ(made.exit_status, 0) << made.error_output;
}

// The words of a command line that cmd hands on as they are: one without quotes,
// variables, escapes or redirections, split at its blanks.
std::vector<std::string> plain_words(const std::string& command)
{
    EXPECT_EQ(command.find_first_of("\"%^&|<>()!"), std::string::npos)
        << "cmd would change this command before ffmpeg sees it: " << command;
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Runs the commands of an example in order, in `folder`: the lines for cmd as a .cmd
// file under wine, each ffmpeg line with the Linux ffmpeg, which takes the same
// arguments (wine would start it, but not wait for it). Gives what all of them printed.
program_result run_example(const guide_example& example, const std::string& ffmpeg, const scratch_directory& folder)
{
    program_result all{};
    const auto add = [&all](const program_result& run) {
        all.output += run.output;
        all.error_output += run.error_output;
        all.exit_status = run.exit_status;
    };
    std::string script;
    const auto run_script = [&] {
        if (!script.empty()) {
            write_text(folder.path("beispiel.cmd"), "@echo off\r\n" + script);
            add(run_in_wine_cmd("beispiel.cmd", folder.folder().string()));
            script.clear();
        }
    };
    for (const std::string& command : example.commands) {
        if (command.starts_with("ffmpeg ")) {
            run_script();
            add(run_program(ffmpeg, plain_words(command), {folder.folder().string()}));
        } else {
            script += as_script_line(command) + "\r\n";
        }
    }
    run_script();
    return all;
}

// Each example runs in the folder the package unpacks to, with what the package holds
// and the guide's files beside it: film.m2v, "Teil 1.m2v", "Teil 2.m2v", aufnahme.ts and
// film.mpg. Without ffmpeg the examples that call it are left out, except in CI.
TEST_F(windows_recipe, the_cmd_examples_of_the_guide_show_what_they_say)
{
    const std::string guide = text_of(source_folder / "docs" / "LIESMICH.txt");
    const std::vector<guide_example> examples = cmd_examples_of(guide);
    ASSERT_GE(examples.size(), 10u) << "the guide's cmd examples were not found";
    const std::vector<std::uint8_t> recording = recording_of(source);
    const std::string ffmpeg = find_tool("ffmpeg");
    scratch_directory made;
    if (!ffmpeg.empty()) {
        ASSERT_NO_FATAL_FAILURE(make_program_stream(ffmpeg, made.path("film.mpg")));
    }
    for (const guide_example& example : examples) {
        const bool calls_ffmpeg = std::ranges::any_of(
            example.commands, [](const std::string& command) { return command.starts_with("ffmpeg "); });
        if (calls_ffmpeg && ffmpeg.empty()) {
            if (std::getenv("CI") != nullptr) {
                ADD_FAILURE() << "ffmpeg is not installed (apt-get install ffmpeg)";
            }
            continue;
        }
        scratch_directory folder;
        fs::copy_file(windows_executable(), folder.path("vindrel.exe"));
        fs::copy_file(source_folder / "docs" / "LIESMICH.txt", folder.path("LIESMICH.txt"));
        fs::copy_file(source_folder / "LICENSE", folder.path("LICENSE.txt"));
        for (const char* recipe : {"clean_folder.cmd", "clean_folder.ps1"}) {
            fs::copy_file(source_folder / "tools" / recipe, folder.path(recipe));
        }
        for (const char* name : {"film.m2v", "Teil 1.m2v", "Teil 2.m2v"}) {
            write_file(folder.path(name), source);
        }
        write_file(folder.path("aufnahme.ts"), recording);
        if (!ffmpeg.empty()) {
            fs::copy_file(made.path("film.mpg"), folder.path("film.mpg"));
        }
        const program_result run = run_example(example, ffmpeg, folder);
        const std::string context = example.commands.front() + "\n--- output:\n" + run.output +
                                    "--- error output:\n" + run.error_output;
        for (const std::string& line : example.shown_lines) {
            EXPECT_TRUE(has_line(run.output, line) || has_line(run.error_output, line))
                << "\"" << line << "\" after " << context;
        }
        // What the examples write is what the guide says they write.
        for (const char* name :
             {"film.CLEANED.m2v", "sauber.m2v", "Teil 1.CLEANED.m2v", "Teil 2.CLEANED.m2v", "kopie.m2v"}) {
            if (fs::exists(folder.path(name))) {
                EXPECT_EQ(read_file(folder.path(name)), cleaned) << name << " after " << context;
            }
        }
        if (fs::exists(folder.path("aufnahme.CLEANED.ts"))) {
            SCOPED_TRACE(context);
            EXPECT_GT(expect_cleaned_recording(recording, read_file(folder.path("aufnahme.CLEANED.ts")), {0x100}), 0u);
        }
        if (fs::exists(folder.path("sauber.mpg"))) {
            EXPECT_LT(fs::file_size(folder.path("sauber.mpg")), fs::file_size(folder.path("film.mpg")))
                << "the program stream comes back without its stuffing, after " << context;
        }
    }
}

} // namespace
} // namespace vindrel::testing
