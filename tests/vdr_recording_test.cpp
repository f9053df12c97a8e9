// A recording in the layout of the vdr recorder (a PAT and a PMT packet right in front
// of every I-frame, where its index and its cuts point), encoded by ffmpeg and cleaned
// by vindrel: the layout survives, and vdr's own cutter, run on the source and on the
// cleaned copy with the same marks, gives cuts that decode to the same pictures.

#include "support/installed_tools.h"
#include "support/multiplex_model.h"
#include "support/run_program.h"
#include "support/scratch_directory.h"
#include "support/transport_rules.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

using bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t video_pid = 0x100;
// Where ffmpeg's multiplexer puts its tables: PAT, PMT, SDT.
constexpr std::uint16_t pmt_pid = 0x1000;
constexpr std::uint16_t sdt_pid = 0x11;

std::uint16_t pid_of(const std::uint8_t* packet)
{
    return static_cast<std::uint16_t>(((packet[1] & 0x1Fu) << 8) | packet[2]);
}

// The video PES in a packet begins with a sequence header: an I-frame with its GOP.
bool starts_i_frame(const std::uint8_t* packet)
{
    if (pid_of(packet) != video_pid || (packet[1] & 0x40) == 0) {
        return false;
    }
    const std::size_t payload = (packet[3] & 0x20) ? 5 + std::size_t{packet[4]} : 4;
    const std::uint8_t sequence_header[] = {0x00, 0x00, 0x01, 0xB3};
    return std::search(packet + std::min<std::size_t>(payload, 188), packet + 188, std::begin(sequence_header),
                       std::end(sequence_header)) != packet + 188;
}

// ffmpeg's stream rewritten as the recorder writes it: its tables and null packets
// left out, its first PAT and PMT (with counters running on) in front of the first
// video packet of every I-frame.
bytes in_recorder_layout(const bytes& stream)
{
    const std::uint8_t* pat = nullptr;
    const std::uint8_t* pmt = nullptr;
    for (std::size_t at = 0; at + 188 <= stream.size() && (pat == nullptr || pmt == nullptr); at += 188) {
        const std::uint8_t* packet = stream.data() + at;
        pat = pat == nullptr && pid_of(packet) == 0 ? packet : pat;
        pmt = pmt == nullptr && pid_of(packet) == pmt_pid ? packet : pmt;
    }
    bytes result;
    int counter = 0;
    for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
        const std::uint8_t* packet = stream.data() + at;
        const std::uint16_t pid = pid_of(packet);
        if (pid == 0 || pid == pmt_pid || pid == sdt_pid || pid == 0x1FFF) {
            continue;
        }
        if (starts_i_frame(packet)) {
            for (const std::uint8_t* table : {pat, pmt}) {
                result.insert(result.end(), table, table + 188);
                result[result.size() - 188 + 3] = static_cast<std::uint8_t>((table[3] & 0xF0) | (counter & 0x0F));
            }
            ++counter;
        }
        result.insert(result.end(), packet, packet + 188);
    }
    return result;
}

