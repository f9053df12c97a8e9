#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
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
    EXPECT_TRUE(std::regex_search(result.output, progress)) << result.output;
}

} // namespace
} // namespace vindrel::testing
