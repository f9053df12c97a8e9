#pragma once

#include "stuffing/byte_search.h"
#include "transport/byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace vindrel::transport {

// The bytes of a PES not yet sent: its header, then its cleaned payload.
//
// Bytes sent go from the front; they are let go of in one move now and then rather
// than one packet at a time, which would move what is left every time.
//
// An analysis builds no packets: it keeps the header, whose fields are read and
// rewritten, and only counts the payload, together with its leading zeros, which
// decide where the kept zeros of a run that crosses from the PES before belong.
// Both ways give the same sizes.
class pes_content {
public:
    explicit pes_content(bool keeps_payload) : keeps_payload(keeps_payload) {}

    // Bytes not yet sent.
    std::size_t size() const { return length; }
    // Room for bytes before the store must grow.
    std::size_t capacity() const { return bytes.capacity(); }
    // The first unsent byte; none when the payload is only counted.
    const std::uint8_t* data() const { return keeps_payload ? bytes.data() + front : nullptr; }
    // The unsent byte `index` places on, or none when the payload is only counted.
    const std::uint8_t* at(std::size_t index) const { return keeps_payload ? data() + index : nullptr; }
    // A byte of the header, counted from the PES's start; while nothing is sent.
    std::uint8_t& header_byte(std::size_t index) { return bytes[index]; }

    void clear()
    {
        bytes.clear();
        front = 0;
        length = 0;
        payload = 0;
        leading_zeros = 0;
    }

    void append_header(const std::uint8_t* data, std::size_t count)
    {
        bytes.append(data, count);
        length += count;
    }

    void append_payload(const std::uint8_t* data, std::size_t count)
    {
        if (leading_zeros == payload) {
            leading_zeros += find_non_zero(data, 0, static_cast<std::uint32_t>(count));
        }
        if (keeps_payload) {
            bytes.append(data, count);
        }
        length += count;
        payload += count;
    }

    void append_zeros(std::size_t count)
    {
        if (leading_zeros == payload) {
            leading_zeros += count;
        }
        if (keeps_payload) {
            bytes.append_zeros(count);
        }
        length += count;
        payload += count;
    }

    // Zeros in front of the payload; while nothing is sent.
    void prepend_payload_zeros(std::size_t count)
    {
        if (keeps_payload) {
            const std::size_t header = bytes.size() - payload;
            bytes.insert_zeros(header, count);
        }
        leading_zeros += count;
        length += count;
        payload += count;
    }

    // Takes the last `count` bytes of the payload off again.
    void drop_back(std::size_t count)
    {
        if (keeps_payload) {
            bytes.shrink_to(bytes.size() - count);
        }
        length -= count;
        payload -= count;
        if (leading_zeros > payload) {
            leading_zeros = payload;
        }
    }

    // The first `count` bytes are sent.
    void drop_front(std::size_t count)
    {
        length -= count;
        if (!keeps_payload) {
            return;
        }
        front += count;
        if (length == 0) {
            bytes.clear();
            front = 0;
        } else if (front >= compaction_step) {
            bytes.erase_front(front);
            front = 0;
        }
    }

    // Zero bytes at the start of the payload; while nothing is sent.
    std::size_t leading_payload_zeros() const { return leading_zeros; }
    // The payload so far is zeros only (or nothing).
    bool payload_all_zeros() const { return leading_zeros == payload; }

private:
    // Sent bytes are let go of once this many have gathered.
    static constexpr std::size_t compaction_step = 64 * 1024;

    bool keeps_payload;
    // The header, then (when kept) the payload, behind `front` sent bytes.
    byte_buffer bytes;
    std::size_t front = 0;
    std::size_t length = 0;
    // Payload bytes taken in, sent or not, and how many of them lead with zeros.
    std::size_t payload = 0;
    std::size_t leading_zeros = 0;
};

} // namespace vindrel::transport
