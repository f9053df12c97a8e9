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
