#pragma once

#include "transport/adaptation_field.h"
#include "transport/cleaned_output.h"
#include "transport/packet.h"

#include <cstddef>
#include <cstdint>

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

    void pass(const std::uint8_t* packet) { out.append(packet, packet_size); }
    // Bytes between packets where the stream lost its sync.
    void pass_unaligned(const std::uint8_t* data, std::size_t length) { out.append(data, length); }
    // A payload shorter than the room is padded with adaptation-field stuffing.
    void make(const made_packet& made);

private:
    cleaned_output& out;
};

} // namespace vindrel::transport
