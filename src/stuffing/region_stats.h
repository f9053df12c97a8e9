#pragma once

#include <cstdint>
#include <limits>

namespace vindrel {

// A set of samples: how many there were, their sum, the smallest and the largest.
// The counters are 64-bit so that sources of many gigabytes cannot make them wrap.
struct region_stats {
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::int64_t minimum = std::numeric_limits<std::int64_t>::max();
    std::int64_t maximum = 0;

    void add_sample(std::int64_t value)
    {
        ++count;
        total += value;
        if (value > maximum) {
            maximum = value;
        }
        if (value < minimum) {
            minimum = value;
        }
    }

    // Takes in the samples of another set.
    void add(const region_stats& other)
    {
        count += other.count;
        total += other.total;
        minimum = other.minimum < minimum ? other.minimum : minimum;
        maximum = other.maximum > maximum ? other.maximum : maximum;
    }

    bool empty() const { return count == 0; }
};

} // namespace vindrel