class vdr_recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (find_tool("ffmpeg").empty()) {
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        if (find_tool("vdr").empty()) {
            GTEST_SKIP() << "vdr is not installed (apt-get install vdr)";
        }
    }

    program_result run(const std::string& tool, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all{tool};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_program(find_tool(tool), all, {scratch.folder().string()});
    }

    // A recording folder of the recorder's video directory: the stream as 00001.ts, the
    // frame rate in `info`, cut marks in `marks`, and the index the recorder makes.
    std::string recording(const std::string& title, const bytes& stream)
    {
        const fs::path folder = scratch.folder() / "video" / title / "2026-01-01.12.00.1-0.rec";
        fs::create_directories(folder);
        write_file((folder / "00001.ts").string(), stream);
        std::ofstream(folder / "info") << "F 25\n";
        // Two pieces to keep, each from an I-frame (every twelfth picture) to an I-frame.
        std::ofstream(folder / "marks") << "0:00:00.12 \n0:00:02.10 \n0:00:03.21 \n0:00:05.07 \n";
        const program_result indexed = recorder({"--genindex=" + folder.string()});
        EXPECT_EQ(indexed.exit_status, 0) << indexed.error_output;
        return folder.string();
    }

    program_result recorder(const std::vector<std::string>& arguments)
    {
        fs::create_directories(scratch.folder() / "config");
        fs::create_directories(scratch.folder() / "cache");
        std::vector<std::string> all{"-l",
                                     "0",
                                     "-v",
                                     (scratch.folder() / "video").string(),
                                     "-c",
                                     (scratch.folder() / "config").string(),
                                     "--cachedir=" + (scratch.folder() / "cache").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run("vdr", all);
    }

    // The recorder's cut of a recording (written as "%TITLE" beside it), decoded: one
    // checksum line per picture.
    std::vector<std::string> cut_pictures(const std::string& title)
    {
        const std::string folder = (scratch.folder() / "video" / title / "2026-01-01.12.00.1-0.rec").string();
        const program_result cut = recorder({"--edit=" + folder});
        EXPECT_EQ(cut.exit_status, 0) << cut.error_output;
        const std::string edited =
            (scratch.folder() / "video" / ("%" + title) / "2026-01-01.12.00.1-0.rec" / "00001.ts").string();
        EXPECT_TRUE(fs::exists(edited)) << "the recorder wrote no cut of " << title;
        const program_result decoded = run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-threads", "1", "-i",
                                                      edited, "-map", "0:v", "-f", "framemd5", "-"});
        EXPECT_EQ(decoded.exit_status, 0) << decoded.error_output;
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < decoded.output.size()) {
            const std::size_t end = std::min(decoded.output.find('\n', at), decoded.output.size());
            if (decoded.output[at] != '#') {
                lines.push_back(decoded.output.substr(at, end - at));
            }
            at = end + 1;
        }
        return lines;
    }

    scratch_directory scratch;
};

TEST_F(vdr_recording, is_cut_to_the_same_pictures_after_cleaning)
{
    // Six seconds of constant-rate MPEG-2 video, padded with stuffing, and MP2 sound.
    const program_result recorded =
        run("ffmpeg", {"-hide_banner", "-loglevel", "error",    "-y",
                       "-f",           "lavfi",     "-i",       "testsrc2=size=352x288:rate=25",
                       "-f",           "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000",
                       "-t",           "6",         "-map",     "0:v",
                       "-map",         "1:a",       "-c:v",     "mpeg2video",
                       "-threads",     "1",         "-g",       "12",
                       "-bf",          "2",         "-b:v",     "3M",
                       "-minrate",     "3M",        "-maxrate", "3M",
                       "-bufsize",     "1835k",     "-c:a",     "mp2",
                       "-muxrate",     "6M",        "-f",       "mpegts",
                       "ffmpeg.ts"});
    ASSERT_EQ(recorded.exit_status, 0) << recorded.error_output;
    const bytes source = in_recorder_layout(read_file(scratch.path("ffmpeg.ts")));
    write_file(scratch.path("aufnahme.ts"), source);

    const program_result cleaned = run_vindrel({"aufnahme.ts", "bereinigt.ts"}, scratch.folder().string());
    ASSERT_EQ(cleaned.exit_status, 0) << cleaned.output << cleaned.error_output;
    const bytes target = read_file(scratch.path("bereinigt.ts"));
    ASSERT_LT(target.size(), source.size()) << "no stuffing in the recording";
    const violations moved = tables_stay_in_front(cleaning_case(source, target));
    EXPECT_TRUE(moved.empty()) << ::testing::PrintToString(moved);

    recording("Quelle", source);
    recording("Bereinigt", target);
    const std::vector<std::string> pictures = cut_pictures("Quelle");
    EXPECT_GT(pictures.size(), 50u);
    const std::vector<std::string> cleaned_pictures = cut_pictures("Bereinigt");
    const auto differs =
        std::mismatch(pictures.begin(), pictures.end(), cleaned_pictures.begin(), cleaned_pictures.end());
    EXPECT_TRUE(cleaned_pictures == pictures)
        << "the cut of the cleaned copy has " << cleaned_pictures.size() << " pictures, that of the source "
        << pictures.size() << "; they differ first at picture " << (differs.first - pictures.begin());
}

} // namespace
} // namespace vindrel::testing
