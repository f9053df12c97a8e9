#include "support/hex_bytes.h"
#include "transport/packet_splitter.h"
#include "transport/transport_cleaner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace vindrel::transport {
namespace {

using bytes = std::vector<std::uint8_t>;
using testing::hex_bytes;

constexpr std::uint16_t video_pid = 0x100;
constexpr std::uint16_t audio_pid = 0x101;
constexpr std::uint16_t pmt_pid = 0x20;

std::uint32_t crc32(const bytes& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : data) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// Writes transport streams packet by packet, each PID with its own counter.
class ts_writer {
public:
    // One packet; a payload shorter than the room is filled up with adaptation-field stuffing.
    ts_writer& packet(std::uint16_t pid, bool start, const bytes& field, const bytes& payload)
    {
        bytes packet{sync_byte, static_cast<std::uint8_t>((start ? 0x40 : 0) | pid >> 8),
                     static_cast<std::uint8_t>(pid), 0};
        const std::size_t room = packet_body_size - payload.size();
        const bool adaptation = room != 0 || !field.empty();
        packet[3] = static_cast<std::uint8_t>((adaptation ? 0x20 : 0) | (payload.empty() ? 0 : 0x10) |
                                              (payload.empty() ? counters[pid] - 1 : counters[pid]) % 16);
        if (adaptation) {
            packet.push_back(static_cast<std::uint8_t>(room - 1));
            if (room > 1) {
                bytes content = field.empty() ? bytes{0x00} : field;
                packet.insert(packet.end(), content.begin(), content.end());
                packet.insert(packet.end(), room - 1 - content.size(), 0xFF);
            }
        }
        packet.insert(packet.end(), payload.begin(), payload.end());
        if (!payload.empty()) {
            ++counters[pid];
        }
        data.insert(data.end(), packet.begin(), packet.end());
        return *this;
    }

    ts_writer& section(std::uint16_t pid, bytes section)
    {
        const std::uint32_t crc = crc32(section);
        for (int shift = 24; shift >= 0; shift -= 8) {
            section.push_back(static_cast<std::uint8_t>(crc >> shift));
        }
        section.insert(section.begin(), 0x00); // pointer field
        return packet(pid, true, {}, section);
    }

    ts_writer& tables(std::uint8_t video_type = 0x02, std::uint8_t version = 0)
    {
        const auto current_version = static_cast<std::uint8_t>(0xC1 | version << 1);
        section(0, {0x00, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0 | pmt_pid >> 8, pmt_pid & 0xFF});
        return section(pmt_pid, {0x02, 0xB0, 23, 0x00, 0x01, current_version, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00,
                                 video_type, 0xE1, 0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xF0, 0x00});
    }

    // A PES of the video PID cut into packets: full ones, the last one filled up.
    ts_writer& pes(const bytes& payload, bool bounded = false, const bytes& first_field = {})
    {
        bytes pes = hex_bytes("00 00 01 E0 00 00 80 80 05 21 00 01 00 01");
        if (bounded) {
            const std::size_t length = pes.size() - 6 + payload.size();
            pes[4] = static_cast<std::uint8_t>(length >> 8);
            pes[5] = static_cast<std::uint8_t>(length);
        }
        pes.insert(pes.end(), payload.begin(), payload.end());
        std::size_t offset = 0;
        while (offset < pes.size()) {
            const bytes& field = offset == 0 ? first_field : bytes{};
            const std::size_t room = packet_body_size - (field.empty() ? 0 : 1 + field.size());
            const std::size_t count = std::min(room, pes.size() - offset);
            packet(video_pid, offset == 0, field,
                   bytes(pes.begin() + static_cast<std::ptrdiff_t>(offset),
                         pes.begin() + static_cast<std::ptrdiff_t>(offset + count)));
            if (sound_after_video) {
                packet(audio_pid, false, {}, bytes(184, 0x5A));
            }
            offset += count;
        }
        return *this;
    }

