/*
 * Checks the UTF-8 and UTF-16 conversions against pairs written out by hand. Pairs in the table
 * must convert exactly in both directions. Malformed UTF-8 is tested one way only, since U+FFFD
 * does not keep the bytes it replaced.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

namespace vindrel::platform {
namespace {

struct name_case {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

std::ostream& operator<<(std::ostream& out, const name_case& c) { return out << c.name; }

class name_conversion : public ::testing::TestWithParam<name_case> {};

TEST_P(name_conversion, goes_both_ways)
{
    // A lone surrogate is expected as a three-byte sequence, which strict UTF-8 forbids: 0xD83D
    // pairs with ED A0 BD.
    EXPECT_EQ(utf8_to_utf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(utf16_to_utf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    table, name_conversion,
    ::testing::Values(name_case{"ascii", "film.m2v", u"film.m2v"},
                      name_case{"umlaut", "\xC3\x9C" "bermorgen.m2v", u"\u00DCbermorgen.m2v"},
                      name_case{"dash_and_quotes", "\xE2\x80\x93 \xE2\x80\x9E\xE2\x80\x9C", u"\u2013 \u201E\u201C"},
                      name_case{"polish", "\xC5\x81\xC3\xB3\x64\xC5\xBA", u"\u0141\u00F3d\u017A"},
                      name_case{"japanese", "\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
                      // An emoji lies beyond 16 bits: a surrogate pair in UTF-16.
                      name_case{"emoji", "\xF0\x9F\x8E\xAC", u"\U0001F3AC"},
                      // Windows allows unpaired surrogates in names; they must survive.
                      name_case{"unpaired_high_surrogate", "a\xED\xA0\xBD" "b", std::u16string{u'a', 0xD83D, u'b'}},
                      name_case{"unpaired_low_surrogate", "\xED\xBE\xAC", std::u16string{0xDFAC}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(name_conversion_of_broken_utf8, gives_a_replacement_character_per_bad_byte)
{
    // The literal is split because \xFFb would read as one hex escape.
    EXPECT_EQ(utf8_to_utf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xC3"), u"\uFFFD");              // cut short
    // Decoded leniently, these two bytes would yield 0x2F, a slash.
    EXPECT_EQ(utf8_to_utf16("\xC0\xAF"), u"\uFFFD\uFFFD");    // overlong
    // The bits give 0x110000, one past the limit.
    EXPECT_EQ(utf8_to_utf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD"); // beyond U+10FFFF
}

} // namespace
} // namespace vindrel::platform
