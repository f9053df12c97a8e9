// A target that is standard output, named /dev/stdout, /dev/fd/1 or by the name standard
// output was redirected to, is written through the caller's descriptor, with every line
// of console text on standard error. A terminal is refused as target, and a reader that
// goes away makes a write error instead of a hang.

#include "console/console_number_style.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vindrel::testing {
namespace {

const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";
const std::string terminal_error = "Fehler: Zieldatei ist ein Terminal!\n";
const std::string same_file_error = "Fehler: Zieldatei und Quelldatei sind dieselbe Datei!\n";
const std::vector<std::uint8_t> old_content{'o', 'l', 'd', '\n'};

std::string german_number(std::uint64_t value)
{
    std::ostringstream out;
    set_up_console_number_style(out);
    out << value;
    return out.str();
}

std::uint64_t inode_of(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class pipeline_target : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    pipeline_target() { write_file(path("in.m2v"), source); }

    const std::vector<std::uint8_t> source = stream_of_several_chunks();
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

// Where the test points standard output: a pipe it reads, or out.m2v, opened like the
// shell's ">" or ">>" and holding some old content before.
enum class standard_output { pipe, truncated_file, appended_file };

struct standard_output_case {
    const char* name;
    const char* target;
    standard_output output;
};

std::ostream& operator<<(std::ostream& out, const standard_output_case& c) { return out << c.name; }

class pipeline_target_standard_output : public pipeline_target,
                                        public ::testing::WithParamInterface<standard_output_case> {};

TEST_P(pipeline_target_standard_output, gets_the_stream_alone_and_the_console_text_goes_to_standard_error)
{
    const standard_output_case& c = GetParam();
    if (testing_windows_build() && std::string(c.target) != "/dev/stdout") {
        GTEST_SKIP() << "Windows has no names for descriptors, and wine cannot tell which file a standard output "
                        "inherited from Linux is";
    }
    child_options options = in_folder();
    std::uint64_t inode = 0;
    if (c.output != standard_output::pipe) {
        write_file(path("out.m2v"), old_content);
        inode = inode_of(path("out.m2v"));
        options.output_file = "out.m2v";
        options.append_output = c.output == standard_output::appended_file;
    }
    const program_result result = start_vindrel({"in.m2v", c.target}, options).finish();

    EXPECT_EQ(result.exit_status, 0) << result.error_output;
    EXPECT_TRUE(result.error_output.starts_with(banner + "Verarbeite: in.m2v\nAusgabe in: " + c.target +
                                                "\n\n\rFortschritt: "))
        << result.error_output;
    EXPECT_TRUE(report_part(result.error_output)
                    .starts_with("Dateigroesse: " + german_number(source.size()) + " Bytes => " +
                                 german_number(cleaned.size()) + " Bytes / Dauer: "))
        << result.error_output;
    std::vector<std::uint8_t> expected =
        c.output == standard_output::appended_file ? old_content : std::vector<std::uint8_t>{};
    expected.insert(expected.end(), cleaned.begin(), cleaned.end());
    if (c.output == standard_output::pipe) {
        EXPECT_TRUE(result.output == std::string(expected.begin(), expected.end())) << "the stream and nothing else";
        EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"in.m2v"});
    } else {
        EXPECT_TRUE(read_file(path("out.m2v")) == expected) << "the stream and nothing else";
        EXPECT_EQ(inode_of(path("out.m2v")), inode) << "written through the descriptor, not replaced by a rename";
        EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "out.m2v"}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, pipeline_target_standard_output,
    ::testing::Values(standard_output_case{"dev_stdout_into_a_pipe", "/dev/stdout", standard_output::pipe},
                      standard_output_case{"dev_fd_1_into_a_pipe", "/dev/fd/1", standard_output::pipe},
                      standard_output_case{"dev_stdout_into_a_file", "/dev/stdout", standard_output::truncated_file},
                      standard_output_case{"own_name_truncated", "out.m2v", standard_output::truncated_file},
                      standard_output_case{"own_name_appended", "out.m2v", standard_output::appended_file}),
    [](const auto& info) { return std::string(info.param.name); });

