#include "transport/section_reader.h"

namespace vindrel::transport {

namespace {

// The CRC-32 of the table sections: polynomial 0x04C11DB7, bits taken most
// significant first, no final inversion.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) != 0 ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        }
        table[i] = crc;
    }
    return table;
}();

} // namespace

bool section_reader::crc_matches(std::span<const std::uint8_t> bytes)
{
    // Sections without the long syntax carry no CRC; the tables read here all have it.
    if (bytes.size() < 12 || (bytes[1] & 0x80) == 0) {
        return false;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc = crc << 8 ^ crc_table[(crc >> 24 ^ byte) & 0xFF];
    }
    // Run over the section with its own CRC at the end, the register comes out as 0.
    return crc == 0;
}

} // namespace vindrel::transport
