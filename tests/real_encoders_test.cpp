// Streams from real encoders, cleaned and checked with independent decoders and a
// multiplexer: the pictures must stay exactly the same.

#include "support/installed_tools.h"
#include "support/recording_listener.h"
#include "support/reference_detector.h"
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

// Each shape is encoded to raw.m2v, passed through the stuffing injector to source.m2v and cleaned
// to target.m2v; the test then compares target with source. Two decoders, a detector, a second
// cleaning and a multiplexer judge the result. The steps hand data on through fixed file names in
// the fixture's scratch folder, so each needs the one before it to have succeeded. SetUp fills the
// map of tool paths that run() looks up, and the shapes table supplies the options for encoder,
// injector and multiplexer.
struct stream_shape {
    const char* name;
    const char* source;                // lavfi test source
    const char* seconds;
    std::vector<std::string> encoding; // ffmpeg options; empty: mjpegtools' mpeg2enc for DVD
    const char* inject_kind;           // stuffing put in front of these start codes afterwards
    int inject_count;
    std::vector<std::string> mplex;    // multiplexer format: DVD where the rate allows it
};

// GoogleTest prints the parameter with this in its messages; without it, it would fall back to
// dumping the object's bytes. It has to stay in the namespace of stream_shape to be found.
std::ostream& operator<<(std::ostream& out, const stream_shape& shape) { return out << shape.name; }

std::vector<std::string> cbr(const char* rate, const char* buffer = "1835k")
{
    // With target, minimum and maximum rate equal, the encoder cannot drop below the rate on easy
    // pictures and has to pad them. cbr("8M") gives 8M three times and a buffer of 1835k.
    return {"-b:v", rate, "-minrate", rate, "-maxrate", rate, "-bufsize", buffer};
}

