/*
 * Lays out one packet directly in the output's buffer, sizing the adaptation field to fill
 * whatever the payload leaves free of the body.
 */
#include "transport/packet_writer.h"

#include <cstring>

namespace vindrel::transport {

void packet_writer::make(const made_packet& made)
{
    std::uint8_t* packet = out.extend(packet_size);
    if (packet == nullptr) {
        return;
    }
    // Field content, its length byte and the payload must fit in 184 bytes together. A payload of
    // 100 leaves 84: a length byte of 83, then content and stuffing.
    const std::size_t field_length = packet_body_size - made.payload_length;
    packet[0] = sync_byte;
    // A pid of pid_count or more would spill into the flag bits.
    packet[1] = static_cast<std::uint8_t>((made.transport_error ? 0x80 : 0x00) | (made.unit_start ? 0x40 : 0x00) |
                                          made.pid >> 8);
    packet[2] = static_cast<std::uint8_t>(made.pid);
    packet[3] = static_cast<std::uint8_t>((field_length != 0 ? 0x20 : 0x00) | (made.payload_length != 0 ? 0x10 : 0x00) |
                                          (made.counter & 0x0F));
    std::uint8_t* body = packet + packet_header_size;
    if (field_length != 0) {
        // With 183 payload bytes the field is this byte alone, holding 0, without flags or
        // stuffing.
        body[0] = static_cast<std::uint8_t>(field_length - 1);
        std::size_t used = 1;
        if (!made.field.empty()) {
            std::memcpy(body + 1, made.field.bytes, made.field.length);
            used += made.field.length;
        } else if (field_length > 1) {
            // A field of stuffing alone still has its flags byte.
            body[1] = 0x00;
            used = 2;
        }
        std::memset(body + used, 0xFF, field_length - used);
    }
    if (field_length == 0) {
        // Most packets: a full payload, copied as one block of known size.
        std::memcpy(body, made.payload, packet_body_size);
    } else {
        // The payload ends flush with the packet; a length of 0 copies nothing.
        std::memcpy(body + field_length, made.payload, made.payload_length);
    }
}

} // namespace vindrel::transport
