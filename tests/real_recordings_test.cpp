// Recordings as receivers write them, made with ffmpeg's encoders and transport stream
// multiplexer and then cut, broken and damaged as reception breaks them. vindrel cleans
// each with one command; the target is checked packet by packet against its source,
// and two decoders must see the same pictures in both, ffmpeg the same sound packets.

#include "support/installed_tools.h"
#include "support/recording_cleaning.h"
#include "support/transport_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

using packets = std::vector<std::vector<std::uint8_t>>;

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::uint16_t pid_of(const std::vector<std::uint8_t>& packet)
{
    return static_cast<std::uint16_t>(((packet[1] & 0x1Fu) << 8) | packet[2]);
}
bool starts_unit(const std::vector<std::uint8_t>& packet) { return (packet[1] & 0x40) != 0; }

// Where the n-th packet of a PID that matches stands, counted from the packet `from`.
std::size_t find_packet(const packets& stream, std::size_t from, std::uint16_t pid, bool unit_start, int n = 0)
{
    for (std::size_t i = from; i < stream.size(); ++i) {
        if (pid_of(stream[i]) == pid && starts_unit(stream[i]) == unit_start && n-- == 0) {
            return i;
        }
    }
    throw std::runtime_error("no such packet");
}

void erase_packets(packets& stream, std::size_t at, std::size_t count)
{
    const auto first = stream.begin() + static_cast<std::ptrdiff_t>(at);
    stream.erase(first, first + static_cast<std::ptrdiff_t>(count));
}

// A recording cut at both ends: it begins in the middle of a picture, after the tables,
// so that the next PAT and PMT are a tenth of a second away, and it stops in the middle
// of a PES.
void cut_at_both_ends(packets& stream)
{
    const std::size_t tables = find_packet(stream, stream.size() / 3, 0x1000, true);
    const std::size_t start = find_packet(stream, tables, 0x100, false, 3);
    const std::size_t end = find_packet(stream, stream.size() * 3 / 4, 0x100, false, 5);
    stream = packets(stream.begin() + static_cast<std::ptrdiff_t>(start),
                     stream.begin() + static_cast<std::ptrdiff_t>(end));
}

// Packets lost in reception: video packets in the middle of a picture and in its
// stuffing, the first packet of a PES, and a sound packet.
void lose_packets(packets& stream)
{
    erase_packets(stream, find_packet(stream, stream.size() / 5, 0x100, false, 10), 3);
    erase_packets(stream, find_packet(stream, stream.size() * 2 / 5, 0x100, true), 1);
    const std::size_t next_picture = find_packet(stream, stream.size() * 3 / 5, 0x100, true);
    erase_packets(stream, find_packet(stream, next_picture, 0x100, false, 60), 2);
    erase_packets(stream, find_packet(stream, stream.size() * 4 / 5, 0x101, false), 1);
}

// Reception errors: a video packet and a sound packet whose payload is garbage, marked
// by the transport error bit.
void damage_packets(packets& stream)
{
    std::mt19937 random(21);
    for (const std::uint16_t pid : {0x100, 0x101}) {
        std::vector<std::uint8_t>& packet = stream[find_packet(stream, stream.size() / 2, pid, false, 4)];
        packet[1] |= 0x80;
        const std::size_t payload = (packet[3] & 0x20) ? 5 + packet[4] : 4;
        for (std::size_t i = payload; i < packet.size(); ++i) {
            packet[i] = static_cast<std::uint8_t>(random());
        }
    }
}

const std::vector<std::string> sound_input{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};
const std::vector<std::string> video_input{"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25"};
// Constant-bitrate MPEG-2 video, which the encoder pads with stuffing. One encoder
// thread: with more, ffmpeg writes other bytes, and the recordings differ from one
// machine to the next.
const std::vector<std::string> stuffed_mpeg2{"-c:v",     "mpeg2video", "-g",       "12",      "-bf",
                                             "2",        "-b:v",       "3M",       "-minrate", "3M",
                                             "-maxrate", "3M",         "-bufsize", "1835k",   "-threads",
                                             "1"};
