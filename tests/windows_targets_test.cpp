// Targets as Windows has them: the console under its device names, a replaced file with
// the attributes a user gave it, and a file another program holds open. Run against
// the Windows build under wine.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"
#include "support/wine_command.h"
#include "support/wine_console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

namespace vindrel::testing {
namespace {

const std::string open_error = "Fehler: Fehler beim Öffnen der Zieldatei!\n";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};

class windows_target : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    void SetUp() override
    {
        if (!testing_windows_build()) {
            GTEST_SKIP() << "only Windows has console devices, file attributes and sharing modes";
        }
        write_file(path("in.m2v"), source);
    }

    // 629 bytes, 500 of them stuffing.
    const std::vector<std::uint8_t> source =
        stream_builder().picture().slice(0x01, 100).stuffing(500).start_code(0xB7).bytes;
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

struct device_case {
    const char* name;
    const char* target;
    bool is_console;
};

std::ostream& operator<<(std::ostream& out, const device_case& c) { return out << c.name; }

class windows_device_target : public windows_target, public ::testing::WithParamInterface<device_case> {};

// In cmd in a console, as a user types it. The console opened by name for writing alone
// cannot be asked for its console mode; it must be refused all the same, and NUL, a
// character device too, must still take the stream.
TEST_P(windows_device_target, is_refused_when_it_is_the_console)
{
    const device_case& c = GetParam();
    copy_windows_executable(scratch.folder());
    terminal_session console =
        start_in_wine_console({"cmd", "/c", std::string("vindrel.exe in.m2v ") + c.target}, scratch.folder().string());
    const int status = console.wait_for_end();

    const std::string announcement = banner + "Verarbeite: in.m2v\nAusgabe in: " + c.target + "\n\n";
    if (c.is_console) {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(console.shown(), visible_text(announcement + "Fehler: Zieldatei ist ein Terminal!\n"))
            << "no byte of the stream may reach the console";
    } else {
        EXPECT_EQ(status, 0) << console.shown();
        EXPECT_NE(console.shown().find(visible_text("Dateigroesse: 629 Bytes => 129 Bytes")), std::string::npos)
            << console.shown();
    }
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "vindrel.exe"}));
}

