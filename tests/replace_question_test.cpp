// `vindrel *.m2v` in a folder of two recordings names the second one as the target. In a
// terminal, where someone can answer, an existing file named as the target is replaced
// only after a yes, asked before a byte of the source is read. The default target, the
// result of an earlier run, is replaced without a question, and so is anything in a
// script or a pipe, where no one would answer.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/terminal_session.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace vindrel::testing {
namespace {

const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
// 629 bytes, 500 of them stuffing.
const std::vector<std::uint8_t> source =
    stream_builder().picture().slice(0x01, 100).stuffing(500).start_code(0xB7).bytes;
const std::string summary = "Dateigroesse: 629 Bytes => 129 Bytes";

// The source comes from a pipe, handed over as descriptor 3, while standard input is the
// terminal; what the program leaves in the pipe is counted after it has ended. The
// terminal edits lines as a shell leaves it: Enter ends a line, Ctrl-D ends the input.
const std::string from_a_pipe = "stty sane; cat in.m2v | { \"$0\" /dev/fd/3 out.m2v 3<&0 </dev/tty; "
                                "echo \"status=$?\"; echo \"left=$(wc -c)\"; }";

struct question_case {
    const char* name;
    // Run by sh in the terminal, with the program as $0, in a folder that holds in.m2v
    // and the existing target named in `target`.
    std::string command;
    const char* target;
    bool asked;
    // Typed once the question is shown.
    const char* keys;
    bool replaced;
};

std::ostream& operator<<(std::ostream& out, const question_case& c) { return out << c.name; }

class replace_question : public ::testing::TestWithParam<question_case> {
protected:
    void SetUp() override
    {
        if (testing_windows_build()) {
            GTEST_SKIP() << "a POSIX terminal; the Windows console has a test of its own";
        }
    }
};

TEST_P(replace_question, is_asked_in_a_terminal_for_a_named_existing_file_only)
{
    const question_case& c = GetParam();
    scratch_directory scratch;
    write_file(scratch.path("in.m2v"), source);
    write_file(scratch.path(c.target), old_target);
    const std::string question = std::string(c.target) + " gibt es schon. Überschreiben? (j/N) ";

    terminal_session terminal({"sh", "-c", c.command, vindrel_program()}, scratch.folder().string());
    if (c.asked) {
        ASSERT_TRUE(terminal.wait_for_text(question)) << terminal.written();
        terminal.type(c.keys);
    }
    // The last words, read to the end of the terminal: the report, or the refusal with
    // what it left in the pipe, for it was refused before the source was read.
    const std::string ending = c.replaced ? summary
                                          : "Fehler: Zieldatei wird nicht überschrieben!\nstatus=1\nleft=629\n";
    ASSERT_TRUE(terminal.wait_for_text(ending)) << terminal.written();
    terminal.wait_for_end();

    const std::string shown = terminal.shown();
    const std::size_t asked_at = shown.find(visible_text(question));
    EXPECT_EQ(asked_at != std::string::npos, c.asked) << terminal.written();
    if (c.asked) {
        EXPECT_NE(shown.find(visible_text(ending), asked_at), std::string::npos) << terminal.written();
    }
    EXPECT_EQ(read_file(scratch.path(c.target)), c.replaced ? clean_in_chunks(source, source.size()).target
                                                            : old_target);
    std::vector<std::string> files{"in.m2v", c.target};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(file_names(scratch.folder()), files);
}

INSTANTIATE_TEST_SUITE_P(
    table, replace_question,
    ::testing::Values(
        question_case{"j_replaces_the_named_target", from_a_pipe, "out.m2v", true, "j\r", true},
        question_case{"n_keeps_it_and_reads_nothing", from_a_pipe, "out.m2v", true, "n\r", false},
        question_case{"enter_alone_keeps_it", from_a_pipe, "out.m2v", true, "\r", false},
        question_case{"end_of_input_keeps_it", from_a_pipe, "out.m2v", true, "\x04", false},
        question_case{"default_target_is_replaced_unasked", "exec \"$0\" in.m2v", "in.CLEANED.m2v", false, "",
                      true},
        question_case{"input_not_a_terminal", "exec \"$0\" in.m2v out.m2v </dev/null", "out.m2v", false, "", true},
        question_case{"output_not_a_terminal", "\"$0\" in.m2v out.m2v | cat", "out.m2v", false, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