// One programme with an MP2 and an AC-3 track, padded with null packets to a constant rate.
const std::vector<std::string> broadcast = video_input + sound_input +
                                           std::vector<std::string>{"-t", "2", "-map", "0:v", "-map", "1:a", "-map",
                                                                    "1:a"} +
                                           stuffed_mpeg2 +
                                           std::vector<std::string>{"-c:a:0", "mp2", "-c:a:1", "ac3", "-muxrate", "6M"};

struct recording_shape {
    const char* name;
    std::vector<std::string> recording; // ffmpeg options in front of "-f mpegts FILE"
    std::set<std::uint16_t> video;
    std::function<void(packets&)> damage; // what reception did to it; empty: nothing
};

std::ostream& operator<<(std::ostream& out, const recording_shape& shape) { return out << shape.name; }

const recording_shape shapes[] = {
    {"two_sound_tracks_and_null_packets", broadcast, {0x100}, {}},
    {"bounded_video_pes", broadcast + std::vector<std::string>{"-omit_video_pes_length", "0"}, {0x100}, {}},
    {"two_programmes",
     video_input + std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"} + sound_input +
         std::vector<std::string>{"-t", "2", "-map", "0:v", "-map", "1:v", "-map", "2:a", "-map", "2:a"} +
         stuffed_mpeg2 +
         std::vector<std::string>{"-c:a", "mp2", "-program", "program_num=1:title=eins:st=0:st=2", "-program",
                                  "program_num=2:title=zwei:st=1:st=3", "-muxrate", "10M"},
     {0x100, 0x101},
     {}},
    {"cut_recording", broadcast, {0x100}, cut_at_both_ends},
    {"lost_packets", broadcast, {0x100}, lose_packets},
    {"damaged_packets", broadcast, {0x100}, damage_packets},
};

class real_recordings : public ::testing::TestWithParam<recording_shape> {
protected:
    void SetUp() override
    {
        for (const char* tool : {"ffmpeg", "mpeg2dec"}) {
            if (find_tool(tool).empty()) {
                const std::string message = std::string(tool) + " is not installed (apt-get install ffmpeg mpeg2dec)";
                if (std::getenv("CI") != nullptr) {
                    FAIL() << message;
                }
                GTEST_SKIP() << message;
            }
        }
    }

    program_result run(const std::string& tool, const std::vector<std::string>& arguments)
    {
        return run_program(find_tool(tool), std::vector<std::string>{tool} + arguments, {scratch.folder().string()});
    }

    void record(const recording_shape& shape)
    {
        const program_result recorded =
            run("ffmpeg", std::vector<std::string>{"-hide_banner", "-loglevel", "error", "-y"} + shape.recording +
                              std::vector<std::string>{"-f", "mpegts", "aufnahme.ts"});
        ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;
        if (shape.damage) {
            const std::vector<std::uint8_t> bytes = read_file(scratch.path("aufnahme.ts"));
            write_file(scratch.path("unversehrt.ts"), bytes);
            packets stream;
            for (std::size_t at = 0; at < bytes.size(); at += transport_packet_size) {
                stream.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + transport_packet_size));
            }
            shape.damage(stream);
            std::vector<std::uint8_t> damaged;
            for (const auto& packet : stream) {
                damaged.insert(damaged.end(), packet.begin(), packet.end());
            }
            write_file(scratch.path("aufnahme.ts"), damaged);
        }
    }

    // ffmpeg's checksum lines of a stream's packets (decoded, or as they are), with
    // their times; only the header comment is left out.
    std::string checksums(const std::string& file, const std::string& stream, bool decode)
    {
        std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-i", file, "-map", "0:" + stream};
        if (!decode) {
            arguments = arguments + std::vector<std::string>{"-c", "copy"};
        }
        const program_result result = run("ffmpeg", arguments + std::vector<std::string>{"-f", "framemd5", "-"});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        std::string lines;
        for (std::size_t at = 0; at < result.output.size();) {
            const std::size_t end = result.output.find('\n', at);
            const std::string line = result.output.substr(at, end - at);
            if (!line.starts_with("#")) {
                lines += line + "\n";
            }
            at = end == std::string::npos ? result.output.size() : end + 1;
        }
        return lines;
    }

    // The decoded pictures of a video stream by their presentation time, as the file
    // has it; decoded on one thread.
    std::map<std::string, std::string> pictures_by_time(const std::string& file, const std::string& stream)
    {
        const program_result result =
            run("ffmpeg", {"-hide_banner", "-loglevel", "quiet", "-threads", "1", "-copyts", "-i", file, "-map",
                           "0:" + stream, "-f", "framemd5", "-"});
        std::map<std::string, std::string> pictures;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("#")) {
                continue;
            }
            std::vector<std::string> fields;
            std::istringstream columns(line);
            for (std::string field; std::getline(columns, field, ',');) {
                fields.push_back(field);
            }
            if (fields.size() == 6) {
                pictures[fields[2]] = fields[5];
            }
        }
        return pictures;
    }

    std::string libmpeg2_pictures(const std::string& file, std::uint16_t pid)
    {
        const program_result result = run("mpeg2dec", {"-t", std::to_string(pid), "-o", "md5", file});
        EXPECT_EQ(result.exit_status, 0) << result.error_output;
        return result.output;
    }

    scratch_directory scratch;
};

