#include "support/checked_cleaning.h"
#include "support/named_cases.h"
#include "support/stream_builder.h"
#include "support/transport_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vindrel::testing {
namespace {

using vindrel::testing::operator<<;

// Streams as reception and multiplexers leave them, each built so that one packet or
// field shows the fault: copies, error marks, many fields and gaps in one PES, fields
// on a PES's first packet, scrambling or a new stream type in the middle of a PES, and
// adaptation fields that cannot be read. Every case is also held against all the rules.

using bytes = std::vector<std::uint8_t>;
using packet_list = std::vector<bytes>;

constexpr std::uint16_t video = 0x100;
constexpr std::uint16_t sound = 0x101;
constexpr std::uint16_t pmt = 0x20;
const transport_builder::programme programme{1, pmt, video, {{0x02, video}, {0x03, sound}}};

// A picture whose first slice ends in 200 zero bytes of stuffing. With 600 bytes of
// slice data the PES is seven packets: the stuffing runs through its fourth and fifth,
// the first slice fills its second and third, the second slice its sixth and seventh.
bytes picture_pes(std::uint64_t pts, bool bounded, std::size_t second_slice = 300)
{
    stream_builder picture;
    picture.picture().slice(0x01, 600).stuffing(200).slice(0x02, second_slice);
    return pes_packet(0xE0, pts, picture.bytes, bounded);
}

packet_list split(const bytes& stream)
{
    packet_list packets;
    for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
        packets.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                             stream.begin() + static_cast<std::ptrdiff_t>(at + 188));
    }
    return packets;
}

