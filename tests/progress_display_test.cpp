#include "console/console_number_style.h"
#include "remover/progress_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace vindrel {
namespace {

constexpr std::uint64_t chunk = 1048576;

std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

int fake_width = 0;
int fake_console_width() { return fake_width; }

class progress_display_test : public ::testing::Test {
protected:
    progress_display_test()
    {
        set_up_console_number_style(out);
        fake_now = 0;
        fake_width = 0;
    }

    std::ostringstream out;
    progress_display progress{out, fake_clock, fake_console_width};
};

TEST_F(progress_display_test, writes_a_line_only_when_the_whole_percentage_changes)
{
    const std::uint64_t size = 3 * chunk;
    fake_now = 5000;
    progress.show_first(chunk, size, 0);
    progress.update(chunk, 0); // end of the first chunk: still 33%
    fake_now = 5250;
    progress.update(2 * chunk, 12345);
    fake_now = 6234;
    progress.update(3 * chunk, 2345678);
    progress.finish(3 * chunk, 2345678);
    EXPECT_EQ(out.str(), "\rFortschritt:  33% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt:  66% / Bytes entfernt:      12.345 (0,6%) / Leserate:   8,0 MB/s"
                         "\rFortschritt: 100% / Bytes entfernt:   2.345.678 (74,6%) / Leserate:   2,4 MB/s");
}

TEST_F(progress_display_test, one_byte_more_than_a_chunk_shows_99_then_100)
{
    progress.show_first(chunk, chunk + 1, 0);
    progress.update(chunk, 0);
    fake_now = 1000;
    progress.update(chunk + 1, 0);
    EXPECT_EQ(out.str(), "\rFortschritt:  99% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:   1,0 MB/s");
}

TEST_F(progress_display_test, percentage_is_rounded_down)
{
    const std::uint64_t size = 250 * chunk;
    progress.show_first(chunk, size, 0);
    progress.update(2 * chunk, 0); // 0.8%
    EXPECT_EQ(out.str().find("Fortschritt:   1%"), std::string::npos);
    fake_now = 3000;
    progress.update(3 * chunk, 0); // 1.2%
    EXPECT_NE(out.str().find("\rFortschritt:   1%"), std::string::npos);
}

TEST_F(progress_display_test, rate_without_measurable_time_is_a_dash_in_its_width)
{
    fake_now = 777;
    progress.show_first(chunk, 2 * chunk, 0);
    progress.update(2 * chunk, 0);
    EXPECT_TRUE(out.str().ends_with("\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:     - MB/s"));
}

// A file still being written: once more than its size at the start has been read, the
// line shows the bytes read, as for a pipe, and the blanks clear the longer line before.
TEST_F(progress_display_test, source_that_grows_beyond_its_size_shows_the_bytes_read)
{
    progress.show_first(chunk, 2 * chunk, 0);
    fake_now = 1000;
    progress.update(2 * chunk, 0);
    progress.update(3 * chunk, 0); // too soon after the 100% line for another
    progress.update(4 * chunk, 0);
    progress.finish(4 * chunk, 0);
    EXPECT_EQ(out.str(), "\rFortschritt:  50% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:   2,0 MB/s"
                         "\rFortschritt: 4.194.304 Bytes / entfernt:           0 (0,0%) /   4,0 MB/s     ");
}

// A pipe: the line shows the bytes read, at most every quarter second, and its last
// state once the data has ended.
TEST_F(progress_display_test, unknown_size_shows_bytes_read_at_a_steady_pace)
{
    progress.show_first(chunk, 0, 0);
    progress.update(chunk, 0); // end of the first chunk: nothing new
    fake_now = 100;
    progress.update(2 * chunk, 1000); // too soon for a line
    fake_now = 250;
    progress.update(3 * chunk, 31457); // a quarter second after the first line
    fake_now = 300;
    progress.update(4 * chunk, 41943);
    progress.finish(4 * chunk, 41943);
    EXPECT_EQ(out.str(), "\rFortschritt: 1.048.576 Bytes / entfernt:           0 (0,0%) /   0,0 MB/s"
                         "\rFortschritt: 3.145.728 Bytes / entfernt:      31.457 (1,0%) /  12,0 MB/s"
                         "\rFortschritt: 4.194.304 Bytes / entfernt:      41.943 (1,0%) /  13,3 MB/s");
}

// A run whose last line is behind the final figures, because a stuffing region ran to
// the end of the data or the source had no chunk end that counted, ends with a line
// that shows them; any other run ends as its last chunk end left it.
struct final_figures_case {
    const char* name;
    std::uint64_t file_size; // 0 when unknown
    std::uint64_t end;
    std::int64_t removed_at_chunk_ends;
    std::int64_t removed_at_the_end;
    std::size_t line_count;
    const char* last_line;
};

class progress_display_final_figures : public progress_display_test,
                                       public ::testing::WithParamInterface<final_figures_case> {
};

TEST_P(progress_display_final_figures, last_line_agrees_with_the_totals)
{
    const final_figures_case& c = GetParam();
    progress.show_first(std::min(chunk, c.end), c.file_size, 0);
    for (std::uint64_t read = chunk; read < c.end + chunk; read += chunk) {
        fake_now += 500;
        progress.update(std::min(read, c.end), c.removed_at_chunk_ends);
    }
    progress.finish(c.end, c.removed_at_the_end);
    const std::string shown = out.str();
    EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\r')), c.line_count) << shown;
    EXPECT_TRUE(shown.ends_with(c.last_line)) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    runs, progress_display_final_figures,
    ::testing::Values(
        final_figures_case{"one_chunk_with_stuffing", 342657, 342657, 28171, 28171, 2,
                           "\rFortschritt: 100% / Bytes entfernt:      28.171 (8,2%) / Leserate:   0,7 MB/s"},
        final_figures_case{"region_open_at_the_end", 3 * chunk, 3 * chunk, 12345, 2345678, 4,
                           "\rFortschritt: 100% / Bytes entfernt:   2.345.678 (74,6%) / Leserate:   2,0 MB/s"},
        final_figures_case{"unknown_size_of_one_chunk_with_stuffing", 0, 5000, 600, 600, 2,
                           "\rFortschritt: 5.000 Bytes / entfernt:         600 (12,0%) /   0,0 MB/s"},
        final_figures_case{"last_line_already_final", 3 * chunk, 3 * chunk, 12345, 12345, 3,
                           "\rFortschritt: 100% / Bytes entfernt:      12.345 (0,4%) / Leserate:   2,0 MB/s"},
        final_figures_case{"one_chunk_without_stuffing", 1000, 1000, 0, 0, 1,
                           "\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"}),
    [](const auto& info) { return std::string(info.param.name); });

// A shorter line leaves no tail of the longer one before it, in a log as on a terminal.
TEST_F(progress_display_test, shorter_line_clears_the_tail_of_the_one_before)
{
    progress.show_first(chunk, 4000 * chunk, 0);
    fake_now = 1000;
    progress.update(1000 * chunk, 0);
    fake_now = 2138;
    progress.update(2000 * chunk, 0);
    fake_now = 3000;
    progress.update(3000 * chunk, 0);
    EXPECT_EQ(out.str(), "\rFortschritt:   0% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt:  25% / Bytes entfernt:           0 (0,0%) / Leserate: 1.000,0 MB/s"
                         "\rFortschritt:  50% / Bytes entfernt:           0 (0,0%) / Leserate: 935,5 MB/s  "
                         "\rFortschritt:  75% / Bytes entfernt:           0 (0,0%) / Leserate: 1.000,0 MB/s");
}

// On a terminal the line stays clear of the last column: whole parts are left out, the
// rate first, then the share, then the bytes removed. Elsewhere it is written in full.
struct console_width_case {
    const char* name;
    std::uint64_t file_size; // 0 when unknown
    int width;
    const char* line;
};

class progress_display_console_width : public progress_display_test,
                                       public ::testing::WithParamInterface<console_width_case> {
};

TEST_P(progress_display_console_width, line_fits_the_terminal)
{
    const console_width_case& c = GetParam();
    fake_width = c.width;
    progress.show_first(chunk, c.file_size, 0);
    out.str("");
    fake_now = 1000;
    progress.update(10000000000ULL, 1234567890);
    // Blanks clear what is left of the first line, as far as the terminal has room.
    const std::string shown = out.str();
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), c.line);
    if (c.width > 0) {
        EXPECT_LT(shown.size() - 1, static_cast<std::size_t>(c.width));
    }
}

