#pragma once

#include "transport/packet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vindrel::transport {

// The content of an adaptation field without its stuffing: the flags byte and the
// fields the flags announce (clock references, splice countdown, private data,
// extension). A field of stuffing alone has no content.
struct adaptation_content {
    static constexpr std::uint8_t discontinuity_flag = 0x80;
    static constexpr std::uint8_t pcr_flag = 0x10;
    static constexpr std::uint8_t opcr_flag = 0x08;

    std::uint8_t bytes[packet_body_size - 1];
    std::size_t length = 0;

    bool empty() const { return length == 0; }
    void assign(const adaptation_content& other)
    {
        std::memcpy(bytes, other.bytes, other.length);
        length = other.length;
    }
    bool has_discontinuity() const { return length != 0 && (bytes[0] & discontinuity_flag) != 0; }
    // Carries a clock reference, which must keep its place among the other PIDs.
    bool has_clock() const { return length != 0 && (bytes[0] & (pcr_flag | opcr_flag)) != 0; }
};

// Reads the content of the packet's adaptation field; its layout must be valid.
adaptation_content content_of_adaptation_field(const std::uint8_t* packet, const packet_layout& layout);

} // namespace vindrel::transport
