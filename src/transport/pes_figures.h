#pragma once

#include "stuffing/removal_statistics.h"

#include <cstdint>
#include <vector>

namespace vindrel::transport {

// The stuffing figures of a video PID, counted only for PES that go out cleaned: what
// the filter finds in the current PES waits here until the PES is sure to be cleaned,
// and is forgotten when the PES passes as it came after all.
class pes_figures {
public:
    // Listener of the stuffing filter.
    void record_region(std::int64_t length, std::uint8_t slice_code)
    {
        pending.push_back({length, slice_code});
    }
    void close_picture() { pending.push_back({picture_end, 0}); }

    // The current PES is cleaned: its figures count.
    void commit()
    {
        for (const event& e : pending) {
            if (e.length == picture_end) {
                committed.close_picture();
            } else {
                committed.record_region(e.length, e.slice_code);
            }
        }
        pending.clear();
    }
    // The current PES passes as it came: its figures are dropped. Returns the slice code of
    // its first region, for the part of a region that lay in the PES before it.
    std::uint8_t discard()
    {
        std::uint8_t first_code = 0;
        for (const event& e : pending) {
            if (e.length != picture_end) {
                first_code = e.slice_code;
                break;
            }
        }
        pending.clear();
        return first_code;
    }
    // Stuffing that was removed outside the current PES.
    void record_removed(std::int64_t length, std::uint8_t slice_code)
    {
        if (length > 0) {
            committed.record_region(length, slice_code);
        }
    }
    // A PES passed as it came: the picture in progress is complete, and what follows is
    // counted as another video.
    void close_last_picture()
    {
        committed.close_picture();
        committed.picture_removed = -1;
    }

    const removal_statistics& statistics() const { return committed; }

private:
    // Marks a picture end among the regions.
    static constexpr std::int64_t picture_end = -1;
    struct event {
        std::int64_t length;
        std::uint8_t slice_code;
    };

    std::vector<event> pending;
    removal_statistics committed;
};

} // namespace vindrel::transport
