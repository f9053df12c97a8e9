#pragma once

#include "stuffing/removal_statistics.h"
#include "stuffing/stuffing_detector.h"

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace vindrel {

// Where the kept bytes go.
template <class S>
concept kept_bytes_sink = requires(S& sink, const std::uint8_t* data, std::size_t length) {
    sink.keep(data, length);
};

// Runs the stuffing detector over a stream fed chunk by chunk, hands every byte that
// is not stuffing to the sink, in order and straight from the chunk, and counts what
// it leaves out. A kept range is handed over when stuffing begins and at each chunk end.
// The figures go to `Statistics`, which takes regions and picture ends as
// removal_statistics does.
template <kept_bytes_sink Sink, class Statistics = removal_statistics>
class stuffing_filter {
public:
    stuffing_filter(Sink& sink, Statistics& statistics) : sink(sink), statistics(statistics) {}

    void filter_chunk(const std::uint8_t* data, std::uint32_t length)
    {
        chunk = data;
        detector.scan(data, length, *this);
        if (kept_start != -1) {
            keep_up_to(length);
            kept_start = 0;
        }
    }

    bool in_stuffing() const { return detector.in_stuffing(); }
    // `length` zero bytes that follow the last chunk inside a stuffing region are all
    // stuffing: taken at once, keeping nothing. Only in_stuffing().
    void skip_stuffing_zeros(std::uint32_t length) { detector.lengthen_stuffing(length); }

    // The data has ended; the tail of the last chunk has already gone out.
    void finish()
    {
        detector.finish(*this);
        kept_start = -1;
    }

    // Listener of the detector.
    void stuffing_starts(std::uint32_t position)
    {
        keep_up_to(position);
        kept_start = -1;
    }
    void stuffing_ends(std::uint32_t position) { kept_start = static_cast<std::int32_t>(position); }
    void record_region(std::int64_t length, std::uint8_t slice_code) { statistics.record_region(length, slice_code); }
    void close_picture() { statistics.close_picture(); }

private:
    void keep_up_to(std::uint32_t end)
    {
        const auto start = static_cast<std::uint32_t>(kept_start);
        if (end > start) {
            sink.keep(chunk + start, end - start);
        }
    }

    Sink& sink;
    Statistics& statistics;
    stuffing_detector detector;
    const std::uint8_t* chunk = nullptr;
    // Start of the kept range not yet handed to the sink; -1 inside a stuffing region.
    std::int32_t kept_start = 0;
};

} // namespace vindrel