// vindrel in.m2v /dev/stdout >> in.m2v would read what it appends and append it again,
// until the disk is full.
TEST_F(pipeline_target, standard_output_that_is_the_source_is_refused)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "wine cannot tell which file a standard output inherited from Linux is; the Windows "
                        "tests show this in cmd";
    }
    for (const char* target : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(target);
        child_options options = in_folder();
        options.output_file = "in.m2v";
        options.append_output = true;
        // Where the source is not refused, this keeps it from filling the disk.
        options.file_size_limit = 4 * source.size();
        const program_result result = start_vindrel({"in.m2v", target}, options).finish();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.error_output.ends_with("\n\n" + same_file_error)) << result.error_output;
        EXPECT_TRUE(read_file(path("in.m2v")) == source) << "the source is never written to";
        EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"in.m2v"});
    }
}

// A pseudo-terminal, its controlling side read by the test.
class pseudo_terminal {
public:
    pseudo_terminal()
    {
        controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (controller == -1 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        name = ptsname(controller);
        terminal = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal == -1) {
            throw std::runtime_error("cannot open " + name);
        }
    }
    ~pseudo_terminal()
    {
        close(terminal);
        close(controller);
    }
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    // Everything written to the terminal so far. A mark written after it shows where it
    // ends, since the terminal hands data on to the controlling side with a delay.
    std::string shown()
    {
        const std::string mark = "<end of test>";
        if (write(terminal, mark.data(), mark.size()) != static_cast<ssize_t>(mark.size())) {
            throw std::runtime_error("cannot write to " + name);
        }
        std::string text;
        char buffer[4096];
        while (!text.ends_with(mark)) {
            const ssize_t count = read(controller, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                throw std::runtime_error("cannot read " + name);
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return text.substr(0, text.size() - mark.size());
    }

    int controller = -1;
    int terminal = -1;
    std::string name;
};

TEST_F(pipeline_target, terminal_is_refused)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows has no pseudo-terminals";
    }
    // Small enough for the terminal to take it whole, should it not be refused.
    write_file(path("in.m2v"), stream_builder().picture().slice(0x01, 100).stuffing(10).bytes);
    pseudo_terminal terminal;
    {
        SCOPED_TRACE("named as target, standard output a pipe");
        const program_result result = start_vindrel({"in.m2v", terminal.name}, in_folder()).finish();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.output.ends_with("Ausgabe in: " + terminal.name + "\n\n" + terminal_error)) << result.output;
    }
    EXPECT_EQ(terminal.shown(), "") << "no stream on the terminal";
    {
        // The terminal is where the console text goes, and the error with it.
        SCOPED_TRACE("/dev/stdout, standard output the terminal");
        child_options options = in_folder();
        options.output_descriptor = terminal.terminal;
        const program_result result = start_vindrel({"in.m2v", "/dev/stdout"}, options).finish();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.error_output, "");
        EXPECT_TRUE(terminal.shown().ends_with("Ausgabe in: /dev/stdout\r\n\r\nFehler: Zieldatei ist ein Terminal!\r\n"))
            << terminal.shown();
    }
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"in.m2v"});
}

// vindrel in.m2v /dev/stdout | head -c 1000
TEST_F(pipeline_target, reader_that_goes_away_is_a_write_error)
{
    child_process run = start_vindrel({"in.m2v", "/dev/stdout"}, in_folder());
    run.stop_reading_output_after(1000);
    const program_result result = run.finish();

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(without_clearing_blanks(result.error_output).ends_with(" MB/s\n" + write_error)) << result.error_output;
    EXPECT_TRUE(std::string(cleaned.begin(), cleaned.end()).starts_with(result.output))
        << "what was read is the beginning of the stream";
}

} // namespace
} // namespace vindrel::testing
