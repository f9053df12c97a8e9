// Started by a double click, or by dropping files on vindrel.exe, in Explorer or any
// other file manager, the program has a console window of its own that closes the moment
// it ends. There it asks before it replaces an existing target and waits for a key at
// the very end, so that the report or the error can be read. Under wine a program
// started in a terminal of its own gets such a console once its window is shown; a
// stand-in for a file manager (a program with windows of its own, under no file
// manager's name) starts it there, and the test drives it as the user at that window.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"
#include "support/wine_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>

namespace vindrel::testing {
namespace {

using namespace std::chrono_literals;

const std::string key_prompt = "\nZum Schließen des Fensters eine Taste drücken ...";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
// The status of a Windows console program ended by Ctrl-C, as a POSIX parent sees it.
constexpr int windows_interrupted_status = 0xC000013A & 0xFF;

// 629 bytes, 500 of them stuffing: the report reads "629 Bytes => 129 Bytes".
const std::vector<std::uint8_t> source =
    stream_builder().picture().slice(0x01, 100).stuffing(500).start_code(0xB7).bytes;
const std::string summary = "Dateigroesse: 629 Bytes => 129 Bytes / Dauer: ";

class own_console_window : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing_windows_build()) {
            GTEST_SKIP() << "only Windows gives a program a console window of its own";
        }
    }

    terminal_session start(const std::vector<std::string>& dropped_files)
    {
        std::vector<std::string> command{windows_executable()};
        command.insert(command.end(), dropped_files.begin(), dropped_files.end());
        return start_in_wine_console(command, scratch.folder().string(), starter::file_manager);
    }

    // Two dropped files whose default targets exist already: each one is asked about.
    terminal_session start_two_with_earlier_targets()
    {
        for (const char* name : {"eins", "zwei"}) {
            write_file(path(std::string(name) + ".m2v"), source);
            write_file(path(std::string(name) + ".CLEANED.m2v"), old_target);
        }
        return start({"eins.m2v", "zwei.m2v"});
    }

    static std::string question_for(const char* name)
    {
        return std::string(name) + ".CLEANED.m2v gibt es schon. Überschreiben? (j/N) ";
    }

    // Checks that the window stays open at the key prompt, then presses a key and
    // returns the exit status. A key that comes before the program has cleared what was
    // typed ahead is thrown away, as it should be, so the key is pressed again until
    // the program ends.
    static int close_window(terminal_session& window)
    {
        EXPECT_TRUE(window.wait_for_text(key_prompt)) << window.shown();
        EXPECT_FALSE(window.ends_within(1s)) << "the window must wait for a key";
        for (int press = 0; press < 60; ++press) {
            window.type("x");
            if (window.ends_within(1s)) {
                return window.wait_for_end();
            }
        }
        return window.wait_for_end();
    }

    std::string path(const std::string& name) const { return scratch.path(name); }

    scratch_directory scratch;
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

TEST_F(own_console_window, shows_the_report_until_a_key_is_pressed)
{
    write_file(path("Übermorgen.m2v"), source);
    terminal_session window = start({"Übermorgen.m2v"});
    EXPECT_EQ(close_window(window), 0);

    const std::string shown = window.shown();
    EXPECT_TRUE(shown.starts_with(visible_text(banner + "Verarbeite: Übermorgen.m2v\n"
                                                        "Ausgabe in: Übermorgen.CLEANED.m2v\n")))
        << shown;
    EXPECT_NE(shown.find(visible_text(summary)), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(visible_text(key_prompt))) << shown;
    EXPECT_LT(shown.find(visible_text(summary)), shown.find(visible_text(key_prompt)));
    EXPECT_EQ(read_file(path("Übermorgen.CLEANED.m2v")), cleaned);
}

