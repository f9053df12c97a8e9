/*
 * Finds surplus zero bytes inside slices and tells a listener where each run starts, how long it
 * is and in which slice. scan passes each byte to step; the state and the counts stay in the
 * object between calls, so a run or a start code may cross from one chunk into the next. finish
 * belongs after the last chunk, as it reports a run that is still open.
 */
#pragma once

#include "stuffing/stuffing_detector.h"

#include <cstdint>

namespace vindrel::testing {

// The stuffing detector written as plainly as possible: one step per byte, straight
// from its state table, with no skipping. The real detector must report exactly what
// this one reports, for every input and every split into chunks.
class reference_detector {
public:
    template <detector_listener Listener>
    void scan(const std::uint8_t* chunk, std::uint32_t length, Listener& listener)
    {
        for (std::uint32_t position = 0; position < length; ++position) {
            step(chunk[position], position, listener);
        }
    }

    template <detector_listener Listener>
    void finish(Listener& listener)
    {
        if (state == in_stuffing) {
            listener.record_region(run_length, slice_code);
        }
        listener.close_picture();
    }

private:
    enum state_name { outside_slice, in_slice, in_stuffing, value_next };

    template <detector_listener Listener>
    void step(std::uint8_t byte, std::uint32_t position, Listener& listener)
    {
        switch (state) {
        case outside_slice:
        case in_slice:
            // The first three zeros after slice data are not stuffing: with 47 00 00 00 00 00 01
            // the region starts at the fourth zero and has length 2.
            if (byte == 0x00 && state == in_slice && zeros >= 3) {
                listener.stuffing_starts(position);
                run_length = 1;
                ++zeros;
                state = in_stuffing;
            } else if (byte == 0x00) {
                ++zeros;
            } else if (byte == 0x01 && zeros >= 2) {
                zeros = 0;
                state = value_next;
            } else {
                zeros = 0;
            }
            break;
        case in_stuffing:
            if (byte == 0x00) {
                ++run_length;
                ++zeros;
            } else {
                listener.record_region(run_length, slice_code);
                listener.stuffing_ends(position);
                // At least four zeros came before, so 0x01 completes a start code prefix; another
                // value is slice data again.
                state = byte == 0x01 ? value_next : in_slice;
                zeros = 0;
            }
            break;
        case value_next:
            if (byte >= 0x01 && byte <= 0xAF) {
                slice_code = byte;
                state = in_slice;
            } else {
                // A picture start code closes a picture, even the first one in the stream. Outside
                // a slice, zeros are never reported.
                if (byte == 0x00) {
                    listener.close_picture();
                }
                state = outside_slice;
            }
            break;
        }
    }

    state_name state = outside_slice;
    std::int64_t zeros = 0;
    std::uint8_t slice_code = 0;
    std::int64_t run_length = 0;
};

} // namespace vindrel::testing
