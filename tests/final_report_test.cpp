/*
 * Compares the text of the final report with literal expectations, including German digit
 * grouping, decimal commas and column widths. A test fills the statistics, adjusts the figures
 * where the defaults do not fit, and calls report(), which writes to a string stream and returns
 * its text. The stream keeps what earlier calls wrote, so a test that reports repeatedly has to
 * empty it in between.
 */
#include "console/console_number_style.h"
#include "remover/final_report.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vindrel {
namespace {

class final_report_test : public ::testing::Test {
protected:
    final_report_test() { set_up_console_number_style(out); }

    std::string report(bool verbose)
    {
        figures.verbose = verbose;
        // An elementary stream's target is the source without its stuffing.
        if (figures.transport == nullptr) {
            // Worked out only now, after the test has recorded its regions: 2,400,000 - 44,000
            // gives 2,356,000. With transport figures the test must set target_size itself.
            figures.target_size = figures.file_size - static_cast<std::uint64_t>(statistics.removed_bytes());
        }
        write_final_report(out, figures, statistics);
        return out.str();
    }

    std::ostringstream out;
    // The 2468 is a duration in milliseconds, shown rounded as "2,5 s".
    report_figures figures{2400000, 2468, false};
    removal_statistics statistics;
};

TEST_F(final_report_test, without_verbose_only_the_summary_line)
{
    statistics.record_region(44000, 1);
    EXPECT_EQ(report(false), "\nDateigroesse: 2.400.000 Bytes => 2.356.000 Bytes / Dauer: 2,5 s\n");
}

TEST_F(final_report_test, verbose_with_nothing_removed_has_no_table)
{
    // Two pictures without stuffing give zeros; dashes appear only when no picture was closed.
    statistics.close_picture();
    statistics.close_picture();
    EXPECT_EQ(report(true), "\nDateigroesse: 2.400.000 Bytes => 2.400.000 Bytes / Dauer: 2,5 s\n"
                            "\n"
                            "Picture:                                 0            0\n");
}

TEST_F(final_report_test, stream_without_pictures_shows_dashes)
{
    EXPECT_TRUE(report(true).ends_with("\nPicture:                                 -            -\n"));
}

TEST_F(final_report_test, rows_of_codes_1_and_175_and_gaps)
{
    statistics.record_region(5, 1);
    statistics.record_region(6, 3);
    statistics.record_region(7, 4);
    statistics.record_region(8, 0x3F);
    statistics.record_region(1000000000, 0xAF);
    // Too large for 32 bits; the regions' 1,000,000,026 bytes are 20,0% of it.
    figures.file_size = 5000000000;
    const std::string expected = "\nDateigroesse: 5.000.000.000 Bytes => 3.999.999.974 Bytes / Dauer: 2,5 s\n"
                                 "\n"
                                 "Slice|Bildzeilen|Gesamt Bytes|  Min. Bytes|  Max. Bytes|  # Bereiche\n"
                                 " 0x01     1-  16            5            5            5            1\n"
                                 "\n"
                                 " 0x03    33-  48            6            6            6            1\n"
                                 " 0x04    49-  64            7            7            7            1\n"
                                 "\n"
                                 " 0x3F   993-1008            8            8            8            1\n"
                                 "\n"
                                 " 0xAF  2785-2800 1.000.000.000 1.000.000.000 1.000.000.000            1\n"
                                 "____________________________________________________________________\n"
                                 "Gesamt:  20,0% = 1.000.000.026            5 1.000.000.000            5\n"
                                 "\n"
                                 "Picture:                                 -            -\n";
    EXPECT_EQ(report(true), expected);
}

TEST_F(final_report_test, first_row_above_code_1_follows_an_empty_line)
{
    statistics.record_region(9, 2);
    EXPECT_NE(report(true).find("# Bereiche\n\n 0x02    17-  32"), std::string::npos);
}

// For a transport stream the summary shows the two files' sizes, and the last line
// gives what lies between them besides the table's total.
TEST_F(final_report_test, transport_stream_line_adds_up_to_the_two_sizes)
{
    statistics.record_region(1000, 1);
    statistics.close_picture();
    transport::transport_figures transport{10, {0x100, 0x1FF}};
    figures.transport = &transport;
    figures.file_size = 188000;
    // 1000 bytes of stuffing and ten null packets of 188 bytes leave 120 bytes for the
    // repacketing.
    figures.target_size = 188000 - 1000 - 1880 - 120;
    EXPECT_TRUE(report(true).ends_with("Transportstrom: 10 Nullpakete (1.880 Bytes) ausgelassen, Neupaketierung "
                                       "120 Bytes weniger, Video-PIDs 0x0100, 0x01FF bereinigt\n"));
    // Here the target is 188 bytes larger than those removals explain, so the difference is
    // reported as "mehr".
    figures.target_size = 188000 - 1000 - 1880 + 188;
    // The figures hold a pointer to this object, so the change reaches the next report.
    transport.video_pids = {0x100};
    out.str("");
    EXPECT_TRUE(report(true).ends_with("Neupaketierung 188 Bytes mehr, Video-PID 0x0100 bereinigt\n"));
    // Needed for starts_with, which would otherwise see the previous report.
    out.str("");
    EXPECT_TRUE(report(false).starts_with("\nDateigroesse: 188.000 Bytes => 185.308 Bytes"));
}

} // namespace
} // namespace vindrel