// Files dropped on the program together: every one is a source with its default target,
// cleaned in the order given; none of them becomes the target of another.
struct dropped_case {
    const char* name;
    std::vector<std::string> files;
    // The files that hold no stream and fail.
    std::vector<std::string> broken;
    const char* summary;
    int status;
};

std::ostream& operator<<(std::ostream& out, const dropped_case& c) { return out << c.name; }

class dropped_files : public own_console_window, public ::testing::WithParamInterface<dropped_case> {};

TEST_P(dropped_files, are_each_cleaned_into_their_default_target)
{
    const dropped_case& c = GetParam();
    const auto is_broken = [&](const std::string& file) {
        return std::find(c.broken.begin(), c.broken.end(), file) != c.broken.end();
    };
    for (const std::string& file : c.files) {
        write_file(path(file), is_broken(file) ? old_target : source);
    }
    terminal_session window = start(c.files);
    EXPECT_EQ(close_window(window), c.status);

    const std::string shown = window.shown();
    std::size_t at = 0;
    for (const std::string& file : c.files) {
        const std::string target = file.substr(0, file.size() - 4) + ".CLEANED.m2v";
        const std::size_t announced =
            shown.find(visible_text("Verarbeite: " + file + "\nAusgabe in: " + target + "\n"), at);
        ASSERT_NE(announced, std::string::npos) << file << " in order in:\n" << shown;
        at = announced;
        const std::string outcome =
            is_broken(file) ? "Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!\n" : summary;
        EXPECT_NE(shown.find(visible_text(outcome), at), std::string::npos) << file << ":\n" << shown;
        EXPECT_EQ(read_file(path(file)), is_broken(file) ? old_target : source) << file;
        if (is_broken(file)) {
            EXPECT_FALSE(std::filesystem::exists(path(target))) << target;
        } else {
            EXPECT_EQ(read_file(path(target)), cleaned) << target;
        }
    }
    EXPECT_TRUE(shown.ends_with(visible_text(std::string(c.summary) + "\n" + key_prompt))) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    drops, dropped_files,
    ::testing::Values(dropped_case{"two_files_are_two_sources", {"eins.m2v", "zwei.m2v"}, {},
                                   "2 von 2 Dateien bereinigt.", 0},
                      dropped_case{"a_failed_file_does_not_stop_the_others",
                                   {"eins.m2v", "kaputt.m2v", "drei.m2v"},
                                   {"kaputt.m2v"},
                                   "2 von 3 Dateien bereinigt.",
                                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// Options in a shortcut apply to every dropped file.
TEST_F(own_console_window, analysis_of_dropped_files_writes_no_targets)
{
    write_file(path("eins.m2v"), source);
    write_file(path("zwei.m2v"), source);
    terminal_session window = start({"-a", "eins.m2v", "zwei.m2v"});
    EXPECT_EQ(close_window(window), 0);

    const std::string shown = window.shown();
    EXPECT_NE(shown.find(visible_text("Verarbeite: zwei.m2v\n\n")), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(visible_text("2 von 2 Dateien analysiert.\n" + key_prompt))) << shown;
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"eins.m2v", "zwei.m2v"}));
}

struct answer_case {
    const char* name;
    const char* keys;
    bool replaces;
};

std::ostream& operator<<(std::ostream& out, const answer_case& c) { return out << c.name; }

class replacing_a_dropped_files_target : public own_console_window,
                                         public ::testing::WithParamInterface<answer_case> {};

