#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/terminal_session.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace vindrel::testing {
namespace {

// Three pictures of 2 400 000 bytes in all. Stuffing by slice start code value:
// 0x01: 100, 250, 1 150; 0x02: 40, 2; 0x04: 7; 0x24: 12 000, 30 451. By picture:
// 12 140, 259, 31 601.
std::vector<std::uint8_t> three_picture_stream()
{
    stream_builder stream;
    stream.picture().slice(0x01, 500).stuffing(100).slice(0x02, 500).stuffing(40).slice(0x24, 500).stuffing(12000);
    stream.picture().slice(0x01, 500).stuffing(250).slice(0x02, 500).stuffing(2).slice(0x04, 500).stuffing(7);
    stream.picture().slice(0x01, 500).stuffing(1150).slice(0x24, 500);
    // Pad the last slice so that its stuffing ends the stream at exactly 2 400 000 bytes.
    stream.payload(2400000 - stream.bytes.size() - (30451 + 1) - 4);
    stream.stuffing(30451).start_code(0xB7);
    return stream.bytes;
}

TEST(report, verbose_report_of_three_pictures)
{
    scratch_directory scratch;
    const std::vector<std::uint8_t> source = three_picture_stream();
    ASSERT_EQ(source.size(), 2400000u);
    write_file(scratch.path("in.m2v"), source);

    const program_result result = run_vindrel({"-v", "in.m2v", "out.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0);
    const std::string report = std::regex_replace(report_part(result.output), std::regex("Dauer: [0-9.]+,[0-9] s"),
                                                  "Dauer: 2,5 s");
    EXPECT_EQ(report, "Dateigroesse: 2.400.000 Bytes => 2.356.000 Bytes / Dauer: 2,5 s\n"
                      "\n"
                      "Slice|Bildzeilen|Gesamt Bytes|  Min. Bytes|  Max. Bytes|  # Bereiche\n"
                      " 0x01     1-  16        1.500          100        1.150            3\n"
                      " 0x02    17-  32           42            2           40            2\n"
                      "\n"
                      " 0x04    49-  64            7            7            7            1\n"
                      "\n"
                      " 0x24   561- 576       42.451       12.000       30.451            2\n"
                      "____________________________________________________________________\n"
                      "Gesamt:   1,8% =       44.000            2       30.451            8\n"
                      "\n"
                      "Picture:                               259       31.601\n");
    EXPECT_EQ(std::filesystem::file_size(scratch.path("out.m2v")), 2356000u);
}

TEST(report, progress_lines_of_three_chunks)
{
    scratch_directory scratch;
    write_file(scratch.path("in.m2v"), three_picture_stream());
    const program_result result = run_vindrel({"-a", "in.m2v"}, scratch.folder().string());
    // The first line shows the first chunk read; the stuffing is counted as regions end.
    const std::regex progress("\rFortschritt:  43% / Bytes entfernt:           0 \\(0,0%\\) / Leserate:   0,0 MB/s"
                              "\rFortschritt:  87% / Bytes entfernt:      13\\.549 \\(0,6%\\) / Leserate: +[^ ]+ MB/s"
                              "\rFortschritt: 100% / Bytes entfernt:      44\\.000 \\(1,8%\\) / Leserate: +[^ ]+ MB/s\n");
    EXPECT_TRUE(std::regex_search(without_clearing_blanks(result.output), progress)) << result.output;
}

// The text of the last progress line, without the blanks that clear a longer one.
std::string last_progress_line(const std::string& output)
{
    const std::size_t end = output.find("\nDateigroesse: ");
    const std::size_t start = output.rfind('\r', end);
    if (end == std::string::npos || start == std::string::npos) {
        return {};
    }
    const std::string line = output.substr(start + 1, end - start - 1);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

// The figures a run prints agree with the target it wrote: the last progress line,
// the summary line and the totals row, also when a stuffing region runs to the end of
// the data or the whole source fits in one chunk.
struct agreement_case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> source;
    const char* last_line_start; // up to the rate, which varies
    const char* summary_start;
    const char* totals_row_start;
    std::uint64_t target_size;
};

class report_agreement : public ::testing::TestWithParam<agreement_case> {
};

TEST_P(report_agreement, progress_line_and_report_agree_with_the_target)
{
    const agreement_case& c = GetParam();
    scratch_directory scratch;
    write_file(scratch.path("in.m2v"), c.source());
    const program_result result = run_vindrel({"-v", "in.m2v", "out.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(std::filesystem::file_size(scratch.path("out.m2v")), c.target_size);
    EXPECT_TRUE(last_progress_line(result.output).starts_with(c.last_line_start)) << result.output;
    EXPECT_TRUE(report_part(result.output).starts_with(c.summary_start)) << result.output;
    EXPECT_NE(result.output.find(std::string("\n") + c.totals_row_start), std::string::npos) << result.output;
}

std::vector<std::uint8_t> sample() { return read_file(VINDREL_SAMPLE); }

// 342 657 bytes, read in one chunk, 28 171 of them stuffing.
std::vector<std::uint8_t> one_chunk_with_stuffing()
{
    stream_builder stream;
    stream.picture().slice(0x01, 0);
    stream.payload(342657 - stream.bytes.size() - (28171 + 1) - 4).stuffing(28171).start_code(0xB7);
    return stream.bytes;
}

// 3 000 027 bytes whose last 500 000 are stuffing up to the end of the data.
std::vector<std::uint8_t> ends_in_stuffing()
{
    stream_builder stream;
    stream.picture().slice(0x01, 2500000);
    stream.bytes.insert(stream.bytes.end(), 500003, 0x00);
    return stream.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    sources, report_agreement,
    ::testing::Values(
        agreement_case{"sample", sample, "Fortschritt: 100% / Bytes entfernt:     902.595 (30,7%) / Leserate: ",
                       "Dateigroesse: 2.942.657 Bytes => 2.040.062 Bytes / ", "Gesamt:  30,7% =      902.595",
                       2040062},
        agreement_case{"one_chunk_with_stuffing", one_chunk_with_stuffing,
                       "Fortschritt: 100% / Bytes entfernt:      28.171 (8,2%) / Leserate: ",
                       "Dateigroesse: 342.657 Bytes => 314.486 Bytes / ", "Gesamt:   8,2% =       28.171", 314486},
        agreement_case{"region_open_at_the_end", ends_in_stuffing,
                       "Fortschritt: 100% / Bytes entfernt:     500.000 (16,7%) / Leserate: ",
                       "Dateigroesse: 3.000.027 Bytes => 2.500.027 Bytes / ", "Gesamt:  16,7% =      500.000",
                       2500027}),
    [](const auto& info) { return std::string(info.param.name); });

// In a terminal window no progress line reaches the last column, where the terminal
// would wrap it and every rewrite would scroll a new line; a line too wide leaves out
// whole parts. A source of 1.2 GB that ends in stuffing makes the last line too wide
// for 80 columns, with a file as with a pipe. When the stream goes to standard output,
// the console text goes to standard error, whose terminal it must fit.
struct terminal_case {
    const char* name;
    unsigned short columns;
    const char* shell_command; // $0 is the program
    const char* last_line;
};

class progress_on_a_terminal : public ::testing::TestWithParam<terminal_case> {
};

TEST_P(progress_on_a_terminal, no_line_reaches_the_last_column)
{
    const terminal_case& c = GetParam();
    if (testing_windows_build()) {
        GTEST_SKIP() << "under wine the terminal shows a console window of the program's own, drawn with "
                        "control sequences between the lines, that waits for a key";
    }
    scratch_directory scratch;
    write_sparse_stream(scratch.path("big.m2v"), 1200000000);
    terminal_session terminal({"sh", "-c", c.shell_command, vindrel_program()}, scratch.folder().string(), {},
                              c.columns);
    ASSERT_TRUE(terminal.wait_for_text("Dateigroesse:")) << terminal.written();
    EXPECT_EQ(terminal.wait_for_end(), 0);

    // Each rewritten line runs from its carriage return to the next one or to the line
    // feed that ends it.
    const std::string& written = terminal.written();
    std::string last_line;
    for (std::size_t start = written.find('\r'); start != std::string::npos; start = written.find('\r', start)) {
        ++start;
        const std::size_t end = std::min(written.find_first_of("\r\n", start), written.size());
        const std::string line = written.substr(start, end - start);
        EXPECT_LT(line.size(), c.columns) << line;
        last_line = line.substr(0, line.find_last_not_of(' ') + 1);
    }
    EXPECT_EQ(last_line, c.last_line) << written;
}

INSTANTIATE_TEST_SUITE_P(
    sizes, progress_on_a_terminal,
    ::testing::Values(
        terminal_case{"file_80_columns", 80, "exec \"$0\" -a big.m2v",
                      "Fortschritt: 100% / Bytes entfernt: 1.199.999.986 (100,0%)"},
        terminal_case{"file_60_columns", 60, "exec \"$0\" -a big.m2v",
                      "Fortschritt: 100% / Bytes entfernt: 1.199.999.986 (100,0%)"},
        terminal_case{"pipe_80_columns", 80, "cat big.m2v | exec \"$0\" -a /dev/stdin",
                      "Fortschritt: 1.200.000.000 Bytes / entfernt: 1.199.999.986 (100,0%)"},
        terminal_case{"pipe_60_columns", 60, "cat big.m2v | exec \"$0\" -a /dev/stdin",
                      "Fortschritt: 1.200.000.000 Bytes / entfernt: 1.199.999.986"},
        terminal_case{"stream_to_standard_output_60_columns", 60, "exec \"$0\" big.m2v /dev/stdout >out.m2v",
                      "Fortschritt: 100% / Bytes entfernt: 1.199.999.986 (100,0%)"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
