/*
 * Turns blank-separated words of hex digits, each with an optional decimal repeat count after a
 * star, into bytes.
 */
#include "support/hex_bytes.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace vindrel::testing {

std::vector<std::uint8_t> hex_bytes(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream words{std::string(text)};
    std::string word;
    while (words >> word) {
        if (word.size() < 2) {
            throw std::invalid_argument("hex byte needs two digits: " + word);
        }
        const auto star = word.find('*');
        const auto value = static_cast<std::uint8_t>(std::stoul(word.substr(0, star), nullptr, 16));
        // Without a star, substr above took the whole word and the byte counts once; "47*3" gives
        // 0x47 three times.
        const std::size_t repeat = star == std::string::npos ? 1 : std::stoul(word.substr(star + 1));
        bytes.insert(bytes.end(), repeat, value);
    }
    return bytes;
}

} // namespace vindrel::testing
