#pragma once

#include "transport/adaptation_field.h"
#include "transport/cleaned_output.h"
#include "transport/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vindrel::transport {

// A packet made anew, as it waits for its turn: its header's fields, the
// adaptation-field content it carries, and its payload (held only when bytes are built).
struct made_packet {
    std::uint16_t pid = 0;
    bool unit_start = false;
    bool transport_error = false;
    std::uint8_t counter = 0;
    adaptation_content field;
    std::size_t payload_length = 0;
    std::uint8_t payload[packet_body_size];
};

// Every packet of the cleaned stream goes out through here, passed as it came or made
// anew; this is the one place that knows how an outgoing packet is laid out.
class packet_writer {
public:
    explicit packet_writer(cleaned_output& out) : out(out) {}

    // Payload bytes that fit in one packet beside adaptation-field content of `field_length` bytes.
    static constexpr std::size_t room_beside(std::size_t field_length)
    {
        return field_length == 0 ? packet_body_size : packet_body_size - 1 - field_length;
    }

    // A packet as it came, but for its continuity counter, moved on by `counter_shift`:
    // a PID whose packets were made anew before goes on from the counters made.
    void pass(const std::uint8_t* packet, std::uint8_t counter_shift = 0)
    {
        if (counter_shift == 0 || packet == nullptr) {
            out.append(packet, packet_size);
        } else if (std::uint8_t* copy = out.extend(packet_size)) {
            std::memcpy(copy, packet, packet_size);
            copy[3] = static_cast<std::uint8_t>((copy[3] & 0xF0) | ((copy[3] + counter_shift) & 0x0F));
        }
    }
    // Bytes between packets where the stream lost its sync.
    void pass_unaligned(const std::uint8_t* data, std::size_t length) { out.append(data, length); }
    // A payload shorter than the room is padded with adaptation-field stuffing.
    void make(const made_packet& made);

private:
    cleaned_output& out;
};

} // namespace vindrel::transport
