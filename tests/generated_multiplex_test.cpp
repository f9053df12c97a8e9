#include "support/hex_bytes.h"
#include "support/library_cleaning.h"
#include "support/multiplex_generator.h"
#include "support/transport_rules.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vindrel::testing {
namespace {

// Multiplexes built from a seed, cleaned by the library and held against every rule.
// A failure names the seed's choices and each broken rule with its packet.
class generated_multiplex_test : public ::testing::TestWithParam<std::uint64_t> {};

std::string joined(const violations& found)
{
    return std::accumulate(found.begin(), found.end(), std::string(),
                           [](std::string text, const std::string& line) { return text + "\n  " + line; });
}

TEST_P(generated_multiplex_test, keeps_every_rule)
{
    const generated_multiplex multiplex = generate_multiplex(GetParam());
    // Chunks of odd sizes cut packets and PES anywhere.
    const std::size_t chunk = 1 + GetParam() * 7919 % 70000;
    const library_result target = clean_with_library(multiplex.bytes, chunk);
    cleaning_case checked(multiplex.bytes, target.bytes);
    checked.cleaned_again = clean_with_library(target.bytes, chunk).bytes;
    checked.counted_size = clean_with_library(multiplex.bytes, chunk, true).size;
    const violations found = check_all_rules(checked);
    EXPECT_TRUE(found.empty()) << multiplex.shape << joined(found);
}

std::string seed_name(const ::testing::TestParamInfo<std::uint64_t>& info)
{
    return "seed_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(seeds, generated_multiplex_test, ::testing::Range<std::uint64_t>(1, 301), seed_name);

// Inputs of the transport fuzzer that broke a rule, steering the generator as the
// fuzzer does: the first byte picks the chunk length, the rest the choices, for a
// multiplex of a few pictures.
struct fuzz_finding {
    const char* name;
    const char* input;
};

std::ostream& operator<<(std::ostream& out, const fuzz_finding& finding)
{
    return out << finding.name;
}

const fuzz_finding fuzz_findings[] = {
    // The packet whose adaptation field cannot be read keeps its own counter: the gaps in
    // front of it and behind it are two jumps, not one of both sizes.
    {"gaps_on_both_sides_of_an_unreadable_packet",
     "5b 24 4e 63 57 9e*55 92*41 ff*8 92*31 ff*8 92*23 2a 00*5 92 9e*6 2c 44 9b f6 67"},
    // Lost packets in front of and behind a discontinuity in one zero run: those behind it
    // go into the discontinuity, those in front stay a jump of their own.
    {"gaps_on_both_sides_of_a_discontinuity_in_a_zero_run",
     "64 0b 4f f3 0f ed 08 7b 24 3e d1 12 1d 88 f7 af a7 b6 6a 11 b3 62 0c 40 a9 3b 97*29 8a 97*12"},
    {"gap_behind_a_discontinuity_at_the_place_of_an_earlier_gap",
     "64 0b 4f f3 0f ed 08 7b 24 3e d1 12 1d 88 f7 af a7 c9 b6 6a 11 b3 62 0c 40 3b 97*16 00*3 9f 42 5a 97*7 8a "
     "97*4"},
    // A discontinuity that the zero run brought behind another field, with a packet lost
    // right after it: it must not come behind the jump of that loss.
    {"loss_after_a_discontinuity_behind_another_field",
     "7f 6e 33 36 d0 e0 65 67 55 8b 81 44 72 97*15 87 97*6 64 0b 4f f3 0f ed fc 84 db c1 d1 12 1d 88 f7 af a7 c9 95 "
     "6a 11 b3 62 0c a9 3b 3d be 00*3 9f 83 97*4 91 97*17 b7 49 28 8e 3f d5 55 67 bc 23 10 db f9 bb 78 78 23 97 be f8 "
     "c6 da a5 78 23 51 c1 83 c5 59 71 65 1f a5 b7 40 cc 36 ff 97 be d7 05 81 c3 4c 33 c8 8e"},
    // Two video PIDs: a discontinuity right behind a field on the packet before it. Put
    // off to the next packet, the second cleaning no longer finds the gap that ended the
    // first packet there, and cuts it otherwise.
    {"discontinuity_right_behind_another_field", "40 45 c8 53 43 60 67 d0 66 0e b8 85"},
    // A discontinuity and a jump at the same place in the data: which comes first is told
    // by their packets.
    {"jump_and_discontinuity_at_one_place",
     "64 0b 4f f3 0f ed 08 7b 24 3e d1 12 1d af a7 c9 b6 6a 11 b3 62 0c 40 a9 3b 97*18 6d 97*12 69 67 97 "
     "39 42 5b 73 43 ed d5 6b 6d 49 c8 60 67 0e d0 7a 23 30 d7 a1 42 5a 97*7 8a 97*21 0c 40 a9 3b 97*18 6d "
     "97*12 69 67 97 39 42 5b 73 43 ed d5 6b 6d 49 c8 60 67 0e d0 7a 23 30 d7 a1 42 5a 97*7 8a 97*15 3d be "
     "77 e5 43 66 06 26 20 91 67 51 83 85"},
    // Gaps of 18 packets in all with nothing kept between them are one jump, which the
    // counters, counting to 16, show as one of 2.
    {"gaps_of_more_than_15_packets_in_one_jump",
     "64 0b 4f f3 0f ed 08 7b 24 3e d1 12 1d 88 f7 af a7 c9 b6 6a 11 b3 62 0c 40 a9 3b 97*18 6d 97*12 69 "
     "67 97 39 42 5b 73 05 00*7 67 0e d0 7a 23 30 6f*69 5d 6f*36 d7 a1 42 5a 97*7 8a 97*18 00 00 63 30 00 "
     "07 c7 ac 97*4 3d be 77 e5 43 66 06 26 20 91 67 51 83 85"},
    // Gaps behind an unreadable packet that a zero run brings in front of its place: their
    // jump must not go on a packet in front of it.
    {"gaps_behind_an_unreadable_packet_in_a_zero_run",
     "64 0b 4f f3 0f ed 08 79 24 3e d1 12 1d 88 f7 af a7 c9 b6 6a 11 b3 62 0c 40 a9 3b 97*31 69 67 97 38 "
     "42 5b 73 43 ed d5 6b 6d 49 c8 60 67 0e d0 7a a3 30 d7 a1 e7 6d ce fe 5d 71 b7 c6 80 68 c6 13 8c 42 "
     "5a 97*7 8a 97*20 85 60 97 3d be 77 e5 43 66 ff 72 be a1 92 8d be 4c db a2 11 a7 70 a3 c7 54 aa 52 06 "
     "26 20 91 67 51 83 85 be fd"},
    // A discontinuity among the removed zeros of a run, with a packet lost behind it: the
    // gap ends the packet in front of it, and a second cleaning, which no longer sees the
    // gap, must start a packet at the discontinuity all the same.
    {"discontinuity_in_the_middle_of_a_zero_run",
     "64 0b 4f f3 0f ed 08 7b 00 3e d1 12 1d af a7 c9 6a 11 62 0c 00 a9 3b 97*13 08 00*3 97 97 00 97 00 97*10 69 67 "
     "97 39 42 5b 73 43 ed d5 6b 6d 49 c8 60 67 0e d0 30 d7 a1 5a 97*7 8a 97*21 a9 3b 97*18 6d 97*11 67 97 39 5b 73 "
     "43 ed d5 6b 6d 49 c8 60 67 0e d0 7a 30 a1 23 d7 97*6 00 97 97 00 6d 97*11 00 69 67 97 39 42 5b 73 43 ed d5 6b "
     "6d 49 c8 60 67 0e d0 7a 30 d7 a1 42 5a 97*7 8a 97*3 8a 97*7 00 97*7 3d be 77 01 00*7 51 83 85"},
    // A discontinuity with a jump goes alone at the end of a PES, with no payload, and an
    // unreadable packet follows: the jump shows on that packet's counter. Cleaned again, it
    // is a gap in front of the unreadable packet, which must take it, not a later packet.
    {"jump_in_front_of_an_unreadable_packet_at_a_pes_end",
     "64 00 4f f3 0f ed 08 7b 24 3e d1 12 1d 54 00*7 b3 62 0c 40 3b 97 97 00 97*4 b7 97*8 00*3 9f 42 5a "
     "97*7 8a 97*4"},
};

class fuzz_finding_test : public ::testing::TestWithParam<fuzz_finding> {};

TEST_P(fuzz_finding_test, keeps_every_rule)
{
    const std::vector<std::uint8_t> input = hex_bytes(GetParam().input);
    choice_source choices(input.data() + 1, input.size() - 1);
    multiplex_layout layout;
    layout.most_pictures = 6;
    layout.most_video_bytes = 16 * 1024;
    const generated_multiplex multiplex = generate_multiplex(choices, layout);
    const std::size_t chunk = 1 + input[0] % 64 * 1021;
    const library_result target = clean_with_library(multiplex.bytes, chunk);
    cleaning_case checked(multiplex.bytes, target.bytes);
    checked.cleaned_again = clean_with_library(target.bytes, target.bytes.size() + 1).bytes;
    checked.counted_size = clean_with_library(multiplex.bytes, chunk, true).size;
    const violations found = check_all_rules(checked);
    EXPECT_TRUE(found.empty()) << multiplex.shape << joined(found);
}

INSTANTIATE_TEST_SUITE_P(findings, fuzz_finding_test, ::testing::ValuesIn(fuzz_findings),
                         [](const ::testing::TestParamInfo<fuzz_finding>& info) { return info.param.name; });

// Recordings with a PAT and a PMT packet right in front of every I-frame, as recorders
// write them that cut at those places: each I-frame's first packet still follows its
// tables, and the PES before it ends before them.
class recorder_layout_test : public ::testing::TestWithParam<std::uint64_t> {};

// PES of the first programme's video (PID 0x100) right behind a PAT and its PMT (0x20).
std::size_t pes_behind_tables(const std::vector<std::uint8_t>& stream)
{
    const std::vector<model_packet> packets = read_model_packets(stream).value_or(std::vector<model_packet>{});
    std::size_t count = 0;
    for (std::size_t i = 2; i < packets.size(); ++i) {
        count +=
            packets[i - 2].pid == 0 && packets[i - 1].pid == 0x20 && packets[i].pid == 0x100 && packets[i].unit_start
                ? 1
                : 0;
    }
    return count;
}

TEST_P(recorder_layout_test, keeps_the_tables_in_front_of_every_i_frame)
{
    multiplex_layout layout;
    layout.tables_before_i_frames = true;
    layout.damage = false;
    const generated_multiplex multiplex = generate_multiplex(GetParam(), layout);
    const library_result target = clean_with_library(multiplex.bytes, 1 + GetParam() * 4099 % 30000);
    ASSERT_GE(pes_behind_tables(multiplex.bytes), 3u) << multiplex.shape;
    const cleaning_case checked(multiplex.bytes, target.bytes);
    const violations found = tables_stay_in_front(checked);
    EXPECT_TRUE(found.empty()) << multiplex.shape << joined(found);
}

INSTANTIATE_TEST_SUITE_P(seeds, recorder_layout_test, ::testing::Range<std::uint64_t>(1, 41), seed_name);

} // namespace
} // namespace vindrel::testing
