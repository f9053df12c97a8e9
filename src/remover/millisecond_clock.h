#pragma once

#include <chrono>
#include <cstdint>

namespace vindrel {

// Reads a clock of elapsed wall time in milliseconds. Only differences of two
// readings mean anything. (std::clock would count processor time on most systems,
// which leaves out every moment spent waiting for the disk.)
using millisecond_clock = std::int64_t (*)();

inline std::int64_t wall_clock_milliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

} // namespace vindrel
