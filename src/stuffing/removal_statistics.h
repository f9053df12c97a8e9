#pragma once

#include "stuffing/region_stats.h"

#include <array>
#include <cstdint>

namespace vindrel {

// What the remover has cut out so far: stuffing regions by slice start code value
// and bytes removed per picture.
struct removal_statistics {
    // Slice start code values run from 0x01 to 0xAF; entry 0 holds the totals.
    static constexpr int slice_entries = 176;

    std::array<region_stats, slice_entries> slice_stats{};
    region_stats picture_stats{};
    // Bytes removed since the most recent picture start code; -1 before the first one.
    std::int64_t picture_removed = -1;

    // A stuffing region of `length` bytes in a slice with start code value `slice_code` has ended.
    void record_region(std::int64_t length, std::uint8_t slice_code);
    // A picture start code was seen, or the data ended: the picture before it is complete.
    void close_picture();

    // Takes in the figures of another stream (another video of the same source).
    void add(const removal_statistics& other);

    std::int64_t removed_bytes() const { return slice_stats[0].total; }
};

} // namespace vindrel
