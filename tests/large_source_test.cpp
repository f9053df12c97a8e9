#include "support/hex_bytes.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace vindrel::testing {
namespace {

struct large_source_case {
    const char* name;
    std::vector<std::string> arguments;
    bool writes_target;
};

std::ostream& operator<<(std::ostream& out, const large_source_case& c) { return out << c.name; }

class large_source : public ::testing::TestWithParam<large_source_case> {};

// A sparse file of 4.5 GiB: a sequence header, a slice start code, then zero bytes to
// the end. The one stuffing region is longer than any 32-bit count, and so are the
// file size and the removed total. Cleaning and analysing report the same figures.
TEST_P(large_source, counts_beyond_32_bits_are_exact)
{
    const large_source_case& c = GetParam();
    scratch_directory scratch;
    const std::uint64_t size = 4831838208;
    write_file(scratch.path("in.m2v"), hex_bytes("00 00 01 B3 47*8 00 00 01 01 47"));
    std::filesystem::resize_file(scratch.path("in.m2v"), size);

    const program_result result = run_vindrel(c.arguments, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0);
    const std::string report = std::regex_replace(report_part(result.output), std::regex("Dauer: [0-9.]+,[0-9] s"),
                                                  "Dauer: 9,9 s");
    // The region ends with the stream: the totals row counts it in its bytes and its
    // share, and so does a last progress line.
    EXPECT_EQ(report, "Dateigroesse: 4.831.838.208 Bytes => 20 Bytes / Dauer: 9,9 s\n"
                      "\n"
                      "Slice|Bildzeilen|Gesamt Bytes|  Min. Bytes|  Max. Bytes|  # Bereiche\n"
                      " 0x01     1-  16 4.831.838.188 4.831.838.188 4.831.838.188            1\n"
                      "____________________________________________________________________\n"
                      "Gesamt: 100,0% = 4.831.838.188 4.831.838.188 4.831.838.188            1\n"
                      "\n"
                      "Picture:                                 -            -\n");
    EXPECT_NE(result.output.find("\rFortschritt: 100% / Bytes entfernt: 4.831.838.188 (100,0%) / Leserate: "),
              std::string::npos);
    if (c.writes_target) {
        EXPECT_EQ(read_file(scratch.path("out.m2v")), hex_bytes("00 00 01 B3 47*8 00 00 01 01 47 00 00 00"));
    } else {
        EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"in.m2v"});
    }
}

INSTANTIATE_TEST_SUITE_P(runs, large_source,
                         ::testing::Values(large_source_case{"cleaning", {"-v", "in.m2v", "out.m2v"}, true},
                                           large_source_case{"analysis_only", {"-a", "-v", "in.m2v"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