// With several files dropped, the question says which target it means.
TEST_P(replacing_a_dropped_files_target, is_asked_for_by_name_and_needs_a_yes)
{
    const answer_case& c = GetParam();
    const std::string question = "zwei.CLEANED.m2v gibt es schon. Überschreiben? (j/N) ";
    write_file(path("eins.m2v"), source);
    write_file(path("zwei.m2v"), source);
    write_file(path("zwei.CLEANED.m2v"), old_target);
    terminal_session window = start({"eins.m2v", "zwei.m2v"});
    ASSERT_TRUE(window.wait_for_text(question)) << window.shown();
    window.type(c.keys);
    EXPECT_EQ(close_window(window), c.replaces ? 0 : 1);

    const std::string shown = window.shown();
    const std::string after_question = shown.substr(shown.find(visible_text(question)));
    if (c.replaces) {
        EXPECT_NE(after_question.find(visible_text(summary)), std::string::npos) << shown;
        EXPECT_TRUE(after_question.ends_with(visible_text("2 von 2 Dateien bereinigt.\n" + key_prompt))) << shown;
        EXPECT_EQ(read_file(path("zwei.CLEANED.m2v")), cleaned);
    } else {
        EXPECT_EQ(after_question, visible_text(question + "\nFehler: Zieldatei wird nicht überschrieben!\n\n"
                                                          "1 von 2 Dateien bereinigt.\n" +
                                               key_prompt));
        EXPECT_EQ(read_file(path("zwei.CLEANED.m2v")), old_target);
    }
    EXPECT_EQ(read_file(path("eins.CLEANED.m2v")), cleaned);
    EXPECT_EQ(file_names(scratch.folder()),
              (std::vector<std::string>{"eins.CLEANED.m2v", "eins.m2v", "zwei.CLEANED.m2v", "zwei.m2v"}));
}

