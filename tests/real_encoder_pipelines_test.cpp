// vindrel between real tools in a shell pipeline: ffmpeg demuxes a recording into
// vindrel's standard input, and decodes what vindrel writes to its standard output.
// Either way the result must be that of the same stream as a file.

#include "support/installed_tools.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace vindrel::testing {
namespace {

class real_encoder_pipelines : public ::testing::Test {
protected:
    void SetUp() override
    {
        ffmpeg = find_tool("ffmpeg");
        if (ffmpeg.empty()) {
            const std::string message = "ffmpeg is not installed (apt-get install ffmpeg); these checks need it";
            if (std::getenv("CI") != nullptr) {
                FAIL() << message;
            }
            GTEST_SKIP() << message;
        }
        // A constant-bitrate recording in a transport stream, as a broadcast arrives,
        // long enough for several chunks, and its video demuxed into a file. One encoder
        // thread, so that the bytes are the same on every machine.
        const program_result recorded = run(ffmpeg, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                                     "-i", "testsrc2=size=720x576:rate=25", "-t", "4", "-c:v",
                                                     "mpeg2video", "-b:v", "8M", "-minrate", "8M", "-maxrate", "8M",
                                                     "-bufsize", "1835k", "-threads", "1", "-f", "mpegts", "rec.ts"});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;
        const program_result demuxed = run(ffmpeg, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", "rec.ts",
                                                    "-map", "0:v:0", "-c", "copy", "-f", "mpeg2video", "demuxed.m2v"});
        ASSERT_EQ(demuxed.exit_status, 0) << demuxed.error_output;
        ASSERT_GT(std::filesystem::file_size(scratch.path("demuxed.m2v")), 2u * 1048576u);
    }

    program_result run(const std::string& program, const std::vector<std::string>& arguments)
    {
        return run_program(program, arguments, {scratch.folder().string()});
    }
    // Runs a pipeline in the shell, with vindrel as "$0" and ffmpeg as "$1".
    program_result pipeline(const std::string& command)
    {
        return run("/bin/sh", {"sh", "-c", command, VINDREL_BINARY, ffmpeg});
    }
    // Decoded pictures, one checksum line each, without the comment lines that name the
    // ffmpeg version and its input.
    static std::string frames(const program_result& decoded)
    {
        return std::regex_replace(decoded.output, std::regex("#[^\n]*\n"), "");
    }

    std::string ffmpeg;
    scratch_directory scratch;
};

TEST_F(real_encoder_pipelines, demuxed_into_standard_input_gives_the_target_of_the_demuxed_file)
{
    const program_result from_file = run(VINDREL_BINARY, {"vindrel", "demuxed.m2v", "file.m2v"});
    ASSERT_EQ(from_file.exit_status, 0) << from_file.output;
    const program_result from_pipe = pipeline("\"$1\" -hide_banner -loglevel error -i rec.ts -map 0:v:0 -c copy "
                                              "-f mpeg2video - | \"$0\" /dev/stdin piped.m2v");

    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.output << from_pipe.error_output;
    EXPECT_EQ(read_file(scratch.path("piped.m2v")), read_file(scratch.path("file.m2v")));
    EXPECT_LT(std::filesystem::file_size(scratch.path("file.m2v")),
              std::filesystem::file_size(scratch.path("demuxed.m2v")))
        << "the recording has stuffing to remove";
    EXPECT_EQ(report_without_duration(from_pipe.output), report_without_duration(from_file.output));
}

TEST_F(real_encoder_pipelines, stream_written_to_standard_output_decodes_to_the_same_pictures)
{
    const program_result from_file =
        run(ffmpeg, {"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", "demuxed.m2v", "-f", "framemd5", "-"});
    ASSERT_EQ(from_file.exit_status, 0) << from_file.error_output;
    const program_result through_pipe = pipeline(
        "\"$0\" demuxed.m2v /dev/stdout | \"$1\" -hide_banner -loglevel error -f mpegvideo -i - -f framemd5 -");

    EXPECT_EQ(through_pipe.exit_status, 0) << through_pipe.error_output;
    // vindrel's console text goes to standard error; its report there means it finished.
    EXPECT_NE(report_part(through_pipe.error_output), "") << through_pipe.error_output;
    EXPECT_FALSE(frames(from_file).empty());
    EXPECT_EQ(frames(through_pipe), frames(from_file));
}

} // namespace
} // namespace vindrel::testing
