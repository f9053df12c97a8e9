#pragma once

#include "transport/transport_cleaner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::testing {

// A transport stream through the library's cleaner, fed in chunks of `chunk` bytes:
// the bytes it writes, or with `count_only` the size an analysis counts (and no bytes).
struct library_result {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
};

inline library_result clean_with_library(const std::vector<std::uint8_t>& source, std::size_t chunk,
                                         bool count_only = false)
{
    transport::transport_cleaner cleaner(transport::transport_cleaner::default_hold_limit,
                                         count_only ? transport::output_mode::count_only
                                                    : transport::output_mode::bytes);
    library_result result;
    const auto take = [&] {
        cleaner.output().append_to(result.bytes);
        result.size += cleaner.output().size();
        cleaner.output().clear();
    };
    for (std::size_t at = 0; at < source.size(); at += chunk) {
        cleaner.clean(source.data() + at, std::min(chunk, source.size() - at));
        take();
    }
    cleaner.finish();
    take();
    return result;
}

} // namespace vindrel::testing