INSTANTIATE_TEST_SUITE_P(table, windows_device_target,
                         ::testing::Values(device_case{"con", "CON", true},
                                           device_case{"conout", "CONOUT$", true},
                                           device_case{"con_with_extension", "con.m2v", true},
                                           device_case{"standard_output", "/dev/stdout", true},
                                           device_case{"nul", "NUL", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct open_console_case {
    const char* name;
    const char* command;
    const char* target;
    // Typed at the question; none is expected without keys.
    const char* keys;
    bool replaced;
};

std::ostream& operator<<(std::ostream& out, const open_console_case& c) { return out << c.name; }

class existing_target_in_an_open_console : public windows_target,
                                           public ::testing::WithParamInterface<open_console_case> {};

// In cmd in a console that was open before, someone can answer: a file named as the
// target is replaced only after a yes, the default target without a question.
TEST_P(existing_target_in_an_open_console, is_replaced_after_a_yes_when_named)
{
    const open_console_case& c = GetParam();
    copy_windows_executable(scratch.folder());
    write_file(path(c.target), old_target);
    terminal_session console = start_in_wine_console({"cmd", "/c", c.command}, scratch.folder().string());
    const std::string question = std::string(c.target) + " gibt es schon. Überschreiben? (j/N) ";
    if (c.keys != nullptr) {
        ASSERT_TRUE(console.wait_for_text(question)) << console.shown();
        console.type(c.keys);
    }
    EXPECT_EQ(console.wait_for_end(), c.replaced ? 0 : 1) << console.shown();

    EXPECT_EQ(console.shown().find(visible_text(question)) != std::string::npos, c.keys != nullptr)
        << console.shown();
    EXPECT_EQ(read_file(path(c.target)), c.replaced ? cleaned : old_target);
}

const char* const named_target = "vindrel.exe in.m2v ziel.m2v";

INSTANTIATE_TEST_SUITE_P(
    table, existing_target_in_an_open_console,
    ::testing::Values(open_console_case{"j_replaces_a_named_one", named_target, "ziel.m2v", "j\r", true},
                      open_console_case{"enter_keeps_a_named_one", named_target, "ziel.m2v", "\r", false},
                      open_console_case{"the_default_one_is_not_asked_about", "vindrel.exe in.m2v",
                                        "in.CLEANED.m2v", nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A name longer than its volume takes (255 characters) would fail only at the very end,
// when the finished stream is renamed. It is refused before the source is read: a source
// that is no stream gives the target's error, not its own.
TEST_F(windows_target, a_name_too_long_for_its_volume_is_refused_before_the_source_is_read)
{
    write_file(path("kaputt.m2v"), old_target);
    const std::string too_long = std::string(252, 'n') + ".m2v";
    for (const char* source_name : {"in.m2v", "kaputt.m2v"}) {
        const program_result run = run_vindrel({source_name, too_long}, scratch.folder().string());
        EXPECT_EQ(run.exit_status, 1) << source_name;
        EXPECT_EQ(run.output, banner + "Verarbeite: " + source_name + "\nAusgabe in: " + too_long + "\n\n" + open_error)
            << source_name;
    }
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "kaputt.m2v"}));
}

// The attribute letters attrib shows for a file in the folder, such as "A  H".
std::string attributes_of(const std::string& name, const std::string& folder)
{
    const program_result shown = run_in_wine_cmd("attrib " + name, folder);
    const std::size_t drive = shown.output.find(":\\");
    return drive == std::string::npos || drive == 0 ? "missing: " + shown.output : shown.output.substr(0, drive - 1);
}

TEST_F(windows_target, replaced_file_keeps_hidden_and_system_a_new_one_gets_neither)
{
    write_file(path("ziel.m2v"), old_target);
    // wine's attrib takes one attribute at a time.
    ASSERT_EQ(run_in_wine_cmd("attrib +h ziel.m2v", scratch.folder().string()).exit_status, 0);
    ASSERT_EQ(run_in_wine_cmd("attrib +s ziel.m2v", scratch.folder().string()).exit_status, 0);

    ASSERT_EQ(clean({"in.m2v", "ziel.m2v"}).exit_status, 0);
    ASSERT_EQ(clean({"in.m2v", "neu.m2v"}).exit_status, 0);

    EXPECT_EQ(read_file(path("ziel.m2v")), cleaned);
    const std::string replaced = attributes_of("ziel.m2v", scratch.folder().string());
    EXPECT_NE(replaced.find('H'), std::string::npos) << replaced;
    EXPECT_NE(replaced.find('S'), std::string::npos) << replaced;
    const std::string created = attributes_of("neu.m2v", scratch.folder().string());
    EXPECT_EQ(created.find_first_of("HS"), std::string::npos) << created;
}

struct holder_case {
    const char* name;
    const char* sharing;
    bool replaced;
};

std::ostream& operator<<(std::ostream& out, const holder_case& c) { return out << c.name; }

class windows_target_in_use : public windows_target, public ::testing::WithParamInterface<holder_case> {};

// Another program holds the target open. Without sharing deletion the target cannot be
// replaced, which must be found before the run rather than as a write error after it;
// with it, nothing stands in the way.
TEST_P(windows_target_in_use, is_refused_before_the_run_unless_it_may_be_deleted)
{
    const holder_case& c = GetParam();
    const char* holder = std::getenv("VINDREL_HOLD_FILE_OPEN_EXE");
    if (holder == nullptr) {
        GTEST_SKIP() << "VINDREL_HOLD_FILE_OPEN_EXE names no program that holds a file open";
    }
    write_file(path("ziel.m2v"), old_target);
    child_options options = in_folder();
    options.input_pipe = true;
    child_process holding("/usr/bin/env", {"env", "WINEDEBUG=-all", "wine", holder, "ziel.m2v", c.sharing}, options);
    ASSERT_TRUE(holding.wait_for_output("offen")) << holding.finish().error_output;

    const program_result result = clean({"in.m2v", "ziel.m2v"});
    holding.close_input();
    EXPECT_EQ(holding.finish().exit_status, 0);

    if (c.replaced) {
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_EQ(read_file(path("ziel.m2v")), cleaned);
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner + "Verarbeite: in.m2v\nAusgabe in: ziel.m2v\n\n" + open_error +
                                     "Hinweis: ziel.m2v: Die Datei ist von einem anderen Programm geöffnet.\n");
        EXPECT_EQ(read_file(path("ziel.m2v")), old_target);
    }
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "ziel.m2v"}));
}

INSTANTIATE_TEST_SUITE_P(table, windows_target_in_use,
                         ::testing::Values(holder_case{"without_sharing_deletion", "", false},
                                           holder_case{"sharing_deletion", "share-delete", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
