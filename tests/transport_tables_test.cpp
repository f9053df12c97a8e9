#include "support/checked_cleaning.h"
#include "support/named_cases.h"
#include "support/stream_builder.h"
#include "support/transport_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vindrel::testing {
namespace {

using vindrel::testing::operator<<;

// Tables as broadcasts and joined recordings bring them: a new transport_stream_id, an
// empty PAT, a PAT in two sections, programmes that go and come back, and a PID that
// two programmes call different things. A PID's PES is cleaned only while every
// programme that lists it calls it MPEG-1 or MPEG-2 video.

using bytes = std::vector<std::uint8_t>;

struct listed_stream {
    std::uint8_t type;
    std::uint16_t pid;
};

struct pat_entry {
    std::uint16_t number;
    std::uint16_t pmt_pid;
};

bytes pat(std::uint16_t stream_id, std::uint8_t version, const std::vector<pat_entry>& programmes,
          std::uint8_t section = 0, std::uint8_t last_section = 0)
{
    bytes body{static_cast<std::uint8_t>(stream_id >> 8), static_cast<std::uint8_t>(stream_id),
               static_cast<std::uint8_t>(0xC1 | version << 1), section, last_section};
    for (const pat_entry& p : programmes) {
        body.insert(body.end(), {static_cast<std::uint8_t>(p.number >> 8), static_cast<std::uint8_t>(p.number),
                                 static_cast<std::uint8_t>(0xE0 | p.pmt_pid >> 8),
                                 static_cast<std::uint8_t>(p.pmt_pid)});
    }
    return psi_section(0x00, body);
}

bytes pmt(std::uint16_t number, std::uint8_t version, const std::vector<listed_stream>& streams)
{
    const std::uint16_t pcr_pid = streams.front().pid;
    bytes body{static_cast<std::uint8_t>(number >> 8),
               static_cast<std::uint8_t>(number),
               static_cast<std::uint8_t>(0xC1 | version << 1),
               0x00,
               0x00,
               static_cast<std::uint8_t>(0xE0 | pcr_pid >> 8),
               static_cast<std::uint8_t>(pcr_pid),
               0xF0,
               0x00};
    for (const listed_stream& s : streams) {
        body.insert(body.end(), {s.type, static_cast<std::uint8_t>(0xE0 | s.pid >> 8),
                                 static_cast<std::uint8_t>(s.pid), 0xF0, 0x00});
    }
    return psi_section(0x02, body);
}

// A PES of one picture whose first slice ends in 200 zero bytes of stuffing.
void picture(transport_builder& stream, std::uint16_t pid)
{
    stream_builder video;
    video.picture().slice(0x01, 400).stuffing(200).slice(0x02, 300);
    stream.pes(pid, pes_packet(0xE0, 0, video.bytes, false));
}

void pictures(transport_builder& stream, const std::vector<std::uint16_t>& pids, int count = 2)
{
    for (int i = 0; i < count; ++i) {
        for (const std::uint16_t pid : pids) {
            picture(stream, pid);
        }
    }
}

std::vector<bool> all(std::size_t count, bool cleaned)
{
    return std::vector<bool>(count, cleaned);
}

// Two recordings joined with cat: the second has tables of its own, whose PAT keeps
// the first one's version but not its transport_stream_id, or keeps the id and brings
// a new version. Its video is cleaned as the first one's is, and where its tables call
// the first one's video PID H.264, that PID passes from there on.
struct joined_case {
    const char* name;
    std::uint16_t stream_id;
    std::uint8_t version;
    std::uint16_t pmt_pid;
    std::uint16_t video_pid = 0x200;
    std::uint8_t video_type = 0x02;
};

class joined_recordings : public ::testing::TestWithParam<joined_case> {};

TEST_P(joined_recordings, read_the_second_ones_tables)
{
    const joined_case& c = GetParam();
    transport_builder first;
    first.packet(0, true, pat(1, 0, {{1, 0x20}}));
    first.packet(0x20, true, pmt(1, 0, {{0x02, 0x100}, {0x03, 0x101}}));
    pictures(first, {0x100});
    transport_builder second;
    second.packet(0, true, pat(c.stream_id, c.version, {{1, c.pmt_pid}}));
    second.packet(c.pmt_pid, true, pmt(1, c.version, {{c.video_type, c.video_pid}, {0x03, 0x201}}));
    pictures(second, {c.video_pid});
    bytes source = first.bytes;
    source.insert(source.end(), second.bytes.begin(), second.bytes.end());

    const bytes target = clean_keeping_every_rule(source);
    const bool second_cleaned = c.video_type == 0x02;
    if (c.video_pid == 0x100) {
        EXPECT_EQ(cleaned_pes(target, 0x100), (std::vector<bool>{true, true, second_cleaned, second_cleaned}));
    } else {
        EXPECT_EQ(cleaned_pes(target, 0x100), all(2, true));
        EXPECT_EQ(cleaned_pes(target, c.video_pid), all(2, second_cleaned));
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, joined_recordings,
    ::testing::Values(joined_case{"new_stream_id_same_version", 2, 0, 0x30},
                      joined_case{"new_stream_id_same_version_same_pmt_pid", 2, 0, 0x20},
                      joined_case{"same_stream_id_new_version", 1, 1, 0x30},
                      joined_case{"same_stream_id_new_version_same_pmt_pid", 1, 1, 0x20},
                      joined_case{"new_stream_id_same_version_calls_the_video_pid_h264", 2, 0, 0x20, 0x100, 0x1B},
                      joined_case{"same_stream_id_new_version_calls_the_video_pid_h264", 1, 1, 0x20, 0x100, 0x1B}),
    case_name);

// A PAT that lists no programme yet, as some multiplexers send first: the video held
// meanwhile is judged by the first tables that name a programme.
TEST(transport_tables, an_empty_first_pat_is_no_refusal)
{
    transport_builder stream;
    stream.packet(0, true, pat(1, 0, {}));
    pictures(stream, {0x100});
    stream.packet(0, true, pat(1, 1, {{1, 0x20}}));
    stream.packet(0x20, true, pmt(1, 0, {{0x02, 0x100}}));
    pictures(stream, {0x100});

    const bytes target = clean_keeping_every_rule(stream.bytes);
    EXPECT_EQ(cleaned_pes(target, 0x100), all(4, true));
}

// A PAT whose programmes are spread over two sections, in either order: the video of
// both is cleaned.
class pat_in_two_sections : public ::testing::TestWithParam<bool> {};

TEST_P(pat_in_two_sections, names_the_programmes_of_both)
{
    const bool second_first = GetParam();
    const bytes sections[] = {pat(1, 0, {{1, 0x20}}, 0, 1), pat(1, 0, {{2, 0x30}}, 1, 1)};
    transport_builder stream;
    stream.packet(0, true, sections[second_first ? 1 : 0]);
    stream.packet(0, true, sections[second_first ? 0 : 1]);
    stream.packet(0x20, true, pmt(1, 0, {{0x02, 0x100}}));
    stream.packet(0x30, true, pmt(2, 0, {{0x02, 0x200}}));
    pictures(stream, {0x100, 0x200});

    const bytes target = clean_keeping_every_rule(stream.bytes);
    EXPECT_EQ(cleaned_pes(target, 0x100), all(2, true));
    EXPECT_EQ(cleaned_pes(target, 0x200), all(2, true));
}

INSTANTIATE_TEST_SUITE_P(order, pat_in_two_sections, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "second_first" : "in_order"; });

// Two programmes; for a while the PAT lists fewer, then both again with the PMTs
// they had. A PID whose programme is gone is no video: its PES pass as they came, and
// it is cleaned again from the first PES after its programme is back.
struct coming_and_going_case {
    const char* name;
    std::vector<pat_entry> meanwhile;
    std::vector<bool> first_cleaned;
    std::vector<bool> second_cleaned;
};

class programmes_coming_and_going : public ::testing::TestWithParam<coming_and_going_case> {};

TEST_P(programmes_coming_and_going, clean_a_pid_only_while_its_programme_is_listed)
{
    const coming_and_going_case& c = GetParam();
    const auto both = [](transport_builder& stream, std::uint8_t version) {
        stream.packet(0, true, pat(1, version, {{1, 0x20}, {2, 0x30}}));
        stream.packet(0x20, true, pmt(1, 0, {{0x02, 0x100}}));
        stream.packet(0x30, true, pmt(2, 0, {{0x02, 0x200}}));
    };
    transport_builder stream;
    both(stream, 0);
    pictures(stream, {0x100, 0x200}, 1);
    stream.packet(0, true, pat(1, 1, c.meanwhile));
    pictures(stream, {0x100, 0x200}, 1);
    both(stream, 2);
    pictures(stream, {0x100, 0x200}, 1);

    const bytes target = clean_keeping_every_rule(stream.bytes);
    EXPECT_EQ(cleaned_pes(target, 0x100), c.first_cleaned);
    EXPECT_EQ(cleaned_pes(target, 0x200), c.second_cleaned);
}

INSTANTIATE_TEST_SUITE_P(
    table, programmes_coming_and_going,
    ::testing::Values(
        coming_and_going_case{"second_goes_and_comes_back", {{1, 0x20}}, {true, true, true}, {true, false, true}},
        coming_and_going_case{"first_goes_and_comes_back", {{2, 0x30}}, {true, false, true}, {true, true, true}},
        coming_and_going_case{"both_go_with_an_empty_pat", {}, {true, false, true}, {true, false, true}}),
    case_name);

// The PID 0x100 is the video of one programme and listed by another: cleaned only
// while that one calls it MPEG-1 or MPEG-2 video too, and otherwise passed byte for
// byte; once the other programme's PMT drops it, from its next PES on.
struct shared_pid_case {
    const char* name;
    std::uint8_t other_type;
    bool cleaned;
};

class pid_listed_by_two_programmes : public ::testing::TestWithParam<shared_pid_case> {};

TEST_P(pid_listed_by_two_programmes, is_cleaned_only_while_both_call_it_video)
{
    const shared_pid_case& c = GetParam();
    transport_builder stream;
    stream.packet(0, true, pat(1, 0, {{1, 0x20}, {2, 0x30}}));
    stream.packet(0x20, true, pmt(1, 0, {{0x02, 0x100}}));
    stream.packet(0x30, true, pmt(2, 0, {{0x02, 0x200}, {c.other_type, 0x100}}));
    pictures(stream, {0x100, 0x200});
    const bytes before_the_change = stream.bytes;
    stream.packet(0x30, true, pmt(2, 1, {{0x02, 0x200}}));
    pictures(stream, {0x100, 0x200});

    const bytes target = clean_keeping_every_rule(stream.bytes);
    EXPECT_EQ(cleaned_pes(target, 0x100), (std::vector<bool>{c.cleaned, c.cleaned, true, true}));
    EXPECT_EQ(cleaned_pes(target, 0x200), all(4, true));
    if (!c.cleaned) {
        const std::vector<transport_packet> was = packets_of_pid(before_the_change, 0x100);
        const std::vector<transport_packet> is = packets_of_pid(target, 0x100);
        ASSERT_GE(is.size(), was.size());
        for (std::size_t k = 0; k < was.size(); ++k) {
            EXPECT_EQ(is[k].bytes, was[k].bytes) << "packet " << k << " of PID 0x100";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, pid_listed_by_two_programmes,
                         ::testing::Values(shared_pid_case{"as_mp2_audio", 0x03, false},
                                           shared_pid_case{"as_mpeg2_audio", 0x04, false},
                                           shared_pid_case{"as_private_data", 0x06, false},
                                           shared_pid_case{"as_mpeg1_video", 0x01, true}),
                         case_name);

} // namespace
} // namespace vindrel::testing
