// Started by a double click, or by dropping files on vindrel.exe, the program has a
// console window of its own that closes the moment it ends. There it asks before it
// replaces an existing target and waits for a key at the very end, so that the report
// or the error can be read. Under wine a program started in a terminal of its own gets
// such a console; the test drives it as the user at that window.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"
#include "support/wine_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace vindrel::testing {
namespace {

using namespace std::chrono_literals;

const std::string key_prompt = "\nZum Schließen des Fensters eine Taste drücken ...";
const std::string question = "Die Zieldatei gibt es schon. Überschreiben? (j/N) ";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};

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
        return start_in_wine_console(command, scratch.folder().string());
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

struct answer_case {
    const char* name;
    const char* keys;
    bool replaces;
};

std::ostream& operator<<(std::ostream& out, const answer_case& c) { return out << c.name; }

class replacing_a_dropped_target : public own_console_window, public ::testing::WithParamInterface<answer_case> {};

// Two files dropped together are the source and the target.
TEST_P(replacing_a_dropped_target, is_asked_for_and_needs_a_yes)
{
    const answer_case& c = GetParam();
    write_file(path("quelle.m2v"), source);
    write_file(path("ziel.m2v"), old_target);
    terminal_session window = start({"quelle.m2v", "ziel.m2v"});
    ASSERT_TRUE(window.wait_for_text(question)) << window.shown();
    window.type(c.keys);
    EXPECT_EQ(close_window(window), c.replaces ? 0 : 1);

    const std::string shown = window.shown();
    const std::string after_question = shown.substr(shown.find(visible_text(question)));
    if (c.replaces) {
        EXPECT_NE(after_question.find(visible_text(summary)), std::string::npos) << shown;
        EXPECT_EQ(read_file(path("ziel.m2v")), cleaned);
    } else {
        EXPECT_EQ(after_question,
                  visible_text(question + "\nFehler: Zieldatei wird nicht überschrieben!\n" + key_prompt));
        EXPECT_EQ(read_file(path("ziel.m2v")), old_target);
    }
    EXPECT_TRUE(shown.ends_with(visible_text(key_prompt))) << shown;
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"quelle.m2v", "ziel.m2v"}));
}

INSTANTIATE_TEST_SUITE_P(answers, replacing_a_dropped_target,
                         ::testing::Values(answer_case{"enter_alone_keeps_the_target", "\r", false},
                                           answer_case{"j_replaces_the_target", "j\r", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Schedulers, front-ends and scripts start programs in consoles that nobody sees, without
// a window or with a hidden one. A question or a wait for a key there would never end.
class unseen_console : public own_console_window, public ::testing::WithParamInterface<const char*> {};

TEST_P(unseen_console, neither_asks_nor_waits_for_a_key)
{
    write_file(path("film.m2v"), source);
    write_file(path("film.CLEANED.m2v"), old_target);
    const program_result run =
        run_in_unseen_console(GetParam(), 30, {windows_executable(), "film.m2v"}, scratch.folder().string());
    EXPECT_EQ(run.exit_status, 0) << "124: it waited for an answer or a key";
    EXPECT_EQ(read_file(path("film.CLEANED.m2v")), cleaned);
}

INSTANTIATE_TEST_SUITE_P(consoles, unseen_console, ::testing::Values("no-window", "hidden-window"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace vindrel::testing
