#pragma once

#include "stuffing/byte_search.h"

#include <concepts>
#include <cstdint>

namespace vindrel {

// What the detector reports while it scans. Positions are indexes into the chunk
// being scanned.
template <class L>
concept detector_listener = requires(L& listener, std::uint32_t position, std::int64_t length,
                                     std::uint8_t slice_code) {
    // The byte at `position` is the first byte of a stuffing region.
    listener.stuffing_starts(position);
    // The stuffing region ended before `position`; that byte is kept again.
    listener.stuffing_ends(position);
    // A stuffing region of `length` bytes inside a slice with this start code value is complete.
    listener.record_region(length, slice_code);
    // A picture start code was seen, or the data ended.
    listener.close_picture();
};

// Finds zero-byte stuffing in an MPEG-2 video elementary stream.
//
// It follows the start codes just far enough to know whether a byte lies in slice
// data, and there it marks every zero byte of a zero run after the first three as
// stuffing. The verdict for a byte depends only on that byte and the ones before it,
// so the stream may be fed in chunks of any size: the state carries over unchanged.
// The detector knows nothing of files or output; it only tells its listener.
class stuffing_detector {
public:
    // Examines every byte of the chunk in order. Most bytes cannot change the state,
    // so the scan skips ahead wherever it can and steps byte by byte only near zero
    // bytes; the outcome is that of stepping through every byte.
    template <detector_listener Listener>
    void scan(const std::uint8_t* chunk, std::uint32_t length, Listener& listener)
    {
        std::uint32_t position = 0;
        while (position < length) {
            if (was_stuffing) {
                // Inside a stuffing region every zero byte only lengthens it.
                const std::uint32_t end = find_non_zero(chunk, position, length);
                run_length += end - position;
                zero_count += end - position;
                position = end;
            } else if (zero_count == 0 && !expect_code) {
                // Here a non-zero byte changes nothing, and neither does a lone zero
                // byte followed by one: only two zero bytes in a row can begin a start
                // code prefix or a stuffing region.
                position = find_zero_pair(chunk, position, length);
            }
            if (position == length) {
                break;
            }
            step(chunk[position], position, listener);
            ++position;
        }
    }

    // The last byte scanned belongs to a stuffing region.
    bool in_stuffing() const { return was_stuffing; }
    // Zero bytes that come while a stuffing region is open only lengthen it: takes
    // `length` of them in one step, as scan would. Only in_stuffing().
    void lengthen_stuffing(std::uint32_t length)
    {
        run_length += length;
        zero_count += length;
    }

    // The data has ended: a region still open is complete, and so is the last picture.
    template <detector_listener Listener>
    void finish(Listener& listener)
    {
        if (was_stuffing) {
            listener.record_region(run_length, slice_code);
        }
        listener.close_picture();
    }

private:
    template <detector_listener Listener>
    void step(std::uint8_t byte, std::uint32_t position, Listener& listener)
    {
        bool in_stuffing = false;
        if (expect_code) {
            // The byte after a start code prefix is a start code value. It is never
            // counted as a zero and never starts a new prefix.
            expect_code = false;
            in_slice = byte >= 0x01 && byte <= 0xAF;
            if (in_slice) {
                slice_code = byte;
            } else if (byte == 0x00) {
                listener.close_picture();
            }
        } else if (byte == 0x00) {
            in_stuffing = was_stuffing || (in_slice && zero_count >= 3);
            ++zero_count;
        } else {
            if (byte == 0x01 && zero_count >= 2) {
                expect_code = true;
            }
            zero_count = 0;
        }

        if (in_stuffing && !was_stuffing) {
            listener.stuffing_starts(position);
            run_length = 1;
        } else if (in_stuffing) {
            ++run_length;
        } else if (was_stuffing) {
            listener.record_region(run_length, slice_code);
            listener.stuffing_ends(position);
        }
        was_stuffing = in_stuffing;
    }

    // Zero bytes since the last non-zero byte; a start code value neither counts nor resets it.
    std::int64_t zero_count = 0;
    // The most recent start code value was a slice start code.
    bool in_slice = false;
    // The bytes before completed a start code prefix: the next byte is a start code value.
    bool expect_code = false;
    // The previous byte belonged to a stuffing region.
    bool was_stuffing = false;
    // Value of the most recent slice start code (0x01..0xAF).
    std::uint8_t slice_code = 0;
    // Length of the current (after its end: the last) stuffing region.
    std::int64_t run_length = 0;
};

} // namespace vindrel