INSTANTIATE_TEST_SUITE_P(
    widths, progress_display_console_width,
    ::testing::Values(
        console_width_case{"no_terminal", 20000000000ULL, 0,
                           "\rFortschritt:  50% / Bytes entfernt: 1.234.567.890 (12,3%) / Leserate: 9.536,7 MB/s"},
        console_width_case{"wider_than_the_line", 20000000000ULL, 83,
                           "\rFortschritt:  50% / Bytes entfernt: 1.234.567.890 (12,3%) / Leserate: 9.536,7 MB/s"},
        console_width_case{"as_wide_as_the_line", 20000000000ULL, 82,
                           "\rFortschritt:  50% / Bytes entfernt: 1.234.567.890 (12,3%)"},
        console_width_case{"one_column_more_than_without_rate", 20000000000ULL, 58,
                           "\rFortschritt:  50% / Bytes entfernt: 1.234.567.890 (12,3%)"},
        console_width_case{"as_wide_as_without_rate", 20000000000ULL, 57,
                           "\rFortschritt:  50% / Bytes entfernt: 1.234.567.890"},
        console_width_case{"narrow", 20000000000ULL, 40, "\rFortschritt:  50%"},
        console_width_case{"too_narrow_for_anything", 20000000000ULL, 17, "\r"},
        console_width_case{"unknown_size_no_terminal", 0, 0,
                           "\rFortschritt: 10.000.000.000 Bytes / entfernt: 1.234.567.890 (12,3%) / 9.536,7 MB/s"},
        console_width_case{"unknown_size_80_columns", 0, 80,
                           "\rFortschritt: 10.000.000.000 Bytes / entfernt: 1.234.567.890 (12,3%)"},
        console_width_case{"unknown_size_60_columns", 0, 60,
                           "\rFortschritt: 10.000.000.000 Bytes / entfernt: 1.234.567.890"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel
