#include "stuffing/removal_statistics.h"
#include "support/hex_bytes.h"
#include "support/recording_listener.h"

#include <gtest/gtest.h>

namespace vindrel::testing {
namespace {

struct expected_stats {
    std::int64_t count, total, minimum, maximum;
};

void expect_stats(const region_stats& actual, const expected_stats& expected)
{
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.total, expected.total);
    EXPECT_EQ(actual.minimum, expected.minimum);
    EXPECT_EQ(actual.maximum, expected.maximum);
}

TEST(region_stats, first_sample_is_minimum_and_maximum)
{
    region_stats stats;
    EXPECT_TRUE(stats.empty());
    stats.add_sample(7);
    expect_stats(stats, {1, 7, 7, 7});
    stats.add_sample(3);
    stats.add_sample(9);
    expect_stats(stats, {3, 19, 3, 9});
}

TEST(region_stats, sample_zero_becomes_the_minimum)
{
    region_stats stats;
    stats.add_sample(0);
    expect_stats(stats, {1, 0, 0, 0});
}

TEST(region_stats, samples_beyond_32_bits_are_exact)
{
    region_stats stats;
    stats.add_sample(3000000000);
    stats.add_sample(3000000000);
    expect_stats(stats, {2, 6000000000, 3000000000, 3000000000});
}

// Two slices before the first picture, then two pictures; the last one ends inside
// a stuffing region.
const char* const stream_with_pictures =
    "00 00 01 B3 00 00 01 05 47 00*6 01 "            // slice 5 before any picture: 3 removed
    "00 11 00 00 01 05 47 00 00 00 01 "              // picture 1: nothing removed
    "00 22 00 00 01 07 47 00*9 01 07 33 00*5";       // picture 2: 6, then 2 open at the end

TEST(removal_statistics, regions_are_counted_per_slice_and_per_picture)
{
    const auto source = hex_bytes(stream_with_pictures);
    for (std::size_t chunk_size : {std::size_t{1}, std::size_t{5}, source.size()}) {
        SCOPED_TRACE("chunk size " + std::to_string(chunk_size));
        const removal_statistics stats = clean_in_chunks(source, chunk_size).statistics;
        expect_stats(stats.slice_stats[0], {3, 11, 2, 6});
        expect_stats(stats.slice_stats[5], {1, 3, 3, 3});
        expect_stats(stats.slice_stats[7], {2, 8, 2, 6});
        // The 3 bytes before the first picture count in no picture; the region open
        // at the end of the data counts in the last picture.
        expect_stats(stats.picture_stats, {2, 8, 0, 8});
        EXPECT_TRUE(stats.slice_stats[1].empty());
    }
}

TEST(removal_statistics, region_across_a_chunk_end_is_one_sample)
{
    const auto source = hex_bytes("00 00 01 B3 00 00 01 01 47 00*8 01 B7");
    // The zero run begins at offset 9: chunks of 14 bytes put its end in the next chunk.
    const removal_statistics stats = clean_in_chunks(source, 14).statistics;
    expect_stats(stats.slice_stats[0], {1, 5, 5, 5});
}

TEST(removal_statistics, stream_without_pictures_has_no_picture_samples)
{
    const removal_statistics stats = clean_in_chunks(hex_bytes("00 00 01 B3 00 00 01 01 47 00*5"), 4).statistics;
    EXPECT_TRUE(stats.picture_stats.empty());
}

} // namespace
} // namespace vindrel::testing