bytes joined(const packet_list& packets)
{
    bytes stream;
    for (const bytes& packet : packets) {
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

std::uint16_t pid_of(const bytes& packet)
{
    return static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}

// The index among all packets of the n-th packet of the video PID.
std::size_t video_packet(const packet_list& packets, std::size_t n)
{
    for (std::size_t at = 0; at < packets.size(); ++at) {
        if (pid_of(packets[at]) == video && n-- == 0) {
            return at;
        }
    }
    throw std::out_of_range("the stream has not so many video packets");
}

// The same packet but for its continuity counter.
bool same_but_counter(const bytes& a, const bytes& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.begin() + 3, b.begin()) &&
           (a[3] & 0xF0) == (b[3] & 0xF0) && std::equal(a.begin() + 4, a.end(), b.begin() + 4);
}

// Two PES of the video PID with a sound packet between them.
bytes two_pictures(bool bounded)
{
    transport_builder stream;
    stream.tables({programme});
    stream.pes(video, picture_pes(0, bounded));
    stream.packet(sound, true, bytes(184, 0x5A));
    stream.pes(video, picture_pes(3600, bounded));
    return stream.bytes;
}

// A copy of a video packet right behind it, or behind a sound packet that follows it.
// With the same counter and bytes a receiver reads it once; with other bytes it is no
// copy, and its bytes are video.
struct copy_case {
    const char* name;
    std::size_t copied; // among the video packets
    bool bounded;
    bool behind_sound;
    bool other_bytes;
};

class copied_packet : public ::testing::TestWithParam<copy_case> {};

TEST_P(copied_packet, is_read_once_only_when_its_bytes_are_the_same)
{
    const copy_case& c = GetParam();
    const bytes original = two_pictures(c.bounded);
    packet_list packets = split(original);
    const std::size_t at = video_packet(packets, c.copied);
    bytes copy = packets[at];
    if (c.other_bytes) {
        copy.back() = 0x48; // slice data still, no start code and no zero
    }
    packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(at + (c.behind_sound ? 2 : 1)), copy);
    ASSERT_TRUE(!c.behind_sound || pid_of(packets[at + 1]) == sound);

    const bytes target = clean_keeping_every_rule(joined(packets));
    const video_track once = read_video_track(read_packets(clean_with_library(original, 1 << 20).bytes), video);
    const video_track got = read_video_track(read_packets(target), video);
    EXPECT_EQ(got.unit_starts.size(), once.unit_starts.size());
    if (c.other_bytes) {
        EXPECT_EQ(got.data.size(), once.data.size() + 188 - ((copy[3] & 0x20) != 0 ? 5 + copy[4] : 4));
        EXPECT_EQ(std::count(got.data.begin(), got.data.end(), 0x48), 1);
    } else {
        EXPECT_EQ(got.data, once.data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, copied_packet,
    ::testing::Values(copy_case{"of_slice_data", 2, false, false, false},
                      copy_case{"of_a_pes_start", 0, false, false, false},
                      copy_case{"of_stuffing_and_a_slice_start", 4, false, false, false},
                      copy_case{"of_the_last_packet_of_a_bounded_pes", 6, true, false, false},
                      copy_case{"behind_a_sound_packet", 6, false, true, false},
                      copy_case{"same_counter_other_bytes", 2, false, false, true},
                      copy_case{"same_counter_other_bytes_bounded", 2, true, false, true},
                      copy_case{"same_counter_other_bytes_behind_a_sound_packet", 6, false, true, true}),
    case_name);

// A video packet marked with the transport error indicator, its slice bytes made
// recognisable: every packet made anew that carries one of them is marked too, and the
// next PES, which carries none, is not.
struct error_mark_case {
    const char* name;
    std::size_t marked; // among the video packets of the first PES
    bool bounded;
};

class error_marked_packet : public ::testing::TestWithParam<error_mark_case> {};

TEST_P(error_marked_packet, marks_every_packet_that_carries_its_bytes)
{
    const error_mark_case& c = GetParam();
    packet_list packets = split(two_pictures(c.bounded));
    bytes& marked = packets[video_packet(packets, c.marked)];
    marked[1] |= 0x80;
    // On the PES's first packet the slice data begins behind the PES header, the
    // sequence header, the picture header and the slice's start code.
    const std::size_t from = c.marked == 0 ? 4 + 14 + 12 + 8 + 4 : 4;
    std::fill(marked.begin() + static_cast<std::ptrdiff_t>(from), marked.end(), 0x5E);

    const bytes target = clean_keeping_every_rule(joined(packets));
    int carriers = 0;
    int pes = 0;
    for (const transport_packet& packet : packets_of_pid(target, video)) {
        pes += packet.unit_start ? 1 : 0;
        if (std::find(packet.payload.begin(), packet.payload.end(), 0x5E) != packet.payload.end()) {
            ++carriers;
            EXPECT_TRUE(packet.transport_error) << "target packet " << packet.index;
        } else if (pes > 1) {
            EXPECT_FALSE(packet.transport_error) << "target packet " << packet.index << " of the second PES";
        }
    }
    EXPECT_GE(carriers, 1);
}

INSTANTIATE_TEST_SUITE_P(table, error_marked_packet,
                         ::testing::Values(error_mark_case{"pes_start", 0, false},
                                           error_mark_case{"slice_data_before_the_stuffing", 2, false},
                                           error_mark_case{"slice_data_behind_the_stuffing", 5, false},
                                           error_mark_case{"slice_data_behind_the_stuffing_bounded", 5, true}),
                         case_name);

// One PES of 42 packets with private data on many of them and packets lost in many
// places: each field and each gap keeps its place, however many there are. Gaps that
// add up to 16 still show, each on its own.
struct crowded_case {
    const char* name;
    std::size_t fields;              // private data on the packets from the second on
    std::vector<std::size_t> losses; // video packets lost, counted in the whole stream
    std::size_t gaps;                // the counter gaps they make
    bool bounded;
};

class crowded_pes : public ::testing::TestWithParam<crowded_case> {};

std::vector<std::vector<std::uint8_t>> fields_besides_clocks(const bytes& stream)
{
    std::vector<std::vector<std::uint8_t>> fields;
    for (const adaptation_event& event : read_video_track(read_packets(stream), video).events) {
        if (!event.other.empty()) {
            fields.push_back(event.other);
        }
    }
    return fields;
}

TEST_P(crowded_pes, keeps_every_field_and_gap_in_place)
{
    const crowded_case& c = GetParam();
    std::map<std::size_t, bytes> fields;
    for (std::size_t n = 1; n <= c.fields; ++n) {
        fields[n] = private_data_field({static_cast<std::uint8_t>(n)});
    }
    transport_builder stream;
    stream.tables({programme});
    stream.pes(video, picture_pes(0, c.bounded, 7000), fields);
    stream.packet(sound, true, bytes(184, 0x5A));
    stream.pes(video, picture_pes(3600, c.bounded));
    packet_list packets = split(stream.bytes);
    const std::size_t first = video_packet(packets, 0);
    for (auto lost = c.losses.rbegin(); lost != c.losses.rend(); ++lost) {
        packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(first + *lost));
    }
    const bytes source = joined(packets);

    ASSERT_EQ(gap_sizes(source, video).size(), c.gaps);

    const bytes target = clean_keeping_every_rule(source);
    EXPECT_EQ(gap_sizes(target, video), gap_sizes(source, video));
    EXPECT_EQ(fields_besides_clocks(target), fields_besides_clocks(source));
    EXPECT_EQ(cleaned_pes(target, video), (std::vector<bool>{true, true}));
}

const std::vector<std::size_t> nine_single_losses{5, 7, 9, 11, 13, 15, 17, 19, 21};
// Eight single packets and then eight in a row: nine gaps of 16 packets in all.
const std::vector<std::size_t> sixteen_lost{5, 7, 9, 11, 13, 15, 17, 19, 25, 26, 27, 28, 29, 30, 31, 32};
const std::vector<std::size_t> two_runs_of_eight{5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 22, 23, 24, 25, 26, 27};

INSTANTIATE_TEST_SUITE_P(
    table, crowded_pes,
    ::testing::Values(crowded_case{"seventeen_fields", 17, {}, 0, false},
                      crowded_case{"forty_fields", 40, {}, 0, false},
                      crowded_case{"forty_fields_bounded", 40, {}, 0, true},
                      crowded_case{"nine_gaps", 0, nine_single_losses, 9, false},
                      crowded_case{"gaps_adding_up_to_sixteen", 0, sixteen_lost, 9, false},
                      crowded_case{"two_gaps_of_eight", 0, two_runs_of_eight, 2, false},
                      crowded_case{"twenty_fields_and_nine_gaps_bounded", 20, nine_single_losses, 9, true}),
    case_name);

// An adaptation field on the first packet of every PES after the first: it stays on
// that packet, also behind a PES crowded with fields, and a discontinuity there keeps
// covering the counter jump it stands for.
struct first_packet_case {
    const char* name;
    bytes field;
    bool bounded;
    std::size_t fields_before = 0; // private data on the inner packets of the first PES
    int jump = 0;                  // packets skipped in front of each field
};

class field_on_a_first_packet : public ::testing::TestWithParam<first_packet_case> {};

// Every field besides clocks that stood on a PES's first packet, with that PES.
std::vector<std::pair<int, bytes>> first_packet_fields(const bytes& stream)
{
    std::vector<std::pair<int, bytes>> fields;
    for (const adaptation_event& event : read_video_track(read_packets(stream), video).events) {
        if (event.on_unit_start && !event.other.empty()) {
            fields.emplace_back(event.unit, event.other);
        }
    }
    return fields;
}

TEST_P(field_on_a_first_packet, stays_on_it)
{
    const first_packet_case& c = GetParam();
    std::map<std::size_t, bytes> crowd;
    for (std::size_t n = 1; n <= c.fields_before; ++n) {
        crowd[n] = private_data_field({static_cast<std::uint8_t>(n)});
    }
    transport_builder stream;
    stream.tables({programme});
    stream.pes(video, picture_pes(0, c.bounded, crowd.empty() ? 300 : 4000), crowd);
    for (std::uint64_t pts = 3600; pts <= 3 * 3600; pts += 3600) {
        stream.packet(sound, true, bytes(184, 0x5A));
        stream.lose(video, c.jump);
        stream.pes(video, picture_pes(pts, c.bounded), {{0, c.field}});
    }

    const bytes target = clean_keeping_every_rule(stream.bytes);
    const std::vector<std::pair<int, bytes>> fields = first_packet_fields(target);
    EXPECT_EQ(fields, first_packet_fields(stream.bytes));
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(gap_sizes(target, video), gap_sizes(stream.bytes, video));
}

INSTANTIATE_TEST_SUITE_P(
    table, field_on_a_first_packet,
    ::testing::Values(first_packet_case{"random_access", random_access_field, false},
                      first_packet_case{"random_access_bounded", random_access_field, true},
                      first_packet_case{"random_access_with_a_clock", pcr_field(27'000'000, 0x40), false},
                      first_packet_case{"random_access_with_a_clock_bounded", pcr_field(27'000'000, 0x40), true},
                      first_packet_case{"private_data", private_data_field({1, 2, 3}), false},
                      first_packet_case{"random_access_behind_seventeen_fields", random_access_field, false, 17},
                      first_packet_case{"random_access_behind_seventeen_fields_bounded", random_access_field, true,
                                        17},
                      first_packet_case{"discontinuity_over_a_jump", bytes{0xC0}, false, 0, 5},
                      first_packet_case{"discontinuity_over_a_jump_bounded", bytes{0xC0}, true, 0, 5}),
    case_name);

// A PAT and a PMT of the given version that call the video PID `video_type`.
void tables(transport_builder& stream, std::uint8_t version, std::uint8_t video_type)
{
    const auto current = static_cast<std::uint8_t>(0xC1 | version << 1);
    stream.packet(0, true, psi_section(0x00, {0x00, 0x01, current, 0x00, 0x00, 0x00, 0x01, 0xE0, pmt}));
    stream.packet(pmt, true,
                  psi_section(0x02, {0x00, 0x01, current, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, video_type, 0xE1,
                                     0x00, 0xF0, 0x00, 0x03, 0xE1, 0x01, 0xF0, 0x00}));
}

// The second of four PES turns scrambled, or its PID turns into H.264 video, on its
// third packet: from that PES on the video passes as it came, with counters that run on
// from the cleaned PES before it.
struct uncleanable_case {
    const char* name;
    bool scrambled;
    bool bounded;
};

class uncleanable_in_mid_pes : public ::testing::TestWithParam<uncleanable_case> {};

TEST_P(uncleanable_in_mid_pes, passes_that_pes_and_the_rest_as_they_came)
{
    const uncleanable_case& c = GetParam();
    transport_builder stream;
    tables(stream, 0, 0x02);
    stream.pes(video, picture_pes(0, c.bounded));
    stream.packet(sound, true, bytes(184, 0x5A));
    const std::size_t second_pes = stream.bytes.size() / 188;
    stream.pes(video, picture_pes(3600, c.bounded));
    for (std::uint64_t pts = 2 * 3600; pts <= 3 * 3600; pts += 3600) {
        stream.packet(sound, true, bytes(184, 0x5A));
        stream.pes(video, picture_pes(pts, c.bounded));
    }
    packet_list packets = split(stream.bytes);
    if (c.scrambled) {
        packets[second_pes + 2][3] |= 0x80;
    } else {
        transport_builder change;
        tables(change, 1, 0x1B);
        packet_list change_packets = split(change.bytes);
        // Counters that go on from the tables before.
        for (bytes& packet : change_packets) {
            packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | 1);
        }
        packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(second_pes + 2), change_packets.begin(),
                       change_packets.end());
    }
    const bytes source = joined(packets);

    const bytes target = clean_keeping_every_rule(source);
    EXPECT_EQ(cleaned_pes(target, video), (std::vector<bool>{true, false, false, false}));
    const std::vector<transport_packet> was = packets_of_pid(source, video);
    const std::vector<transport_packet> is = packets_of_pid(target, video);
    const auto start_of_second = [](const std::vector<transport_packet>& list) {
        return std::find_if(list.begin() + 1, list.end(), [](const transport_packet& p) { return p.unit_start; }) -
               list.begin();
    };
    const std::ptrdiff_t from = start_of_second(was);
    const std::ptrdiff_t to = start_of_second(is);
    ASSERT_EQ(was.size() - static_cast<std::size_t>(from), is.size() - static_cast<std::size_t>(to));
    for (std::ptrdiff_t k = 0; k < static_cast<std::ptrdiff_t>(was.size()) - from; ++k) {
        EXPECT_TRUE(same_but_counter(was[static_cast<std::size_t>(from + k)].bytes,
                                     is[static_cast<std::size_t>(to + k)].bytes))
            << "source packet " << was[static_cast<std::size_t>(from + k)].index << ", target packet "
            << is[static_cast<std::size_t>(to + k)].index;
    }
    EXPECT_EQ(gap_sizes(target, video), std::vector<int>{}) << "no counter jump";
}

