// A recording that a cutting tool has cut at a byte, not at a packet, begins in the
// middle of a packet. It is still a recording: the bytes of the packet cut off stay in
// front as they are, and everything from the first whole packet on is cleaned.

#include "support/installed_tools.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vindrel::testing {
namespace {

constexpr std::size_t packet_size = 188;

TEST(recording_cut_inside_a_packet, keeps_the_cut_bytes_and_cleans_from_the_first_whole_packet)
{
    const std::string ffmpeg = find_tool("ffmpeg");
    if (ffmpeg.empty()) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "ffmpeg is not installed";
        }
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    scratch_directory scratch;
    // Constant-bitrate MPEG-2 video, which the encoder pads with stuffing; one thread, so
    // that the bytes are the same on every machine.
    const program_result recorded = run_program(
        ffmpeg,
        {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25",
         "-t", "2", "-threads", "1", "-c:v", "mpeg2video", "-g", "12", "-b:v", "3M", "-minrate", "3M", "-maxrate",
         "3M", "-bufsize", "1835k", "-f", "mpegts", "ganz.ts"},
        {scratch.folder().string()});
    ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;
    const std::vector<std::uint8_t> whole = read_file(scratch.path("ganz.ts"));
    ASSERT_GT(whole.size(), 400 * packet_size);

    for (const std::size_t cut_in_packet : {1u, 101u, 187u}) {
        SCOPED_TRACE("cut " + std::to_string(cut_in_packet) + " bytes into a packet");
        const std::size_t cut = 200 * packet_size + cut_in_packet;
        const std::size_t first_whole_packet = 201 * packet_size;
        const auto begin = whole.begin();
        write_file(scratch.path("aufnahme.ts"), {begin + static_cast<std::ptrdiff_t>(cut), whole.end()});
        write_file(scratch.path("rest.ts"), {begin + static_cast<std::ptrdiff_t>(first_whole_packet), whole.end()});

        // The default target's name shows that the cut stream is known for a recording.
        const program_result cleaned = run_vindrel({"aufnahme.ts"}, scratch.folder().string());
        ASSERT_EQ(cleaned.exit_status, 0) << cleaned.output;
        const program_result rest = run_vindrel({"rest.ts"}, scratch.folder().string());
        ASSERT_EQ(rest.exit_status, 0) << rest.output;

        std::vector<std::uint8_t> expected(begin + static_cast<std::ptrdiff_t>(cut),
                                           begin + static_cast<std::ptrdiff_t>(first_whole_packet));
        const std::vector<std::uint8_t> cleaned_rest = read_file(scratch.path("rest.CLEANED.ts"));
        EXPECT_LT(cleaned_rest.size(), whole.size() - first_whole_packet) << "the recording has stuffing to remove";
        expected.insert(expected.end(), cleaned_rest.begin(), cleaned_rest.end());
        EXPECT_TRUE(read_file(scratch.path("aufnahme.CLEANED.ts")) == expected);
    }
}

} // namespace
} // namespace vindrel::testing
