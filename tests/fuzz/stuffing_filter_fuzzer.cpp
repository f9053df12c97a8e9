// libFuzzer target: arbitrary bytes, split into arbitrary chunks, through the
// detector and the filter. Checks that the fast scan reports what the byte-by-byte
// reference reports, that the target is the input with exactly those regions cut
// out, and that cleaning a cleaned stream removes nothing.

#include "support/recording_listener.h"
#include "support/reference_detector.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vindrel;
using namespace vindrel::testing;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Where the reference detector finds stuffing: the input with those bytes cut out.
struct reference_cutter {
    const std::uint8_t* chunk = nullptr;
    std::vector<std::uint8_t> kept;
    std::uint32_t kept_start = 0;
    bool inside = false;

    void stuffing_starts(std::uint32_t position)
    {
        kept.insert(kept.end(), chunk + kept_start, chunk + position);
        inside = true;
    }
    void stuffing_ends(std::uint32_t position)
    {
        kept_start = position;
        inside = false;
    }
    void record_region(std::int64_t, std::uint8_t) {}
    void close_picture() {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the chunk lengths, the rest is the stream.
    const chunk_lengths lengths{1u + input[0], 1u + input[1] * 7u, 3u, 1u + input[0] * input[1]};
    const std::vector<std::uint8_t> data(input + 2, input + size);

    const auto whole = static_cast<std::uint32_t>(data.size());
    check(detector_events(data, data.size() + 1) == detector_events<reference_detector>(data, data.size() + 1));
    check(detector_events(data, lengths[0]) == detector_events<reference_detector>(data, data.size() + 1));

    reference_detector reference;
    reference_cutter cutter;
    cutter.chunk = data.data();
    reference.scan(data.data(), whole, cutter);
    if (!cutter.inside) {
        cutter.kept.insert(cutter.kept.end(), data.begin() + cutter.kept_start, data.end());
    }

    const cleaning_result cleaned = clean_in_chunks(data, lengths);
    check(cleaned.target == cutter.kept);
    check(cleaned.target.size() + static_cast<std::uint64_t>(cleaned.statistics.removed_bytes()) == data.size());

    const cleaning_result again = clean_in_chunks(cleaned.target, cleaned.target.size() + 1);
    check(again.statistics.removed_bytes() == 0);
    check(again.target == cleaned.target);
    return 0;
}