// The first list is taken by value, so shared constants such as mpeg2 stay unchanged. Order is
// kept, which matters to ffmpeg: options apply to the file named after them.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const char* const moving_pal = "testsrc2=size=720x576:rate=25";
const char* const still_pal = "color=c=0x336699:size=720x576:rate=25";
// These lists are built at run time, in order of definition within this file, so they must stay
// above the shapes table that copies them.
const std::vector<std::string> mpeg2{"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "mpeg2video"};
const std::vector<std::string> dvd{"-f", "8"};
const std::vector<std::string> generic_mpeg2{"-f", "3"};

// A count of 0 asks for no extra stuffing, so such a row tests what the encoder itself wrote. Rows
// with a count mostly start from streams not forced to a constant rate.
const stream_shape shapes[] = {
    {"pal_progressive_cbr", moving_pal, "2", join(mpeg2, cbr("8M")), "slice", 0, dvd},
    {"pal_interlaced_cbr", moving_pal, "2",
     join(join(mpeg2, cbr("8M")), {"-flags", "+ilme+ildct", "-top", "1", "-alternate_scan", "1"}), "slice", 0, dvd},
    {"hd_1080_cbr", "testsrc2=size=1920x1080:rate=25", "1", join(mpeg2, cbr("30M", "9781k")), "slice", 0, generic_mpeg2},
    {"chroma_422_cbr", moving_pal, "2", join(join(mpeg2, cbr("20M", "9781k")), {"-pix_fmt", "yuv422p"}), "slice", 0,
     generic_mpeg2},
    {"no_b_pictures_cbr", moving_pal, "2",
     join({"-c:v", "mpeg2video", "-g", "12", "-bf", "0", "-f", "mpeg2video"}, cbr("8M")), "slice", 0, dvd},
    {"still_picture_cbr", still_pal, "2", join(mpeg2, cbr("8M")), "slice", 0, dvd},
    {"moving_vbr", moving_pal, "2", join(mpeg2, {"-q:v", "3"}), "slice", 0, dvd},
    {"mpeg1_cbr", "testsrc=size=352x288:rate=25", "2",
     join({"-c:v", "mpeg1video", "-g", "12", "-bf", "2", "-f", "mpeg1video"}, cbr("1500k", "327k")), "slice", 0,
     {"-f", "0", "-r", "2500"}},
    {"mpeg2enc_dvd", moving_pal, "2", {}, "slice", 0, dvd},
    {"injected_before_slices", moving_pal, "2", join(mpeg2, {"-q:v", "3"}), "slice", 37, dvd},
    {"injected_before_pictures", moving_pal, "2", {}, "picture", 500, dvd},
    {"injected_before_gops", moving_pal, "2", {}, "gop", 1000, dvd},
    {"injected_before_extensions", moving_pal, "2", join(mpeg2, {"-q:v", "3"}), "extension", 60, dvd},
    {"injected_before_sequence_headers", moving_pal, "2", {}, "sequence", 4000, dvd},
    {"injected_before_sequence_end", moving_pal, "2", {}, "sequence_end", 9, dvd},
};

class real_encoders : public ::testing::TestWithParam<stream_shape> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "mpeg2dec", "mpeg2enc", "mplex"}) {
            tools[tool] = find_tool(tool);
            if (tools[tool].empty()) {
                const std::string message = std::string(tool) + " is not installed (apt-get install ffmpeg mpeg2dec "
                                                                "mjpegtools); these checks need it";
                // On a build server that sets CI, to whatever value, a missing tool fails the
                // test, so that the checks cannot drop out unnoticed. Elsewhere the test is
                // skipped.
                if (std::getenv("CI") != nullptr) {
                    FAIL() << message;
                }
                GTEST_SKIP() << message;
            }
        }
    }

    program_result run(const std::string& tool, std::vector<std::string> arguments)
    {
        // The program's own name goes in front as its argument zero, so callers pass just the real
        // arguments.
        arguments.insert(arguments.begin(), tool);
        // Names outside the map, such as /bin/sh or the vindrel binary, are run as given. The
        // count comes first because indexing the map with an unknown name would add an empty path.
        return run_program(tools.count(tool) ? tools[tool] : tool, arguments, {scratch.folder().string()});
    }

    // Encodes the shape into raw.m2v, on one thread: the encoder writes other bytes with
    // more threads, and the streams are then the same on every machine.
    void encode(const stream_shape& shape)
    {
        const std::vector<std::string> input{"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                             shape.source, "-t", shape.seconds};
        if (!shape.encoding.empty()) {
            const program_result encoded = run("ffmpeg", join(join(input, shape.encoding), {"-threads", "1", "raw.m2v"}));
            ASSERT_EQ(encoded.exit_status, 0) << encoded.error_output;
            return;
        }
        const program_result frames = run("ffmpeg", join(input, {"-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "in.y4m"}));
        ASSERT_EQ(frames.exit_status, 0) << frames.error_output;
        // The shell is there for the input redirection. The first argument after the command text
        // becomes $0, so the path of mpeg2enc needs no quoting of its own.
        const program_result encoded = run("/bin/sh", {"-c", "exec \"$0\" -f 8 -o raw.m2v < in.y4m", tools["mpeg2enc"]});
        ASSERT_EQ(encoded.exit_status, 0) << encoded.error_output;
    }

    // Decoded pictures, one checksum line each, from ffmpeg and from libmpeg2.
    std::string ffmpeg_frames(const std::string& file)
    {
        const program_result result = run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-i", file, "-f",
                                                     "framemd5", "-"});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        // The lines starting with # describe the run rather than the pictures and would disturb
        // the comparison.
        return std::regex_replace(result.output, std::regex("#[^\n]*\n"), "");
    }
    std::string libmpeg2_frames(const std::string& file)
    {
        const program_result result = run("mpeg2dec", {"-o", "md5", file});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        return result.output;
    }

    // Cleans `source` into `target`; returns the removed bytes the report shows.
    std::uint64_t clean(const std::string& source, const std::string& target)
    {
        const program_result result = run(VINDREL_BINARY, {source, target});
        EXPECT_EQ(result.exit_status, 0) << result.output;
        std::smatch sizes;
        // The matches point into this string, so it must outlive them.
        const std::string report = report_part(result.output);
        if (!std::regex_search(report, sizes, std::regex("Dateigroesse: ([0-9.]+) Bytes => ([0-9.]+) Bytes"))) {
            ADD_FAILURE() << "no summary line in: " << result.output;
            return 0;
        }
        const auto number = [](std::string text) {
            // The report groups digits with dots, and stoull stops at the first one: 1.048.576
            // would be read as 1 instead of 1048576.
            std::erase(text, '.');
            return std::stoull(text);
        };
        // The size in the report must also be the size on disk, or the difference returned below
        // would prove nothing.
        EXPECT_EQ(fs::file_size(scratch.path(target)), number(sizes[2]));
        return number(sizes[1]) - number(sizes[2]);
    }

    std::map<std::string, std::string> tools;
    scratch_directory scratch;
};

TEST_P(real_encoders, cleaned_stream_decodes_to_the_same_pictures)
{
    const stream_shape& shape = GetParam();
    // An ASSERT inside encode() leaves only that function; this wrapper makes its failure end the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(encode(shape));

    // The injector also counts, by its own simple model, what a cleaner must remove.
    const program_result injected =
        run(INJECT_STUFFING_BINARY, {"raw.m2v", "source.m2v", shape.inject_kind, std::to_string(shape.inject_count)});
    ASSERT_EQ(injected.exit_status, 0) << injected.error_output;
    std::smatch removable;
    ASSERT_TRUE(std::regex_search(injected.output, removable, std::regex("removable: ([0-9]+)")));
    if (shape.inject_count > 0) {
        // If the stream had no start code of the wanted kind, the case would pass without testing
        // its injection.
        EXPECT_EQ(injected.output.find("inserted: 0\n"), std::string::npos) << "nothing to inject into";
    }

    // 2. Exactly the stuffing after slice data goes, as the report says.
    const std::uint64_t removed = clean("source.m2v", "target.m2v");
    EXPECT_EQ(removed, std::stoull(removable[1]));
    const std::uint64_t source_size = fs::file_size(scratch.path("source.m2v"));
    RecordProperty("source_bytes", std::to_string(source_size));
    RecordProperty("removed_bytes", std::to_string(removed));
    std::printf("%-34s %10llu bytes, %5.1f %% stuffing removed\n", shape.name,
                static_cast<unsigned long long>(source_size), 100.0 * static_cast<double>(removed) / source_size);

    // 1. Both decoders see the same pictures.
    const std::string frames = ffmpeg_frames("source.m2v");
    // Two empty outputs would compare as equal, so there must be pictures first.
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(ffmpeg_frames("target.m2v"), frames);
    EXPECT_EQ(libmpeg2_frames("target.m2v"), libmpeg2_frames("source.m2v"));

    // 3. Nothing is left to remove: no zero run in slice data is longer than three bytes.
    const std::vector<std::uint8_t> target = read_file(scratch.path("target.m2v"));
    for (const std::string& event : detector_events<reference_detector>(target, target.size())) {
        EXPECT_EQ(event, "picture");
    }
    // Cleaning again must change nothing. The byte comparison below is needed too, since an
    // unchanged size alone would not show altered contents.
    EXPECT_EQ(clean("target.m2v", "again.m2v"), 0u);
    EXPECT_EQ(read_file(scratch.path("again.m2v")), target);

    // 4. The multiplexer takes the cleaned stream.
    const program_result muxed = run("mplex", join(shape.mplex, {"-o", "muxed.mpg", "target.m2v"}));
    EXPECT_EQ(muxed.exit_status, 0) << muxed.error_output;
    EXPECT_GT(fs::file_size(scratch.path("muxed.mpg")), 0u);
}

// The shape's name becomes part of the test name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(shapes, real_encoders, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
