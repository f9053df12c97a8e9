#pragma once

#include <cstddef>
#include <cstdint>

namespace vindrel::transport {

// The fixed-size packets of an MPEG transport stream and the fields of their 4-byte header.
constexpr std::size_t packet_size = 188;
constexpr std::size_t packet_header_size = 4;
// Room after the header, shared by the adaptation field and the payload.
constexpr std::size_t packet_body_size = packet_size - packet_header_size;
constexpr std::uint8_t sync_byte = 0x47;
constexpr std::uint16_t null_pid = 0x1FFF;
constexpr std::uint16_t pid_count = 0x2000;

inline std::uint16_t packet_pid(const std::uint8_t* packet)
{
    return static_cast<std::uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
}
inline bool transport_error(const std::uint8_t* packet) { return (packet[1] & 0x80) != 0; }
inline bool unit_start(const std::uint8_t* packet) { return (packet[1] & 0x40) != 0; }
inline bool scrambled(const std::uint8_t* packet) { return (packet[3] & 0xC0) != 0; }
inline bool has_adaptation_field(const std::uint8_t* packet) { return (packet[3] & 0x20) != 0; }
inline bool has_payload(const std::uint8_t* packet) { return (packet[3] & 0x10) != 0; }
inline std::uint8_t continuity_counter(const std::uint8_t* packet) { return packet[3] & 0x0F; }

// Where a packet's parts lie. A packet whose adaptation field claims more room than
// there is has no usable layout.
struct packet_layout {
    bool valid = false;
    // Bytes of the adaptation field after its length byte; 0 without one.
    std::size_t adaptation_length = 0;
    // Offset of the payload; packet_size when there is none.
    std::size_t payload_start = packet_size;
};

inline packet_layout layout_of(const std::uint8_t* packet)
{
    packet_layout layout;
    std::size_t start = packet_header_size;
    if (has_adaptation_field(packet)) {
        layout.adaptation_length = packet[4];
        // A payload needs at least one byte after the field.
        const std::size_t room = has_payload(packet) ? packet_body_size - 2 : packet_body_size - 1;
        if (layout.adaptation_length > room) {
            return layout;
        }
        start += 1 + layout.adaptation_length;
    }
    layout.valid = true;
    layout.payload_start = has_payload(packet) ? start : packet_size;
    return layout;
}

// Whether data shows transport packets: at least one whole packet, and the sync byte
// at the start of each of the first five packets, or of all there are when fewer
// begin in the data.
inline bool starts_with_packets(const std::uint8_t* data, std::size_t length)
{
    if (length < packet_size) {
        return false;
    }
    for (std::size_t offset = 0; offset < length && offset < 5 * packet_size; offset += packet_size) {
        if (data[offset] != sync_byte) {
            return false;
        }
    }
    return true;
}

} // namespace vindrel::transport
