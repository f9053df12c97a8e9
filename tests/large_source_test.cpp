#include "support/hex_bytes.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vindrel::testing {
namespace {

// A sparse file of 4.5 GiB: a sequence header, a slice start code, then zero bytes to
// the end. The one stuffing region is longer than any 32-bit count, and so are the
// file size and the removed total.
TEST(large_source, counts_beyond_32_bits_are_exact)
{
    scratch_directory scratch;
    const std::uint64_t size = 4831838208;
    write_file(scratch.path("in.m2v"), hex_bytes("00 00 01 B3 47*8 00 00 01 01 47"));
    std::filesystem::resize_file(scratch.path("in.m2v"), size);

    const program_result result = run_vindrel({"-v", "in.m2v", "out.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0);
    const std::string report = report_part(result.output);
    EXPECT_TRUE(report.starts_with("Dateigroesse: 4.831.838.208 Bytes => 20 Bytes / Dauer: ")) << report;
    EXPECT_NE(report.find("\n 0x01     1-  16 4.831.838.188 4.831.838.188 4.831.838.188            1\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(read_file(scratch.path("out.m2v")), hex_bytes("00 00 01 B3 47*8 00 00 01 01 47 00 00 00"));
}

} // namespace
} // namespace vindrel::testing
