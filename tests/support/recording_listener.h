#pragma once

#include "remover/removal_statistics.h"
#include "remover/stuffing_filter.h"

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

// Cleans `source` fed in chunks of `chunk_size` bytes (the last one may be shorter).
inline cleaning_result clean_in_chunks(const std::vector<std::uint8_t>& source, std::size_t chunk_size)
{
    cleaning_result result;
    vector_sink sink;
    stuffing_filter<vector_sink> filter(sink, result.statistics);
    for (std::size_t offset = 0; offset < source.size(); offset += chunk_size) {
        const std::size_t length = std::min(chunk_size, source.size() - offset);
        filter.filter_chunk(source.data() + offset, static_cast<std::uint32_t>(length));
    }
    filter.finish();
    result.target = std::move(sink.kept);
    return result;
}

// What the detector reports for `source` fed in chunks of `chunk_size` bytes.
template <class Detector = stuffing_detector>
std::vector<std::string> detector_events(const std::vector<std::uint8_t>& source, std::size_t chunk_size)
{
    Detector detector;
    recording_listener listener;
    for (std::size_t offset = 0; offset < source.size(); offset += chunk_size) {
        const std::size_t length = std::min(chunk_size, source.size() - offset);
        listener.chunk_offset = offset;
        detector.scan(source.data() + offset, static_cast<std::uint32_t>(length), listener);
    }
    detector.finish(listener);
    return listener.events;
}

} // namespace vindrel::testing
