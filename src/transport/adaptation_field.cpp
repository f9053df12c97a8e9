#include "transport/adaptation_field.h"

#include <cstring>

namespace vindrel::transport {

namespace {

constexpr std::uint8_t splicing_point_flag = 0x04;
constexpr std::uint8_t private_data_flag = 0x02;
constexpr std::uint8_t extension_flag = 0x01;
constexpr std::size_t clock_size = 6;

// Length of the flags byte and the fields it announces, as far as `available` bytes
// hold them; a field that runs past them makes all of them content.
std::size_t fields_length(const std::uint8_t* field, std::size_t available)
{
    const std::uint8_t flags = field[0];
    std::size_t length = 1;
    if ((flags & adaptation_content::pcr_flag) != 0) {
        length += clock_size;
    }
    if ((flags & adaptation_content::opcr_flag) != 0) {
        length += clock_size;
    }
    if ((flags & splicing_point_flag) != 0) {
        length += 1;
    }
    if ((flags & private_data_flag) != 0) {
        if (length >= available) {
            return available;
        }
        // The length byte does not count itself, hence the added 1. With flags 0x12 it sits at
        // offset 7, behind the PCR; if it holds 3, the length becomes 11.
        length += 1 + field[length];
    }
    if ((flags & extension_flag) != 0) {
        if (length >= available) {
            return available;
        }
        length += 1 + field[length];
    }
    return length > available ? available : length;
}

} // namespace

adaptation_content content_of_adaptation_field(const std::uint8_t* packet, const packet_layout& layout)
{
    adaptation_content content;
    // The length is tested first, since without it packet[5] is no flags byte.
    if (layout.adaptation_length == 0 || packet[5] == 0) {
        return content;
    }
    content.length = fields_length(packet + 5, layout.adaptation_length);
    std::memcpy(content.bytes, packet + 5, content.length);
    return content;
}

} // namespace vindrel::transport