TEST_P(real_recordings, keep_pictures_sound_and_every_other_packet)
{
    const recording_shape& shape = GetParam();
    ASSERT_NO_FATAL_FAILURE(record(shape));
    clean_and_check_recording(scratch, "aufnahme", shape.video);
    ASSERT_TRUE(fs::exists(scratch.path("aufnahme.CLEANED.ts")));

    int index = 0;
    for (const std::uint16_t pid : shape.video) {
        SCOPED_TRACE("video PID " + std::to_string(pid));
        const std::string stream = "v:" + std::to_string(index++);
        if (shape.damage) {
            // How a decoder conceals a damaged picture depends on the bytes around the
            // damage, which the cleaning changes; the cleaned video itself was checked
            // byte for byte above. Every picture that the damage left as it was must
            // decode as before.
            const auto intact = pictures_by_time("unversehrt.ts", stream);
            const auto damaged = pictures_by_time("aufnahme.ts", stream);
            const auto cleaned = pictures_by_time("aufnahme.CLEANED.ts", stream);
            int untouched = 0;
            for (const auto& [time, picture] : damaged) {
                const auto before = intact.find(time);
                if (before != intact.end() && before->second == picture) {
                    ++untouched;
                    const auto after = cleaned.find(time);
                    EXPECT_TRUE(after != cleaned.end() && after->second == picture) << "picture at " << time;
                }
            }
            EXPECT_GT(untouched, 10);
            continue;
        }
        const std::string pictures = checksums("aufnahme.ts", stream, true);
        EXPECT_GT(std::count(pictures.begin(), pictures.end(), '\n'), 10);
        EXPECT_EQ(checksums("aufnahme.CLEANED.ts", stream, true), pictures);
        const std::string libmpeg2 = libmpeg2_pictures("aufnahme.ts", pid);
        EXPECT_FALSE(libmpeg2.empty());
        EXPECT_EQ(libmpeg2_pictures("aufnahme.CLEANED.ts", pid), libmpeg2);
    }
    const std::string sound = checksums("aufnahme.ts", "a", false);
    EXPECT_FALSE(sound.empty());
    EXPECT_EQ(checksums("aufnahme.CLEANED.ts", "a", false), sound);
}

INSTANTIATE_TEST_SUITE_P(shapes, real_recordings, ::testing::ValuesIn(shapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording without MPEG-1 or MPEG-2 video, such as an HD broadcast in H.264, is
// refused: there is nothing to clean in it.
TEST(recording_without_mpeg2_video, is_refused_and_nothing_is_written)
{
    if (find_tool("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    scratch_directory scratch;
    const program_result recorded = run_program(
        find_tool("ffmpeg"),
        std::vector<std::string>{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=size=320x240:rate=25"} +
            sound_input +
            std::vector<std::string>{"-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "mp2", "-f",
                                     "mpegts", "aufnahme.ts"},
        {scratch.folder().string()});
    ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;

    for (const std::vector<std::string>& command : {std::vector<std::string>{"aufnahme.ts"},
                                                    std::vector<std::string>{"-a", "aufnahme.ts"}}) {
        const program_result result = run_vindrel(command, scratch.folder().string());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_NE(result.output.find("\nFehler: "), std::string::npos) << result.output;
        EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"aufnahme.ts"});
    }
}

} // namespace
} // namespace vindrel::testing
