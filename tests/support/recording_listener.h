#pragma once

#include "stuffing/removal_statistics.h"
#include "stuffing/stuffing_filter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vindrel::testing {

// Keeps what the filter hands over.
struct vector_sink {
    std::vector<std::uint8_t> kept;
    void keep(const std::uint8_t* data, std::size_t length) { kept.insert(kept.end(), data, data + length); }
};

// Writes down what the detector reports, as a readable log with offsets counted from
// the start of the stream: "region 12+4 in 1" (offset, length, slice start code value)
// and "picture".
struct recording_listener {
    std::uint64_t chunk_offset = 0;
    std::uint64_t region_start = 0;
    std::vector<std::string> events;

    void stuffing_starts(std::uint32_t position) { region_start = chunk_offset + position; }
    void stuffing_ends(std::uint32_t) {}
    void record_region(std::int64_t length, std::uint8_t slice_code)
    {
        events.push_back("region " + std::to_string(region_start) + "+" + std::to_string(length) + " in " +
                         std::to_string(slice_code));
    }
    void close_picture() { events.push_back("picture"); }
};

// The result of cleaning a whole stream.
struct cleaning_result {
    std::vector<std::uint8_t> target;
    removal_statistics statistics;
};

// Lengths of the chunks a stream is fed in, taken in turn and repeated; each at least 1.
using chunk_lengths = std::vector<std::size_t>;

// Calls `feed(offset, length)` for each chunk of a stream of `size` bytes.
template <class Feed>
void for_each_chunk(std::size_t size, const chunk_lengths& lengths, Feed feed)
{
    for (std::size_t offset = 0, i = 0; offset < size; ++i) {
        const std::size_t length = std::min(lengths[i % lengths.size()], size - offset);
        feed(offset, static_cast<std::uint32_t>(length));
        offset += length;
    }
}

// Cleans `source` fed in chunks of these lengths (the last one may be shorter).
inline cleaning_result clean_in_chunks(const std::vector<std::uint8_t>& source, const chunk_lengths& lengths)
{
    cleaning_result result;
    vector_sink sink;
    stuffing_filter<vector_sink> filter(sink, result.statistics);
    for_each_chunk(source.size(), lengths,
                   [&](std::size_t offset, std::uint32_t length) { filter.filter_chunk(source.data() + offset, length); });
    filter.finish();
    result.target = std::move(sink.kept);
    return result;
}

inline cleaning_result clean_in_chunks(const std::vector<std::uint8_t>& source, std::size_t chunk_size)
{
    return clean_in_chunks(source, chunk_lengths{chunk_size});
}

// What the detector reports for `source` fed in chunks of `chunk_size` bytes.
template <class Detector = stuffing_detector>
std::vector<std::string> detector_events(const std::vector<std::uint8_t>& source, std::size_t chunk_size)
{
    Detector detector;
    recording_listener listener;
    for_each_chunk(source.size(), {chunk_size}, [&](std::size_t offset, std::uint32_t length) {
        listener.chunk_offset = offset;
        detector.scan(source.data() + offset, length, listener);
    });
    detector.finish(listener);
    return listener.events;
}

} // namespace vindrel::testing
