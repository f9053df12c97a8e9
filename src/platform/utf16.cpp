/*
 * Converts names between UTF-16 and UTF-8, one code point at a time. Towards UTF-16,
 * next_code_point decodes and moves the caller's index, and append_utf16 writes the result;
 * towards UTF-8, the loop joins surrogate pairs itself before append_utf8 encodes them. Malformed
 * UTF-8 raises no error but turns into replacement characters, so such input does not convert back
 * to the same bytes.
 */
#include "platform/utf16.h"

#include <cstdint>

namespace vindrel::platform {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The range is not checked here: both callers' values stay at or below 0x10FFFF. For example,
// 0x20AC takes three bytes, E2 82 AC.
void append_utf8(std::string& out, char32_t code_point)
{
    const auto byte = [&](char32_t value) { out.push_back(static_cast<char>(static_cast<std::uint8_t>(value))); };
    if (code_point < 0x80) {
        byte(code_point);
    } else if (code_point < 0x800) {
        byte(0xC0 | (code_point >> 6));
        byte(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        byte(0xE0 | (code_point >> 12));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    } else {
        byte(0xF0 | (code_point >> 18));
        byte(0x80 | ((code_point >> 12) & 0x3F));
        byte(0x80 | ((code_point >> 6) & 0x3F));
        byte(0x80 | (code_point & 0x3F));
    }
}

void append_utf16(std::u16string& out, char32_t code_point)
{
    if (code_point < 0x10000) {
        // A lone surrogate code point also lands here and becomes the single unit it came from.
        out.push_back(static_cast<char16_t>(code_point));
    } else {
        // 0x1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten DE00.
        code_point -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
}

// Decodes the sequence at `text[i]` and advances `i` past it. A byte that begins no
// valid sequence becomes the replacement character and is skipped alone.
char32_t next_code_point(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++i;
        return replacement_character;
    }
    // Needs i < text.size(), or the subtraction would wrap; it keeps the reads below in bounds.
    if (text.size() - i < length) {
        ++i;
        return replacement_character;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto follower = static_cast<std::uint8_t>(text[i + k]);
        if ((follower & 0xC0) != 0x80) {
            // Only the lead is skipped, since the follower may begin a sequence: E2 41 42 gives
            // U+FFFD, then "AB".
            ++i;
            return replacement_character;
        }
        code_point = (code_point << 6) | (follower & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800) and F4 90 80 80, which gives
    // 0x110000. Surrogates must pass, or unpaired ones would be lost.
    if (code_point < smallest || code_point > 0x10FFFF) {
        ++i;
        return replacement_character;
    }
    i += length;
    return code_point;
}

} // namespace

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // An unpaired surrogate is written as its own code point.
        append_utf8(out, unit);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    // next_code_point advances i by at least one, so the loop ends.
    for (std::size_t i = 0; i < text.size();) {
        append_utf16(out, next_code_point(text, i));
    }
    return out;
}

} // namespace vindrel::platform
