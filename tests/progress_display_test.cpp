#include "console/console_number_style.h"
#include "remover/progress_display.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vindrel {
namespace {

constexpr std::uint64_t chunk = 1048576;

std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

class progress_display_test : public ::testing::Test {
protected:
    progress_display_test() { set_up_console_number_style(out); }

    std::ostringstream out;
    progress_display progress{out, fake_clock};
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
    EXPECT_EQ(out.str(), "\rFortschritt:  33% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt:  66% / Bytes entfernt:      12.345 (0,6%) / Leserate:   8,0 MB/s"
                         "\rFortschritt: 100% / Bytes entfernt:   2.345.678 (74,6%) / Leserate:   2,4 MB/s");
    EXPECT_NEAR(progress.removed_percent, 74.57, 0.01);
}

TEST_F(progress_display_test, source_of_one_chunk_shows_one_line_and_no_share)
{
    progress.show_first(1000, 1000, 0);
    progress.update(1000, 600);
    EXPECT_EQ(out.str(), "\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s");
    EXPECT_EQ(progress.removed_percent, 0.0);
}

TEST_F(progress_display_test, one_byte_more_than_a_chunk_shows_99_then_100)
{
    fake_now = 0;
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
    fake_now = 0;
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

TEST_F(progress_display_test, wide_numbers_are_written_in_full)
{
    fake_now = 0;
    progress.show_first(chunk, 20000000000ULL, 0);
    fake_now = 1;
    progress.update(10000000000ULL, 1234567890);
    EXPECT_TRUE(out.str().ends_with("\rFortschritt:  50% / Bytes entfernt: 1.234.567.890 (12,3%) / Leserate: "
                                    "9.536.743,2 MB/s"));
}

TEST_F(progress_display_test, source_that_grows_beyond_its_size_stays_at_100)
{
    fake_now = 0;
    progress.show_first(chunk, 2 * chunk, 0);
    fake_now = 1000;
    progress.update(2 * chunk, 0);
    progress.update(3 * chunk, 0);
    progress.update(4 * chunk, 0);
    EXPECT_EQ(out.str(), "\rFortschritt:  50% / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt: 100% / Bytes entfernt:           0 (0,0%) / Leserate:   2,0 MB/s");
}

// A pipe: the line shows the bytes read, at most every quarter second, and its last
// state once the data has ended.
TEST_F(progress_display_test, unknown_size_shows_bytes_read_at_a_steady_pace)
{
    fake_now = 0;
    progress.show_first(chunk, 0, 0);
    progress.update(chunk, 0); // end of the first chunk: nothing new
    fake_now = 100;
    progress.update(2 * chunk, 1000); // too soon for a line
    fake_now = 250;
    progress.update(3 * chunk, 31457); // a quarter second after the first line
    fake_now = 300;
    progress.update(4 * chunk, 41943);
    progress.finish();
    EXPECT_EQ(out.str(), "\rFortschritt: 1.048.576 Bytes / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s"
                         "\rFortschritt: 3.145.728 Bytes / Bytes entfernt:      31.457 (1,0%) / Leserate:  12,0 MB/s"
                         "\rFortschritt: 4.194.304 Bytes / Bytes entfernt:      41.943 (1,0%) / Leserate:  13,3 MB/s");
    EXPECT_NEAR(progress.removed_percent, 1.0, 0.001);
}

TEST_F(progress_display_test, unknown_size_of_one_chunk_shows_one_line_and_no_share)
{
    progress.show_first(5000, 0, 0);
    progress.update(5000, 600);
    progress.finish();
    EXPECT_EQ(out.str(), "\rFortschritt: 5.000 Bytes / Bytes entfernt:           0 (0,0%) / Leserate:   0,0 MB/s");
    EXPECT_EQ(progress.removed_percent, 0.0);
}

} // namespace
} // namespace vindrel
