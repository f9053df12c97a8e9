#pragma once

#include "support/library_cleaning.h"
#include "support/transport_reader.h"
#include "support/transport_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vindrel::testing {

// Cleans a small hand-built stream with the library, whole and in chunks that cut its
// packets anywhere, expects the same target each time and every rule of
// transport_rules.h kept (a second cleaning and an analysis included), and gives the
// target for the checks of the case itself.
inline std::vector<std::uint8_t> clean_keeping_every_rule(const std::vector<std::uint8_t>& source)
{
    const std::size_t whole = source.size() + 1;
    const std::vector<std::uint8_t> target = clean_with_library(source, whole).bytes;
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{157}}) {
        EXPECT_EQ(clean_with_library(source, chunk).bytes, target) << "fed in chunks of " << chunk << " bytes";
    }
    cleaning_case checked(source, target);
    checked.cleaned_again = clean_with_library(target, target.size() + 1).bytes;
    checked.counted_size = clean_with_library(source, whole, true).size;
    for (const std::string& found : check_all_rules(checked)) {
        ADD_FAILURE() << found;
    }
    return target;
}

// The packets of one PID, in order.
inline std::vector<transport_packet> packets_of_pid(const std::vector<std::uint8_t>& stream, std::uint16_t pid)
{
    std::vector<transport_packet> packets = read_packets(stream);
    std::erase_if(packets, [&](const transport_packet& packet) { return packet.pid != pid; });
    return packets;
}

// The longest run of zero bytes: a cleaned picture keeps at most three of its stuffing.
inline std::size_t longest_zero_run(const std::vector<std::uint8_t>& data, std::size_t from = 0,
                                    std::size_t end = SIZE_MAX)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (std::size_t at = from; at < std::min(end, data.size()); ++at) {
        run = data[at] == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A video PID as the rule checks read it: packets whose adaptation field cannot be
// read are no failure there.
inline model_track model_track_of(const std::vector<std::uint8_t>& stream, std::uint16_t pid)
{
    const std::vector<model_packet> packets = read_model_packets(stream).value_or(std::vector<model_packet>{});
    return read_model_track(packets, cleanable_video(packets), pid);
}

// For each PES of a video PID: whether its stuffing is gone.
inline std::vector<bool> cleaned_pes(const std::vector<std::uint8_t>& stream, std::uint16_t pid)
{
    const model_track track = model_track_of(stream, pid);
    std::vector<bool> cleaned;
    for (const model_pes& pes : track.pes) {
        cleaned.push_back(longest_zero_run(track.data, pes.start, pes.end) <= 3);
    }
    return cleaned;
}

// The sizes of a video PID's counter gaps, in order.
inline std::vector<int> gap_sizes(const std::vector<std::uint8_t>& stream, std::uint16_t pid)
{
    std::vector<int> sizes;
    for (const auto& gap : model_track_of(stream, pid).gaps) {
        sizes.push_back(gap.second);
    }
    return sizes;
}

} // namespace vindrel::testing