INSTANTIATE_TEST_SUITE_P(answers, replacing_a_dropped_files_target,
                         ::testing::Values(answer_case{"enter_alone_keeps_the_target", "\r", false},
                                           answer_case{"j_replaces_the_target", "j\r", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the report or the error is out, the job is over: Ctrl-C at the key prompt only
// closes the window, and the caller sees the job's own status.
struct finished_job_case {
    const char* name;
    bool stream;
    int status;
};

std::ostream& operator<<(std::ostream& out, const finished_job_case& c) { return out << c.name; }

class ctrl_c_at_the_key_prompt : public own_console_window,
                                 public ::testing::WithParamInterface<finished_job_case> {};

TEST_P(ctrl_c_at_the_key_prompt, ends_with_the_status_of_the_job)
{
    const finished_job_case& c = GetParam();
    write_file(path("film.m2v"), c.stream ? source : old_target);
    terminal_session window = start({"film.m2v"});
    ASSERT_TRUE(window.wait_for_text(key_prompt)) << window.shown();
    window.press_ctrl_c();
    EXPECT_EQ(window.wait_for_end(), c.status);
    EXPECT_TRUE(window.shown().ends_with(visible_text(key_prompt))) << window.shown();
}

INSTANTIATE_TEST_SUITE_P(jobs, ctrl_c_at_the_key_prompt,
                         ::testing::Values(finished_job_case{"cleaned", true, 0},
                                           finished_job_case{"failed", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C at the question ends the job; its message gets a line of its own and stays
// until a key is pressed, as any error does in this window.
TEST_F(own_console_window, ctrl_c_at_the_question_is_shown_until_a_key_is_pressed)
{
    const std::string question = "film.CLEANED.m2v gibt es schon. Überschreiben? (j/N) ";
    write_file(path("film.m2v"), source);
    write_file(path("film.CLEANED.m2v"), old_target);
    terminal_session window = start({"film.m2v"});
    ASSERT_TRUE(window.wait_for_text(question)) << window.shown();
    window.press_ctrl_c();
    EXPECT_EQ(close_window(window), windows_interrupted_status);

    const std::string shown = window.shown();
    const std::string after_question = shown.substr(shown.find(visible_text(question)));
    EXPECT_EQ(after_question, visible_text(question + "\nFehler: Abgebrochen!\n" + key_prompt));
    EXPECT_EQ(read_file(path("film.CLEANED.m2v")), old_target);
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"film.CLEANED.m2v", "film.m2v"}));
}

// A double click without files shows the usage text and how to give it files.
TEST_F(own_console_window, a_double_click_without_files_tells_how_to_drop_them)
{
    terminal_session window = start({});
    EXPECT_EQ(close_window(window), 1);
    const std::string shown = window.shown();
    EXPECT_TRUE(shown.ends_with(visible_text("  -a         = nur Analyse (keine Zieldatei schreiben)\n\n"
                                             "Zum Bereinigen die Dateien im Explorer auf vindrel.exe ziehen und dort "
                                             "loslassen.\n" +
                                             key_prompt)))
        << shown;
}

// Keys pressed while the program was busy were meant for something else, not for a
// question that was not there yet: a second "j" typed with the first answer, while the
// first file is cleaned, must not replace the second file's target.
TEST_F(own_console_window, keys_typed_ahead_do_not_answer_the_question)
{
    const std::string first = question_for("eins");
    const std::string second = question_for("zwei");
    terminal_session window = start_two_with_earlier_targets();
    ASSERT_TRUE(window.wait_for_text(first)) << window.shown();
    window.type("j\rj\r");
    ASSERT_TRUE(window.wait_for_text(second)) << window.shown();
    EXPECT_FALSE(window.ends_within(2s)) << "the question must wait for its own answer:\n" << window.shown();
    EXPECT_EQ(read_file(path("zwei.CLEANED.m2v")), old_target);
    window.type("\r");
    EXPECT_EQ(close_window(window), 1);
    EXPECT_EQ(read_file(path("eins.CLEANED.m2v")), cleaned);
    EXPECT_EQ(read_file(path("zwei.CLEANED.m2v")), old_target);
}

// Ctrl-Z, the end of input, declines the one file it answers, with the message on a line
// of its own; the next question waits for its own answer.
TEST_F(own_console_window, ctrl_z_declines_only_the_file_it_answers)
{
    const std::string first = question_for("eins");
    const std::string second = question_for("zwei");
    terminal_session window = start_two_with_earlier_targets();
    ASSERT_TRUE(window.wait_for_text(first)) << window.shown();
    window.type("\x1a\r");
    ASSERT_TRUE(window.wait_for_text(second)) << window.shown();
    EXPECT_FALSE(window.ends_within(2s)) << "the second question must wait for its own answer:\n" << window.shown();
    window.type("j\r");
    EXPECT_EQ(close_window(window), 1);

    // The console echoes Ctrl-Z as "^Z".
    const std::string shown = window.shown();
    const std::string after_question = shown.substr(shown.find(visible_text(first)));
    EXPECT_TRUE(after_question.starts_with(visible_text(first + "^Z\nFehler: Zieldatei wird nicht überschrieben!\n\n"
                                                                "Verarbeite: zwei.m2v\n")))
        << shown;
    EXPECT_TRUE(shown.ends_with(visible_text("1 von 2 Dateien bereinigt.\n" + key_prompt))) << shown;
    EXPECT_EQ(read_file(path("eins.CLEANED.m2v")), old_target);
    EXPECT_EQ(read_file(path("zwei.CLEANED.m2v")), cleaned);
    // The message starts a line of its own, after nothing but the console's cursor codes.
    EXPECT_TRUE(std::regex_search(window.written(),
                                  std::regex("\\^Z\r?\n(\x1b\\[[?0-9;]*[A-Za-z])*Fehler: Zieldatei wird nicht")))
        << window.written();
}

// A window shown for the program alone is no drop unless a file manager opened it:
// whoever else starts it that way (a console program such as a front-end or a launcher,
// or a script host, which has windows of its own) gets what the command line says, and
// the program ends without waiting for a key.
class started_in_a_window_by : public own_console_window, public ::testing::WithParamInterface<starter> {};

TEST_P(started_in_a_window_by, follows_the_command_line)
{
    write_file(path("eins.m2v"), source);
    terminal_session window = start_in_wine_console({windows_executable(), "eins.m2v", "sauber.m2v"},
                                                    scratch.folder().string(), GetParam());
    EXPECT_EQ(window.wait_for_end(), 0) << window.shown();
    const std::string shown = window.shown();
    EXPECT_TRUE(shown.starts_with(visible_text(banner + "Verarbeite: eins.m2v\nAusgabe in: sauber.m2v\n"))) << shown;
    EXPECT_EQ(shown.find(visible_text(key_prompt)), std::string::npos) << shown;
    EXPECT_EQ(read_file(path("sauber.m2v")), cleaned);
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"eins.m2v", "sauber.m2v"}));
}

