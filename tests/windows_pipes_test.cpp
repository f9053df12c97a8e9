// The pipelines of the README in cmd: /dev/stdin and /dev/stdout stand for the standard
// handles on Windows too, the stream passes them byte for byte, and the console text
// goes to standard error when the stream takes standard output. Run against the
// Windows build under wine.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"
#include "support/wine_command.h"
#include "support/wine_console.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vindrel::testing {
namespace {

class windows_pipes : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    void SetUp() override
    {
        if (!testing_windows_build()) {
            GTEST_SKIP() << "cmd runs only the Windows build";
        }
        write_file(path("in.m2v"), source);
        copy_windows_executable(scratch.folder());
    }

    program_result in_cmd(const std::string& command_line) const
    {
        return run_in_wine_cmd(command_line, scratch.folder().string());
    }

    const std::vector<std::uint8_t> source = stream_of_several_chunks();
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

struct pipeline_case {
    const char* name;
    const char* command_line;
    // Whether the run that writes the stream to standard output prints its console text
    // to the test: the last one in the line prints to standard output.
    bool console_text_on_standard_error;
};

std::ostream& operator<<(std::ostream& out, const pipeline_case& c) { return out << c.name; }

class windows_pipeline : public windows_pipes, public ::testing::WithParamInterface<pipeline_case> {};

TEST_P(windows_pipeline, gives_the_same_bytes_as_on_linux)
{
    const pipeline_case& c = GetParam();
    const program_result result = in_cmd(c.command_line);

    EXPECT_EQ(result.exit_status, 0) << result.output << result.error_output;
    EXPECT_TRUE(read_file(path("out.m2v")) == cleaned) << "the stream and nothing else";
    if (c.console_text_on_standard_error) {
        EXPECT_TRUE(result.error_output.starts_with(banner + "Verarbeite: in.m2v\nAusgabe in: /dev/stdout\n"))
            << result.error_output;
        EXPECT_FALSE(report_part(result.error_output).empty()) << result.error_output;
    }
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "out.m2v", "vindrel.exe"}));
}

INSTANTIATE_TEST_SUITE_P(
    table, windows_pipeline,
    ::testing::Values(
        pipeline_case{"standard_output_redirected", "vindrel.exe in.m2v /dev/stdout > out.m2v", true},
        // The console text has no place to go but the stream, and goes nowhere.
        pipeline_case{"standard_error_into_the_stream_too", "vindrel.exe in.m2v /dev/stdout > out.m2v 2>&1", false},
        pipeline_case{"standard_input_redirected", "vindrel.exe /dev/stdin out.m2v < in.m2v", false},
        pipeline_case{"from_one_run_to_the_next",
                      "vindrel.exe in.m2v /dev/stdout | vindrel.exe /dev/stdin out.m2v", true},
        // Standard output and error are one pipe: the first run's console text must not
        // go into the stream that the second one cleans.
        pipeline_case{"standard_error_into_the_pipe_too",
                      "vindrel.exe in.m2v /dev/stdout 2>&1 | vindrel.exe /dev/stdin out.m2v", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pipes are no files on a disk and have no identity to compare: a pipe is never the same
// file as another pipe or as NUL. cmd under wine joins a pipeline with temporary files,
// so a helper gives the program real pipes.
struct real_pipe_case {
    const char* name;
    std::vector<std::string> arguments;
    // Whether the stream goes into the pipe of standard output, and the console text to
    // standard error.
    bool stream_out;
};

std::ostream& operator<<(std::ostream& out, const real_pipe_case& c) { return out << c.name; }

class real_pipes : public windows_pipes, public ::testing::WithParamInterface<real_pipe_case> {
protected:
    void SetUp() override
    {
        windows_pipes::SetUp();
        if (pipe_runner().empty()) {
            GTEST_SKIP() << "VINDREL_PIPE_THROUGH_EXE names no program that runs another between pipes";
        }
    }
};

TEST_P(real_pipes, are_never_the_same_file)
{
    const real_pipe_case& c = GetParam();
    std::vector<std::string> command{"vindrel.exe"};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    const program_result result = run_between_pipes("in.m2v", "piped.bin", command, scratch.folder().string());

    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    const std::vector<std::uint8_t> piped = read_file(path("piped.bin"));
    const std::string console_text = c.stream_out ? result.error_output : std::string(piped.begin(), piped.end());
    EXPECT_TRUE(console_text.starts_with(banner + "Verarbeite: " + c.arguments[0] + "\nAusgabe in: " +
                                         c.arguments[1] + "\n\n"))
        << console_text;
    EXPECT_FALSE(report_part(console_text).empty()) << console_text;
    if (c.stream_out) {
        EXPECT_TRUE(piped == cleaned) << "the stream and nothing else";
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, real_pipes,
    ::testing::Values(real_pipe_case{"from_one_pipe_into_another", {"/dev/stdin", "/dev/stdout"}, true},
                      real_pipe_case{"from_a_pipe_into_nul", {"/dev/stdin", "NUL"}, false},
                      real_pipe_case{"from_a_file_into_a_pipe", {"in.m2v", "/dev/stdout"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Nor is the console the same file as a pipe: the console as the target is refused as
// a terminal, whatever the source.
TEST_F(windows_pipes, a_console_as_the_target_of_a_pipe_is_refused_as_a_terminal)
{
    if (pipe_runner().empty()) {
        GTEST_SKIP() << "VINDREL_PIPE_THROUGH_EXE names no program that runs another between pipes";
    }
    terminal_session window = start_in_wine_console({pipe_runner(), "in.m2v", "-", "vindrel.exe", "/dev/stdin",
                                                     "/dev/stdout"},
                                                    scratch.folder().string());
    EXPECT_EQ(window.wait_for_end(), 1) << window.shown();
    EXPECT_NE(window.shown().find(visible_text("Fehler: Zieldatei ist ein Terminal!")), std::string::npos)
        << window.shown();
}

// Appending to the source would read what was appended and append it again, until the
// disk is full.
TEST_F(windows_pipes, standard_output_appended_to_the_source_is_refused)
{
    const program_result result = in_cmd("vindrel.exe in.m2v /dev/stdout >> in.m2v");

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.error_output, banner + "Verarbeite: in.m2v\nAusgabe in: /dev/stdout\n\n"
                                            "Fehler: Zieldatei und Quelldatei sind dieselbe Datei!\n");
    EXPECT_TRUE(read_file(path("in.m2v")) == source);
}

} // namespace
} // namespace vindrel::testing