INSTANTIATE_TEST_SUITE_P(table, uncleanable_in_mid_pes,
                         ::testing::Values(uncleanable_case{"scrambled", true, false},
                                           uncleanable_case{"scrambled_bounded", true, true},
                                           uncleanable_case{"becomes_h264", false, false},
                                           uncleanable_case{"becomes_h264_bounded", false, true}),
                         case_name);

// A video packet whose adaptation field cannot be read, in a PES whose stuffing goes:
// it passes byte for byte but for its counter, in its place, and the packets made
// around it count on with no jump or repeat the source did not have.
struct unreadable_case {
    const char* name;
    std::size_t packet; // among the video packets of the first PES
    bool bounded;
};

class unreadable_field : public ::testing::TestWithParam<unreadable_case> {};

TEST_P(unreadable_field, passes_in_place_with_no_new_counter_jump)
{
    const unreadable_case& c = GetParam();
    packet_list packets = split(two_pictures(c.bounded));
    bytes& damaged = packets[video_packet(packets, c.packet)];
    // An adaptation field longer than the packet.
    damaged[3] |= 0x30;
    damaged[4] = 200;
    const bytes kept = damaged;
    const bytes source = joined(packets);

    const bytes target = clean_keeping_every_rule(source);
    const packet_list is = split(target);
    EXPECT_EQ(std::count_if(is.begin(), is.end(), [&](const bytes& p) { return same_but_counter(p, kept); }), 1);
    EXPECT_EQ(gap_sizes(target, video), gap_sizes(source, video));
    EXPECT_EQ(cleaned_pes(target, video).back(), true);
}

INSTANTIATE_TEST_SUITE_P(table, unreadable_field,
                         ::testing::Values(unreadable_case{"before_the_stuffing", 2, false},
                                           unreadable_case{"behind_the_stuffing", 5, false},
                                           unreadable_case{"behind_the_stuffing_bounded", 5, true},
                                           unreadable_case{"last_of_the_pes", 6, false}),
                         case_name);

// A field whose flags announce a clock that its length has no room for leaves the
// packet sound: its payload starts where the length says and is video like any other,
// and the field goes on as it came.
TEST(overrunning_field, leaves_its_payload_to_the_video)
{
    packet_list packets = split(two_pictures(false));
    bytes& damaged = packets[video_packet(packets, 5)];
    damaged[3] |= 0x30;
    damaged[4] = 1;
    damaged[5] = 0x10;
    const bytes target = clean_keeping_every_rule(joined(packets));
    EXPECT_EQ(cleaned_pes(target, video), (std::vector<bool>{true, true}));
}

} // namespace
} // namespace vindrel::testing
