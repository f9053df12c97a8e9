// Transport streams written packet by packet, for what a multiplexer does not make on
// request: bounded video PES, a PCR on a PID of its own, private data in adaptation
// fields, and zero runs that cross from one PES into the next. Each is cleaned as a
// user cleans a recording and checked packet by packet against its source.

#include "support/recording_cleaning.h"
#include "support/stream_builder.h"
#include "support/transport_builder.h"

#include <gtest/gtest.h>

#include <functional>

namespace vindrel::testing {
namespace {

constexpr std::uint16_t video_pid = 0x100;
constexpr std::uint16_t sound_pid = 0x101;
constexpr std::uint16_t clock_pid = 0x1FF;
constexpr std::uint16_t pmt_pid = 0x1000;
constexpr std::uint64_t frame_90khz = 3600;

// The PCR at a frame's first packet: a second in, 25 frames a second.
std::uint64_t clock_at(int frame) { return 27'000'000 + static_cast<std::uint64_t>(frame) * 1'080'000; }

// Elementary stream pieces: the sequence header, and a picture of slices each followed
// by stuffing of the given length (0: none).
std::vector<std::uint8_t> sequence_header() { return stream_builder().bytes; }

std::vector<std::uint8_t> picture(const std::vector<std::pair<std::size_t, std::size_t>>& slices)
{
    stream_builder stream;
    stream.bytes.clear();
    stream.picture();
    std::uint8_t code = 1;
    for (const auto& [length, stuffing] : slices) {
        stream.slice(code++, length);
        if (stuffing > 0) {
            stream.stuffing(stuffing);
        }
    }
    return stream.bytes;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> zeros(std::size_t count) { return std::vector<std::uint8_t>(count, 0x00); }

std::vector<std::uint8_t> sound(int frame)
{
    return pes_packet(0xC0, frame * frame_90khz, std::vector<std::uint8_t>(300, 0x5A), true);
}

// The packets of a builder, 188 bytes each.
std::vector<std::vector<std::uint8_t>> packets_of(const transport_builder& built)
{
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t at = 0; at < built.bytes.size(); at += 188) {
        packets.emplace_back(built.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             built.bytes.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    return packets;
}

// Six bounded video PES with stuffing after their slices, a PCR and a random access
// point on each first packet, sound PES and null packets between them.
std::vector<std::uint8_t> bounded_pes()
{
    transport_builder ts;
    ts.tables({{1, pmt_pid, video_pid, {{0x02, video_pid}, {0x03, sound_pid}}}});
    for (int frame = 0; frame < 6; ++frame) {
        const std::vector<std::uint8_t> video =
            (frame == 0 ? sequence_header() : std::vector<std::uint8_t>{}) +
            picture({{300, 400}, {200, 250}, {500, 0}, {90, 3 + 100 * frame}});
        ts.pes(video_pid, pes_packet(0xE0, frame * frame_90khz, video, true),
               {{0, pcr_field(clock_at(frame), 0x40)}});
        ts.pes(sound_pid, sound(frame));
        ts.null_packets(2);
    }
    return ts.bytes;
}

// MPEG-1 video whose programme takes its clock from a PID of its own: PCR packets stand
// between the video packets, also in the middle of stuffing, and two packets of the
// video are lost in the middle of a PES.
std::vector<std::uint8_t> pcr_on_its_own_pid()
{
    transport_builder video;
    for (int frame = 0; frame < 4; ++frame) {
        video.pes(video_pid, pes_packet(0xE0, frame * frame_90khz,
                                        (frame == 0 ? sequence_header() : std::vector<std::uint8_t>{}) +
                                            picture({{700, 900}, {400, 1200}, {200, 30}}),
                                        false));
        if (frame == 2) {
            video.lose(video_pid, 2);
        }
    }
    transport_builder ts;
    ts.tables({{1, pmt_pid, clock_pid, {{0x01, video_pid}, {0x04, sound_pid}}}});
    std::uint64_t clock = 27'000'000;
    int count = 0;
    for (const std::vector<std::uint8_t>& packet : packets_of(video)) {
        ts.bytes.insert(ts.bytes.end(), packet.begin(), packet.end());
        if (++count % 3 == 0) {
            ts.packet(clock_pid, false, {}, pcr_field(clock += 300'000));
        }
        if (count % 7 == 0) {
            ts.pes(sound_pid, sound(count));
            ts.null_packets(1);
        }
    }
    return ts.bytes;
}

// Adaptation fields that carry private data: on a PES's first packet with the PCR and
// its random access point, in the middle of a PES, and on packets whose payload is
// nothing but stuffing, so that no video byte is left to go with them.
std::vector<std::uint8_t> private_data()
{
    const auto with_private = [](std::vector<std::uint8_t> field, std::vector<std::uint8_t> data) {
        field[0] |= 0x02;
        field.push_back(static_cast<std::uint8_t>(data.size()));
        return field + data;
    };
    transport_builder ts;
    ts.tables({{1, pmt_pid, video_pid, {{0x02, video_pid}, {0x06, sound_pid}}}});
    for (int frame = 0; frame < 3; ++frame) {
        // Packet 3 and 4 of each PES lie inside the 700 zeros of stuffing.
        const std::vector<std::uint8_t> video = (frame == 0 ? sequence_header() : std::vector<std::uint8_t>{}) +
                                                picture({{500, 700}, {300, 20}});
        ts.pes(video_pid, pes_packet(0xE0, frame * frame_90khz, video, false),
               {{0, with_private(pcr_field(clock_at(frame), 0x40), {'D', 'V', 'B', 1})},
                {2, private_data_field({0xAB, 0xCD})},
                {3, with_private(pcr_field(clock_at(frame) + 540'000), {0x01})},
                {4, private_data_field({0x11, 0x22, 0x33})}});
        ts.pes(sound_pid, sound(frame));
    }
    ts.null_packets(3);
    return ts.bytes;
}

// Zero runs across PES boundaries: one that ends where the next PES begins with a start
// code, so that the next PES must begin with its prefix and the one zero in front of it
// must stay behind; and one that goes on into the next PES before its start code.
std::vector<std::uint8_t> zero_run_across_pes()
{
    const std::vector<std::uint8_t> pieces[] = {
        sequence_header() + picture({{400, 0}, {300, 0}}) + zeros(60), // ends in stuffing
        picture({{250, 0}}) + zeros(300),                               // begins with its start code
        zeros(120) + picture({{250, 10}}) + zeros(5),                   // begins with the run's zeros
        zeros(1) + picture({{100, 40}}),                                // one zero, then a start code
    };
    transport_builder ts;
    ts.tables({{1, pmt_pid, video_pid, {{0x02, video_pid}}}});
    int frame = 0;
    for (const std::vector<std::uint8_t>& piece : pieces) {
        ts.pes(video_pid, pes_packet(0xE0, frame * frame_90khz, piece, frame % 2 == 0),
               {{0, pcr_field(clock_at(frame))}});
        ++frame;
        ts.null_packets(1);
    }
    return ts.bytes;
}

// Packets lost in reception where stuffing ends a PES (the first packet of the next
// PES) and in the middle of a run of stuffing: the gaps stay at their places.
std::vector<std::uint8_t> lost_packets()
{
    transport_builder ts;
    ts.tables({{1, pmt_pid, video_pid, {{0x02, video_pid}}}});
    std::vector<std::size_t> unit_starts;
    for (int frame = 0; frame < 5; ++frame) {
        unit_starts.push_back(ts.bytes.size() / 188);
        const std::vector<std::uint8_t> video = (frame == 0 ? sequence_header() : std::vector<std::uint8_t>{}) +
                                                picture({{600, 900}, {400, 30 + frame}});
        ts.pes(video_pid, pes_packet(0xE0, frame * frame_90khz, video, false), {{0, pcr_field(clock_at(frame))}});
        ts.null_packets(1);
    }
    // Packets 4 and 5 of the fourth PES lie in its 900 zeros.
    for (const std::size_t lost : {unit_starts[3] + 5, unit_starts[3] + 4, unit_starts[2]}) {
        const auto at = ts.bytes.begin() + static_cast<std::ptrdiff_t>(lost * 188);
        ts.bytes.erase(at, at + 188);
    }
    return ts.bytes;
}

// A recording cut before its tables: video, sound and null packets for `bytes`, then the
// PAT and PMT, then more of the same. The program holds the start back until the
// tables come, within its bound of 8 MiB.
std::vector<std::uint8_t> tables_after(std::size_t bytes, std::uint8_t video_type = 0x02)
{
    transport_builder ts;
    bool tables = false;
    for (int frame = 0; !tables || frame % 50 != 0; ++frame) {
        if (!tables && ts.bytes.size() >= bytes) {
            ts.tables({{1, pmt_pid, video_pid, {{video_type, video_pid}, {0x03, sound_pid}}}});
            tables = true;
        }
        const std::vector<std::uint8_t> video = (frame % 12 == 0 ? sequence_header() : std::vector<std::uint8_t>{}) +
                                                picture({{1500, 800}, {700, 9}});
        ts.pes(video_pid, pes_packet(0xE0, frame * frame_90khz, video, false),
               {{0, pcr_field(clock_at(frame), frame % 12 == 0 ? 0x40 : 0)}});
        ts.pes(sound_pid, sound(frame));
        ts.null_packets(1);
    }
    return ts.bytes;
}

// A recording that begins inside a picture, with tables a little later.
std::vector<std::uint8_t> cut_inside_a_picture()
{
    const std::vector<std::uint8_t> whole = tables_after(100'000);
    return {whole.begin() + 188 * 7, whole.end()};
}

struct written_recording {
    const char* name;
    std::function<std::vector<std::uint8_t>()> write;
};

std::ostream& operator<<(std::ostream& out, const written_recording& r) { return out << r.name; }

class written_recordings : public ::testing::TestWithParam<written_recording> {
protected:
    scratch_directory scratch;
};

TEST_P(written_recordings, lose_their_stuffing_and_nothing_else)
{
    write_file(scratch.path("aufnahme.ts"), GetParam().write());
    clean_and_check_recording(scratch, "aufnahme", {video_pid});
}

INSTANTIATE_TEST_SUITE_P(streams, written_recordings,
                         ::testing::Values(written_recording{"bounded_pes", bounded_pes},
                                           written_recording{"pcr_on_its_own_pid", pcr_on_its_own_pid},
                                           written_recording{"private_data", private_data},
                                           written_recording{"zero_run_across_pes", zero_run_across_pes},
                                           written_recording{"lost_packets", lost_packets},
                                           written_recording{"cut_inside_a_picture", cut_inside_a_picture},
                                           written_recording{"tables_after_7_mib",
                                                             [] { return tables_after(7 << 20); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// Recordings with nothing to clean, or whose tables do not come within the bound, are
// refused before anything is written.
TEST(refused_recordings, say_why_and_write_nothing)
{
    const std::pair<const char*, std::vector<std::uint8_t>> recordings[] = {
        {"H.264 video only", tables_after(0, 0x1B)},
        {"no tables in the first 9 MiB", tables_after(9 << 20)},
    };
    for (const auto& [name, bytes] : recordings) {
        SCOPED_TRACE(name);
        scratch_directory scratch;
        write_file(scratch.path("aufnahme.ts"), bytes);
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"aufnahme.ts"}, std::vector<std::string>{"-a", "aufnahme.ts"},
              std::vector<std::string>{"/dev/stdin", "/dev/stdout"}}) {
            SCOPED_TRACE(command.front());
            child_options options;
            options.directory = scratch.folder().string();
            options.input_file = scratch.path("aufnahme.ts");
            options.output_file = scratch.path("piped.ts");
            const program_result result = start_vindrel(command, options).finish();
            const std::vector<std::uint8_t> output = read_file(scratch.path("piped.ts"));
            const std::string said = std::string(output.begin(), output.end()) + result.error_output;
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_NE(said.find("\nFehler: "), std::string::npos) << said;
            if (command.front() == "/dev/stdin") {
                EXPECT_TRUE(output.empty()) << "a target on standard output";
            }
            EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"aufnahme.ts", "piped.ts"}));
        }
    }
}

} // namespace
} // namespace vindrel::testing