    bytes data;
    std::map<std::uint16_t, int> counters;
    // pes() puts a packet of sound behind each packet of video.
    bool sound_after_video = false;
};

bytes clean(const bytes& source, std::size_t chunk = 1 << 20, std::size_t hold_limit = 1 << 20,
            transport_cleaner::verdict* verdict = nullptr)
{
    transport_cleaner cleaner(hold_limit);
    bytes result;
    for (std::size_t offset = 0; offset < source.size(); offset += chunk) {
        cleaner.clean(source.data() + offset, std::min(chunk, source.size() - offset));
        cleaner.output().append_to(result);
        cleaner.output().clear();
    }
    cleaner.finish();
    cleaner.output().append_to(result);
    if (verdict != nullptr) {
        *verdict = cleaner.state();
    }
    return result;
}

struct packet_view {
    std::uint16_t pid;
    bool start;
    int counter;
    bool payload;
    bytes field;
    bytes body;
};

std::vector<packet_view> packets_of(const bytes& stream)
{
    std::vector<packet_view> packets;
    for (std::size_t offset = 0; offset + packet_size <= stream.size(); offset += packet_size) {
        const std::uint8_t* p = stream.data() + offset;
        const packet_layout layout = layout_of(p);
        packet_view view{packet_pid(p), unit_start(p), continuity_counter(p), has_payload(p), {}, {}};
        if (has_adaptation_field(p)) {
            view.field.assign(p + 5, p + 5 + layout.adaptation_length);
        }
        view.body.assign(p + layout.payload_start, p + packet_size);
        packets.push_back(view);
    }
    return packets;
}

// The PES of the video PID, whole.
std::vector<bytes> video_pes(const bytes& stream)
{
    std::vector<bytes> units;
    for (const packet_view& packet : packets_of(stream)) {
        if (packet.pid != video_pid || !packet.payload) {
            continue;
        }
        if (packet.start) {
            units.emplace_back();
        }
        if (!units.empty()) {
            units.back().insert(units.back().end(), packet.body.begin(), packet.body.end());
        }
    }
    return units;
}

constexpr std::size_t pes_header_size = 14;

bytes payload_of(const bytes& pes) { return bytes(pes.begin() + pes_header_size, pes.end()); }

std::size_t leading_zeros(const bytes& data)
{
    return static_cast<std::size_t>(std::find_if(data.begin(), data.end(), [](auto b) { return b != 0; }) -
                                    data.begin());
}

std::size_t trailing_zeros(const bytes& data)
{
    return static_cast<std::size_t>(std::find_if(data.rbegin(), data.rend(), [](auto b) { return b != 0; }) -
                                    data.rbegin());
}

// A zero run from the end of one PES into the next: the zeros kept are the run's
// last three, split so that the next PES gets as many as it had (up to three).
struct boundary_case {
    const char* name;
    std::size_t zeros_before;
    std::size_t zeros_after;
    bool in_slice;
    bool bounded;
    std::size_t kept_before;
    std::size_t kept_after;
    // As broadcasts come: a sound packet behind each video packet, a PCR on each PES's
    // first packet.
    bool among_sound = false;
};

std::ostream& operator<<(std::ostream& out, const boundary_case& c) { return out << c.name; }

class zero_run_across_pes : public ::testing::TestWithParam<boundary_case> {};

TEST_P(zero_run_across_pes, keeps_the_last_three_zeros_of_the_run)
{
    const boundary_case& c = GetParam();
    // Slice data before the run, or only a picture header (no stuffing there).
    bytes first = c.in_slice ? hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*300")
                             : hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*300");
    first.insert(first.end(), c.zeros_before, 0x00);
    bytes second(c.zeros_after, 0x00);
    const bytes rest = hex_bytes("01 00 47*4 00 00 01 01 47*200");
    second.insert(second.end(), rest.begin(), rest.end());
    ts_writer writer;
    writer.sound_after_video = c.among_sound;
    const bytes clock = c.among_sound ? hex_bytes("10 00 00 12 34 FE 00") : bytes{};
    writer.tables().pes(first, c.bounded, clock).pes(second, c.bounded, clock);

    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{100}, std::size_t{1}}) {
        const bytes cleaned = clean(writer.data, chunk);
        const std::vector<bytes> units = video_pes(cleaned);
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(trailing_zeros(payload_of(units[0])), c.kept_before) << "chunk " << chunk;
        EXPECT_EQ(leading_zeros(payload_of(units[1])), c.kept_after) << "chunk " << chunk;
        if (c.bounded) {
            for (const bytes& unit : units) {
                EXPECT_EQ(unit[4] << 8 | unit[5], static_cast<int>(unit.size()) - 6);
            }
        }
        EXPECT_EQ(clean(cleaned), cleaned) << "cleaning again changes nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, zero_run_across_pes,
    ::testing::Values(boundary_case{"stuffing_then_start_code", 10, 2, true, false, 1, 2},
                      boundary_case{"stuffing_then_start_code_bounded", 10, 2, true, true, 1, 2},
                      boundary_case{"one_zero_then_stuffing", 1, 5, true, false, 0, 3},
                      boundary_case{"one_zero_then_stuffing_bounded", 1, 5, true, true, 0, 3},
                      boundary_case{"stuffing_then_one_zero", 5, 1, true, false, 2, 1},
                      boundary_case{"two_and_two", 2, 2, true, false, 1, 2},
                      boundary_case{"three_and_three", 3, 3, true, true, 0, 3},
                      boundary_case{"no_zeros_before", 0, 6, true, false, 0, 3},
                      boundary_case{"run_too_short_for_stuffing", 1, 2, true, false, 1, 2},
                      boundary_case{"run_outside_slice_data", 10, 2, false, false, 10, 2},
                      boundary_case{"run_outside_slice_data_bounded", 10, 2, false, true, 10, 2},
                      // The next PES's first packet waits for more bytes than its source packet
                      // gave: the end of the one before goes out just in front of it, with the
                      // PCR and the sound packet that came between the two before both.
                      boundary_case{"no_zeros_before_among_sound", 0, 6, true, false, 0, 3, true},
                      boundary_case{"stuffing_then_start_code_among_sound", 10, 6, true, false, 0, 3, true},
                      // A PES with a length waits whole for the one after it: so does the end of
                      // the one before, whatever zeros end it.
                      boundary_case{"two_zeros_bounded_among_sound", 2, 0, true, true, 2, 0, true},
                      boundary_case{"three_zeros_bounded_among_sound", 3, 0, true, true, 3, 0, true},
                      boundary_case{"run_outside_slice_data_among_sound", 10, 2, false, true, 10, 2, true},
                      // A complete PES with a length waits, and the sound after it with it, until
                      // the next PES shows where the run ends: its last three zeros all go there.
                      boundary_case{"one_zero_then_stuffing_bounded_among_sound", 1, 5, true, true, 0, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(transport_cleaner, passes_other_pids_and_drops_null_packets)
{
    ts_writer writer;
    writer.tables();
    writer.packet(audio_pid, true, {}, bytes(184, 0x00));
    writer.packet(null_pid, false, {}, bytes(184, 0xFF));
    bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*400 00*1000 00 00 01 01 47*10");
    writer.pes(video);
    writer.packet(audio_pid, false, {}, bytes(184, 0x00));

    const bytes cleaned = clean(writer.data);
    std::vector<packet_view> others;
    for (const packet_view& packet : packets_of(cleaned)) {
        EXPECT_NE(packet.pid, null_pid);
    }
    const std::vector<bytes> units = video_pes(cleaned);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(payload_of(units[0]),
              hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*400 00 00 00 01 01 47*10"));
    // Everything but the video is the source's, in order.
    const auto without_video = [](const bytes& stream) {
        bytes rest;
        for (std::size_t offset = 0; offset < stream.size(); offset += packet_size) {
            const std::uint16_t pid = packet_pid(stream.data() + offset);
            if (pid != video_pid && pid != null_pid) {
                rest.insert(rest.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                            stream.begin() + static_cast<std::ptrdiff_t>(offset + packet_size));
            }
        }
        return rest;
    };
    EXPECT_EQ(without_video(cleaned), without_video(writer.data));
    // Full packets: (14 + 431 + 1004 + 15 - 997) bytes need three packets.
    EXPECT_EQ(cleaned.size(), (4 + 3) * packet_size);
}

struct clock_case {
    const char* name;
    bool bounded;
    // Private data in a packet of its own behind each video packet.
    bool private_data;
};

std::ostream& operator<<(std::ostream& out, const clock_case& c) { return out << c.name; }

class clocks : public ::testing::TestWithParam<clock_case> {};

// A PES with a length goes out only once complete: its clocks go alone before it, the
// rest of the fields stay in it.
TEST_P(clocks, go_out_before_the_next_packet_of_another_pid)
{
    const bool bounded = GetParam().bounded;
    ts_writer writer;
    writer.tables();
    const bytes clock = hex_bytes("10 00 00 12 34 FE 00");
    bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00*2000 00 00 01 01 47*10");
    bytes pes = hex_bytes("00 00 01 E0 00 00 80 80 05 21 00 01 00 01");
    pes.insert(pes.end(), video.begin(), video.end());
    if (bounded) {
        pes[4] = static_cast<std::uint8_t>((pes.size() - 6) >> 8);
        pes[5] = static_cast<std::uint8_t>(pes.size() - 6);
    }
    // Every video packet has a clock and is followed by an audio packet.
    std::size_t offset = 0;
    int clocks = 0;
    while (offset < pes.size()) {
        bytes field = clock;
        field[5] = static_cast<std::uint8_t>(clocks++);
        const std::size_t count = std::min(packet_body_size - 1 - field.size(), pes.size() - offset);
        writer.packet(video_pid, offset == 0, field,
                      bytes(pes.begin() + static_cast<std::ptrdiff_t>(offset),
                            pes.begin() + static_cast<std::ptrdiff_t>(offset + count)));
        if (GetParam().private_data) {
            writer.packet(video_pid, false, {0x02, 0x02, 0xAB, static_cast<std::uint8_t>(clocks)}, {});
        }
        writer.packet(audio_pid, false, {}, bytes(184, static_cast<std::uint8_t>(clocks)));
        offset += count;
    }

    const bytes cleaned = clean(writer.data);
    int seen = 0;
    int audio = 0;
    int private_data = 0;
    bool in_pes = false;
    int previous_counter = -1;
    for (const packet_view& packet : packets_of(cleaned)) {
        if (packet.pid == audio_pid) {
            // The clock of the video packet before this audio packet has gone out.
            EXPECT_EQ(seen, audio + 1);
            ++audio;
        } else if (packet.pid == video_pid) {
            in_pes = in_pes || packet.start;
            if (!packet.field.empty() && (packet.field[0] & 0x10) != 0) {
                EXPECT_EQ(packet.field[5], seen) << "clocks in their order, with their values";
                ++seen;
            }
            if (!packet.field.empty() && (packet.field[0] & 0x02) != 0) {
                EXPECT_TRUE(in_pes) << "private data in front of its PES";
                EXPECT_EQ(packet.field[3], ++private_data) << "private data in its order";
            }
            if (packet.payload) {
                EXPECT_TRUE(previous_counter == -1 || packet.counter == (previous_counter + 1) % 16);
                previous_counter = packet.counter;
            }
        }
    }
    EXPECT_EQ(seen, clocks);
    EXPECT_EQ(private_data, GetParam().private_data ? clocks : 0);
    const bytes unit = video_pes(cleaned).at(0);
    if (bounded) {
        EXPECT_EQ(unit[4] << 8 | unit[5], static_cast<int>(unit.size()) - 6);
    }
    EXPECT_EQ(payload_of(unit),
              hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00 00 00 01 01 47*10"));
    EXPECT_EQ(clean(cleaned), cleaned);
}

INSTANTIATE_TEST_SUITE_P(pes, clocks,
                         ::testing::Values(clock_case{"unbounded", false, false}, clock_case{"bounded", true, false},
                                           clock_case{"unbounded_with_private_data", false, true},
                                           clock_case{"bounded_with_private_data", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// PES with a length, each ending in stuffing, its clock on its first packet and a sound
// packet after it: the first cleaning sends each clock alone behind the previous PES,
// and a second cleaning must find the same places.
TEST(transport_cleaner, keeps_the_clocks_of_pes_with_a_length_in_place_when_cleaned_again)
{
    ts_writer writer;
    writer.tables();
    for (int unit = 0; unit < 4; ++unit) {
        const bytes clock = {0x10, 0x00, 0x00, static_cast<std::uint8_t>(unit), 0x34, 0xFE, 0x00};
        writer.pes(hex_bytes(std::string(unit == 0 ? "00 00 01 B3 47*8 " : "") +
                             "00 00 01 00 47*4 00 00 01 01 47*300 00*200"),
                   true, clock);
        writer.packet(0x101, true, {}, hex_bytes("5A*184"));
    }
    const bytes cleaned = clean(writer.data);
    EXPECT_EQ(clean(cleaned), cleaned);
}

// A stuffing run across three PES, the middle one nothing but zeros, its packets each
// with a clock and a sound packet behind them: the zero that PES keeps of the run came
// after those clocks, and a second cleaning must find it where the first put it.
TEST(transport_cleaner, keeps_a_zero_of_a_run_with_its_clocks_when_cleaned_again)
{
    ts_writer writer;
    writer.tables();
    writer.pes(hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*300 00*50"));
    bytes zeros = hex_bytes("00 00 01 E0 00 00 80 80 05 21 00 01 00 01");
    zeros.resize(packet_body_size, 0x00);
    writer.packet(video_pid, true, {}, zeros);
    for (std::uint8_t clock = 0; clock < 4; ++clock) {
        writer.packet(video_pid, false, {0x10, 0x00, 0x00, clock, 0x34, 0xFE, 0x00}, bytes(176, 0x00));
    }
    writer.packet(audio_pid, true, {}, hex_bytes("5A*184"));
    writer.pes(hex_bytes("00 00 01 00 47*4 00 00 01 01 47*200"));
    const bytes cleaned = clean(writer.data);
    EXPECT_EQ(payload_of(video_pes(cleaned).at(1)), bytes{0x00});
    EXPECT_EQ(clean(cleaned), cleaned);
}

TEST(transport_cleaner, keeps_a_gap_in_the_counters_where_packets_were_lost)
{
    ts_writer writer;
    writer.tables();
    bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*1000");
    writer.pes(video);
    const std::size_t first_video = 2 * packet_size;
    // Three packets of the PID lost after its second one.
    bytes damaged(writer.data.begin(), writer.data.begin() + static_cast<std::ptrdiff_t>(first_video + 2 * packet_size));
    damaged.insert(damaged.end(), writer.data.begin() + static_cast<std::ptrdiff_t>(first_video + 5 * packet_size),
                   writer.data.end());

    std::vector<int> counters;
    for (const packet_view& packet : packets_of(clean(damaged))) {
        if (packet.pid == video_pid) {
            counters.push_back(packet.counter);
        }
    }
    // 1038 bytes in six packets, of which three are lost: 184 + 184 + 118 are left.
    EXPECT_EQ(counters, (std::vector<int>{0, 1, 5}));
}

// A packet whose adaptation field cannot be read, then packets lost right behind it:
// it keeps the counter after the packet before it, and the jump shows on the next one.
TEST(transport_cleaner, keeps_a_gap_behind_an_unreadable_packet_off_its_counter)
{
    ts_writer writer;
    writer.tables();
    bytes first = hex_bytes("00 00 01 E0 00 00 80 80 05 21 00 01 00 01 00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01");
    first.resize(packet_body_size, 0x47);
    writer.packet(video_pid, true, {}, first);
    bytes unreadable{sync_byte, video_pid >> 8, video_pid & 0xFF,
                     static_cast<std::uint8_t>(0x30 | writer.counters[video_pid]++), 0xC8};
    unreadable.resize(packet_size, 0x00);
    writer.data.insert(writer.data.end(), unreadable.begin(), unreadable.end());
    writer.counters[video_pid] += 2;
    writer.packet(video_pid, false, {}, bytes(packet_body_size, 0x47));
    writer.pes(hex_bytes("00 00 01 00 47*10"));

    std::vector<int> counters;
    for (const packet_view& packet : packets_of(clean(writer.data))) {
        if (packet.pid == video_pid) {
            counters.push_back(packet.counter);
        }
    }
    EXPECT_EQ(counters, (std::vector<int>{0, 1, 4, 5}));
}

// Packets lost in the middle of stuffing: the end of the slice and the three zeros
// kept in front of the loss go out in a packet of their own before the jump.
TEST(transport_cleaner, sends_the_video_before_a_gap_ahead_of_the_jump)
{
    ts_writer writer;
    writer.tables();
    writer.pes(hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*300 00*600 00 00 01 02 47*10"));
    // The PID's third and fourth packets hold nothing but zeros of the stuffing.
    const std::size_t first_video = 2 * packet_size;
    bytes damaged(writer.data.begin(), writer.data.begin() + static_cast<std::ptrdiff_t>(first_video + 2 * packet_size));
    damaged.insert(damaged.end(), writer.data.begin() + static_cast<std::ptrdiff_t>(first_video + 4 * packet_size),
                   writer.data.end());

    std::vector<packet_view> video;
    for (const packet_view& packet : packets_of(clean(damaged))) {
        if (packet.pid == video_pid) {
            video.push_back(packet);
        }
    }
    ASSERT_EQ(video.size(), 3u);
    EXPECT_EQ(video[1].counter, 1);
    EXPECT_EQ(video[1].body.size(), 338u + 3 - packet_body_size);
    EXPECT_EQ(bytes(video[1].body.end() - 4, video[1].body.end()), hex_bytes("47 00 00 00"));
    EXPECT_EQ(video[2].counter, 4);
    EXPECT_EQ(video[2].body, hex_bytes("01 02 47*10"));
}

TEST(transport_cleaner, cleans_a_cut_recording_from_its_first_pes_start)
{
    ts_writer writer;
    // The end of a picture before the tables, then the tables, then a PES.
    writer.packet(video_pid, false, {}, hex_bytes("47*100 00*84"));
    bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00*500 00 00 01 01 47*10");
    writer.pes(video);
    writer.tables();

    const bytes cleaned = clean(writer.data);
    EXPECT_TRUE(std::equal(writer.data.begin(), writer.data.begin() + packet_size, cleaned.begin()))
        << "the packet before the first PES start passes as it is";
    EXPECT_EQ(payload_of(video_pes(cleaned).at(0)),
              hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00 00 00 01 01 47*10"));
}

// A recording cut inside a packet: the video still held at the end goes out in front of
// the cut packet's bytes, so that its packets stay in step.
TEST(transport_cleaner, puts_a_packet_cut_short_by_the_end_last)
{
    ts_writer writer;
    writer.tables();
    writer.pes(hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*300 00*500 00 00 01 01 47*10"));
    writer.packet(audio_pid, false, {}, bytes(184, 0x5A));
    const bytes cut(writer.data.begin(), writer.data.end() - 100);

    const bytes cleaned = clean(cut);
    ASSERT_EQ(cleaned.size() % packet_size, packet_size - 100);
    EXPECT_TRUE(std::equal(cut.end() - 88, cut.end(), cleaned.end() - 88));
    EXPECT_EQ(payload_of(video_pes(cleaned).at(0)),
              hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*300 00 00 00 01 01 47*10"));
    EXPECT_EQ(clean(cleaned), cleaned);
}

TEST(transport_cleaner, follows_tables_that_change_mid_stream)
{
    const bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00*500 00 00 01 01 47*10");
    ts_writer writer;
    writer.tables().pes(video);
    // The PID becomes H.264 video: from the change on its packets pass as they are.
    writer.tables(0x1B, 1);
    const std::size_t change = writer.data.size();
    writer.pes(video);
    writer.tables(0x02, 2);
    writer.pes(video).pes(video);

    const bytes cleaned = clean(writer.data);
    const std::vector<bytes> units = video_pes(cleaned);
    ASSERT_EQ(units.size(), 4u);
    const bytes cleaned_video =
        hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00 00 00 01 01 47*10");
    EXPECT_EQ(payload_of(units[0]), cleaned_video);
    EXPECT_EQ(payload_of(units[1]), video);
    // Cleaned again from the next PES start after the tables name it MPEG-2 video again.
    EXPECT_EQ(payload_of(units[2]), cleaned_video);
    EXPECT_EQ(payload_of(units[3]), cleaned_video);
    // Their counters go on from those of the packets made before them.
    const auto without_counters = [](bytes packets) {
        for (std::size_t at = 3; at < packets.size(); at += packet_size) {
            packets[at] &= 0xF0;
        }
        return packets;
    };
    const bytes target = without_counters(cleaned);
    const bytes h264 =
        without_counters(bytes(writer.data.begin() + change, writer.data.begin() + change + 3 * packet_size));
    EXPECT_NE(std::search(target.begin(), target.end(), h264.begin(), h264.end()), target.end())
        << "the packets of the H.264 PES are the source's";
}

struct refusal_case {
    const char* name;
    bool tables;
    std::uint8_t video_type;
    transport_cleaner::verdict verdict;
};

std::ostream& operator<<(std::ostream& out, const refusal_case& c) { return out << c.name; }

class refused_streams : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused_streams, write_nothing)
{
    ts_writer writer;
    if (GetParam().tables) {
        writer.tables(GetParam().video_type);
    }
    for (int i = 0; i < 20; ++i) {
        writer.packet(video_pid, i == 0, {}, hex_bytes("00 00 01 E0 00 00 80 00 00 47*175"));
    }
    transport_cleaner::verdict verdict{};
    // A bound of ten packets: the tables must come within it.
    EXPECT_TRUE(clean(writer.data, 1 << 20, 10 * packet_size, &verdict).empty());
    EXPECT_EQ(verdict, GetParam().verdict);
}

INSTANTIATE_TEST_SUITE_P(
    table, refused_streams,
    ::testing::Values(refusal_case{"h264_video", true, 0x1B, transport_cleaner::verdict::no_video},
                      refusal_case{"no_tables", false, 0, transport_cleaner::verdict::no_tables}),
    [](const auto& info) { return std::string(info.param.name); });

// A PES that passes as it came after all, because its PID turns out scrambled or no
// longer MPEG-2 video in its middle: its stuffing was not removed and is not counted.
struct uncleaned_pes_case {
    const char* name;
    bool scrambled;
};

std::ostream& operator<<(std::ostream& out, const uncleaned_pes_case& c) { return out << c.name; }

class uncleaned_pes : public ::testing::TestWithParam<uncleaned_pes_case> {};

removal_statistics statistics_of(const bytes& source)
{
    transport_cleaner cleaner;
    cleaner.clean(source.data(), source.size());
    cleaner.finish();
    return cleaner.statistics();
}

TEST_P(uncleaned_pes, counts_no_stuffing)
{
    const bytes video = hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00*500 00 00 01 01 47*300");
    ts_writer writer;
    writer.tables().pes(video);
    const removal_statistics cleaned_once = statistics_of(writer.data);
    const std::size_t second_packet = writer.data.size() + packet_size;
    writer.pes(video);
    if (GetParam().scrambled) {
        writer.data[second_packet + 3] |= 0x80;
    } else {
        ts_writer change;
        change.counters = writer.counters;
        change.tables(0x1B, 1);
        writer.data.insert(writer.data.begin() + static_cast<std::ptrdiff_t>(second_packet), change.data.begin(),
                           change.data.end());
    }
    const removal_statistics figures = statistics_of(writer.data);
    EXPECT_EQ(figures.removed_bytes(), cleaned_once.removed_bytes());
    EXPECT_EQ(figures.slice_stats[1].count, cleaned_once.slice_stats[1].count);
    EXPECT_EQ(figures.picture_stats.count, cleaned_once.picture_stats.count);
    EXPECT_EQ(figures.picture_stats.maximum, cleaned_once.picture_stats.maximum);
}

INSTANTIATE_TEST_SUITE_P(figures, uncleaned_pes,
                         ::testing::Values(uncleaned_pes_case{"scrambled", true},
                                           uncleaned_pes_case{"stream_type_changed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit start whose payload is no PES header that can be read: a receiver cannot parse
// it, so it passes as it came, its bytes untouched, and the PES after it starts another
// video (zeros in front of its first slice are no stuffing).
struct unparsable_pes_case {
    const char* name;
    const char* payload;
};

std::ostream& operator<<(std::ostream& out, const unparsable_pes_case& c) { return out << c.name; }

class unparsable_pes : public ::testing::TestWithParam<unparsable_pes_case> {};

TEST_P(unparsable_pes, passes_as_it_came_and_ends_the_video)
{
    const bytes odd = hex_bytes(GetParam().payload);
    ts_writer writer;
    writer.tables()
        .pes(hex_bytes("00 00 01 B3 47*8 00 00 01 00 47*4 00 00 01 01 47*100 00*50 47*20"), true)
        .packet(video_pid, true, {}, odd)
        .pes(hex_bytes("00*20 00 00 01 01 47*100"), true);
    for (const std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}}) {
        const std::vector<bytes> units = video_pes(clean(writer.data, chunk));
        ASSERT_EQ(units.size(), 3u);
        EXPECT_EQ(units[1], odd) << "chunk " << chunk;
        EXPECT_EQ(leading_zeros(payload_of(units[2])), 22u) << "chunk " << chunk;
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, unparsable_pes,
    ::testing::Values(unparsable_pes_case{"no_start_code", "00 00 4F EE 01 37 2B A5 00*100 47*76"},
                      unparsable_pes_case{"header_cut_short", "00 00 01 E0 01 37 80 80"}),
    [](const auto& info) { return std::string(info.param.name); });

// Packets and the bytes between them, however the chunks cut them.
struct recording_handler {
    bytes seen;
    int packets = 0;
    void packet(const std::uint8_t* data)
    {
        ++packets;
        seen.insert(seen.end(), data, data + packet_size);
    }
    void unaligned(const std::uint8_t* data, std::size_t length) { seen.insert(seen.end(), data, data + length); }
};

TEST(packet_splitter, hands_out_every_byte_once_in_order_across_chunks_and_lost_sync)
{
    ts_writer writer;
    writer.packet(audio_pid, false, {}, bytes(184, 0x11)).packet(audio_pid, false, {}, bytes(184, 0x22));
    bytes stream = writer.data;
    // Garbage between packets, and a packet cut short at the end.
    stream.insert(stream.begin() + packet_size, {0x01, 0x02, 0x03});
    stream.insert(stream.end(), writer.data.begin(), writer.data.begin() + 100);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{187}, std::size_t{189}, stream.size()}) {
        packet_splitter splitter;
        recording_handler handler;
        for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
            splitter.split(stream.data() + offset, std::min(chunk, stream.size() - offset), handler);
        }
        splitter.finish(handler);
        EXPECT_EQ(handler.seen, stream) << "chunk " << chunk;
        EXPECT_EQ(handler.packets, 2) << "chunk " << chunk;
    }
}

} // namespace
} // namespace vindrel::transport