INSTANTIATE_TEST_SUITE_P(starters, started_in_a_window_by,
                         ::testing::Values(starter::console_program, starter::script_host),
                         [](const auto& info) {
                             return std::string(info.param == starter::console_program ? "a_console_program"
                                                                                       : "a_script_host");
                         });

// `start` opens a console of the program's own, shown, but a script waits for it: the
// names are source and target, and the script goes on with the program's status.
TEST_F(own_console_window, start_wait_in_a_script_follows_the_command_line)
{
    write_file(path("eins.m2v"), source);
    std::filesystem::copy_file(windows_executable(), path("vindrel.exe"));
    const std::string script =
        "@echo off\r\nstart \"\" /wait vindrel.exe eins.m2v sauber.m2v\r\nexit /b %errorlevel%\r\n";
    write_file(path("lauf.cmd"), std::vector<std::uint8_t>(script.begin(), script.end()));
    const program_result run =
        run_in_unseen_console("no-window", 60, {"cmd", "/c", "lauf.cmd"}, scratch.folder().string());
    EXPECT_EQ(run.exit_status, 0) << "124: it waited for a key\n" << run.output << run.error_output;
    EXPECT_EQ(read_file(path("sauber.m2v")), cleaned);
    EXPECT_EQ(file_names(scratch.folder()),
              (std::vector<std::string>{"eins.m2v", "lauf.cmd", "sauber.m2v", "vindrel.exe"}));
}

// Schedulers, front-ends and scripts start programs in consoles that nobody sees, without
// a window or with a hidden one, from console programs and from programs with windows of
// their own alike. A question or a wait for a key there would never end.
struct unseen_case {
    const char* name;
    const char* console;
    starter started_by;
};

std::ostream& operator<<(std::ostream& out, const unseen_case& c) { return out << c.name; }

class unseen_console : public own_console_window, public ::testing::WithParamInterface<unseen_case> {
protected:
    program_result run(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command{windows_executable()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return run_in_unseen_console(GetParam().console, 30, command, scratch.folder().string(),
                                     GetParam().started_by);
    }
};

TEST_P(unseen_console, neither_asks_nor_waits_for_a_key)
{
    write_file(path("film.m2v"), source);
    write_file(path("film.CLEANED.m2v"), old_target);
    const program_result result = run({"film.m2v"});
    EXPECT_EQ(result.exit_status, 0) << "124: it waited for an answer or a key";
    EXPECT_EQ(read_file(path("film.CLEANED.m2v")), cleaned);
}

// Nor is a file named as the target asked about there, as it is in a console someone sees.
TEST_P(unseen_console, replaces_a_named_target_without_a_question)
{
    write_file(path("film.m2v"), source);
    write_file(path("ziel.m2v"), old_target);
    const program_result result = run({"film.m2v", "ziel.m2v"});
    EXPECT_EQ(result.exit_status, 0) << "124: it waited for an answer";
    EXPECT_EQ(read_file(path("ziel.m2v")), cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    consoles, unseen_console,
    ::testing::Values(unseen_case{"no_window", "no-window", starter::console_program},
                      unseen_case{"hidden_window", "hidden-window", starter::console_program},
                      unseen_case{"no_window_from_a_window", "no-window", starter::file_manager},
                      unseen_case{"hidden_window_from_a_window", "hidden-window", starter::file_manager}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
