#pragma once

#include <string>
#include <string_view>

namespace vindrel::platform {

// Conversions between the UTF-8 names the program works with and the UTF-16 names of
// Windows. Windows file names may hold unpaired surrogates, which are not Unicode; they
// travel as the three-byte form of their code point (the "WTF-8" convention), so that
// every name survives the round trip and still denotes the same file.
std::string utf16_to_utf8(std::u16string_view text);
std::u16string utf8_to_utf16(std::string_view text);

} // namespace vindrel::platform
