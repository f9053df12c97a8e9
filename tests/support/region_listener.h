#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vindrel::testing {

// Where the detector finds stuffing in a stream: start and length of each region.
struct region_listener {
    std::uint32_t start = 0;
    std::vector<std::pair<std::size_t, std::size_t>> regions;

    void stuffing_starts(std::uint32_t position) { start = position; }
    void stuffing_ends(std::uint32_t) {}
    void record_region(std::int64_t length, std::uint8_t) { regions.emplace_back(start, length); }
    void close_picture() {}
};

} // namespace vindrel::testing
