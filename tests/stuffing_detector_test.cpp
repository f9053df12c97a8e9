/*
 * Feeds short hand-made streams to the stuffing detector and compares both the cleaned bytes and
 * the reported events with worked examples. Each table entry becomes a test of its own, which
 * repeats the work for every possible chunk size, so a start code or zero run is cut at each of
 * its places. A separate test covers a longer stream in which nothing may be removed.
 */
#include "support/hex_bytes.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

namespace vindrel::testing {
namespace {

// One worked example; 00*7 in the hex text stands for seven zero bytes. An event "region 12+4 in
// 1" gives start, length and slice code value. In the first entry 47 is at offset 8 and the zeros
// fill 9 to 15: the first three stay, so the region starts at 12 and holds the 4 bytes up to 15.
struct detector_case {
    const char* name;
    const char* source;
    const char* target;
    std::vector<std::string> events;
};

// googletest finds this through the type's namespace and prints the name in failure messages
// instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const detector_case& c) { return out << c.name; }

// Every source begins with the sequence header code. The expected events come in the
// order the detector reports them; the last "picture" is the close at the end of the data.
const detector_case detector_cases[] = {
    {"seven_zeros_before_start_code", "00 00 01 B3 00 00 01 01 47 00*7 01 B3",
     "00 00 01 B3 00 00 01 01 47 00 00 00 01 B3", {"region 12+4 in 1", "picture"}},
    {"three_zeros_stay", "00 00 01 B3 00 00 01 01 47 00 00 00 01 B3", "00 00 01 B3 00 00 01 01 47 00 00 00 01 B3",
     {"picture"}},
    {"fourth_zero_goes", "00 00 01 B3 00 00 01 01 47 00 00 00 00 01 B3", "00 00 01 B3 00 00 01 01 47 00 00 00 01 B3",
     {"region 12+1 in 1", "picture"}},
    {"non_zero_byte_ends_region_and_slice_goes_on", "00 00 01 B3 00 00 01 05 47 00*5 47 00*5 01 B5",
     "00 00 01 B3 00 00 01 05 47 00 00 00 47 00 00 00 01 B5", {"region 12+2 in 5", "region 18+2 in 5", "picture"}},
    {"no_slice_data_after_sequence_header_or_extension", "00 00 01 B3 12 00*7 01 B5 34 00*5 01 01",
     "00 00 01 B3 12 00*7 01 B5 34 00*5 01 01", {"picture"}},
    {"run_counts_from_slice_start_code_value", "00 00 01 B3 00 00 01 07 00 00 00 00 47",
     "00 00 01 B3 00 00 01 07 00 00 00 47", {"region 11+1 in 7", "picture"}},
    {"region_open_at_end_of_data", "00 00 01 B3 00 00 01 AF 47 00*5", "00 00 01 B3 00 00 01 AF 47 00 00 00",
     {"region 12+2 in 175", "picture"}},
    {"zeros_after_other_start_code_kept", "00 00 01 B3 00 00 01 01 47 00*6 01 B0 00*5",
     "00 00 01 B3 00 00 01 01 47 00 00 00 01 B0 00*5", {"region 12+3 in 1", "picture"}},
    {"one_zero_before_01_is_no_prefix", "00 00 01 B3 00 00 01 03 47 00 01 00*6 47",
     "00 00 01 B3 00 00 01 03 47 00 01 00 00 00 47", {"region 14+3 in 3", "picture"}},
    {"picture_code_value_is_not_counted", "00 00 01 B3 00 00 01 00 00 01 B5", "00 00 01 B3 00 00 01 00 00 01 B5",
     {"picture", "picture"}},
    {"regions_counted_in_picture_they_end_in",
     "00 00 01 B3 00 00 01 00 11 00 00 01 01 47 00*5 01 02 47 00*6 01 00 22 00 00 01 01 47 00*6",
     "00 00 01 B3 00 00 01 00 11 00 00 01 01 47 00 00 00 01 02 47 00 00 00 01 00 22 00 00 01 01 47 00 00 00",
     {"picture", "region 17+2 in 1", "region 25+3 in 2", "picture", "region 39+3 in 1", "picture"}},
    {"value_01_starts_no_new_prefix", "00 00 01 B3 00 00 01 01 01 00*5 47", "00 00 01 B3 00 00 01 01 01 00 00 00 47",
     {"region 12+2 in 1", "picture"}},
    {"slice_code_changes_only_at_value", "00 00 01 B3 00 00 01 02 00*4 01 09 00*5 01 B7",
     "00 00 01 B3 00 00 01 02 00 00 00 01 09 00 00 00 01 B7", {"region 11+1 in 2", "region 17+2 in 9", "picture"}},
};

class stuffing_detector_cases : public ::testing::TestWithParam<detector_case> {};

// The result must not depend on where the chunks end, so every chunk size is tried,
// from one byte at a time to the whole stream at once.
TEST_P(stuffing_detector_cases, same_target_and_regions_for_every_chunk_size)
{
    const detector_case& c = GetParam();
    const std::vector<std::uint8_t> source = hex_bytes(c.source);
    const std::vector<std::uint8_t> target = hex_bytes(c.target);
    // Target and events come from two separate runs with the same chunk size. An empty source
    // would pass without any check, since the loop would not run.
    for (std::size_t chunk_size = 1; chunk_size <= source.size(); ++chunk_size) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk_size));
        EXPECT_EQ(clean_in_chunks(source, chunk_size).target, target);
        EXPECT_EQ(detector_events(source, chunk_size), c.events);
    }
}

// The entry's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(worked_examples, stuffing_detector_cases, ::testing::ValuesIn(detector_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(stuffing_detector, stream_without_slices_loses_nothing)
{
    // None of the codes B3, B5, 00 and B8 opens a slice, so even 2000 zeros stay. The 2169 bytes
    // in chunks of 7 leave a last chunk of 6.
    std::vector<std::uint8_t> source = hex_bytes("00 00 01 B3 00*100 01 B5 00*9 01 00 00*50 01 B8 00*2000");
    EXPECT_EQ(clean_in_chunks(source, 7).target, source);
}

} // namespace
} // namespace vindrel::testing
