#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vindrel::testing {

// Bytes written the way stream dumps are read: "00 00 01 B3 47 00*7" is the
// sequence header code, one byte 0x47 and seven zero bytes.
std::vector<std::uint8_t> hex_bytes(std::string_view text);

} // namespace vindrel::testing
