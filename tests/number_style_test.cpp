/*
 * Checks how numbers look on a stream after set_up_console_number_style: a table of values is
 * written between bars and compared as text, and a second test checks that a width does not
 * linger.
 */
#include "console/console_number_style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <variant>

namespace vindrel {
namespace {

struct number_case {
    std::variant<std::int32_t, std::int64_t, std::uint64_t, double> value;
    int width; // 0: none
    const char* written;
};

class german_number_style : public ::testing::TestWithParam<number_case> {};

TEST_P(german_number_style, writes_grouped_digits_and_decimal_comma)
{
    std::ostringstream out;
    set_up_console_number_style(out);
    // The bar goes out before the width is set, because writing a character would use the width
    // up.
    out << '|' << std::setw(GetParam().width);
    // The generic lambda keeps the type held by the variant, so each case goes through the stream
    // operator for that type.
    std::visit([&out](auto value) { out << value; }, GetParam().value);
    out << '|';
    EXPECT_EQ(out.str(), std::string("|") + GetParam().written + "|");
}

// Rounding comes before grouping: 999.96 becomes 1.000,0 and gains a separator. A width is only a
// minimum, so 1.234,6 keeps its seven characters at width 5.
INSTANTIATE_TEST_SUITE_P(
    table, german_number_style,
    ::testing::Values(number_case{std::int32_t{0}, 11, "          0"}, number_case{std::int32_t{7}, 3, "  7"},
                      number_case{std::int32_t{999}, 0, "999"}, number_case{std::int32_t{1000}, 0, "1.000"},
                      number_case{std::int32_t{1234567}, 11, "  1.234.567"},
                      number_case{std::int32_t{2147483647}, 11, "2.147.483.647"},
                      number_case{std::uint64_t{5000000000}, 0, "5.000.000.000"},
                      number_case{std::int64_t{-1234}, 0, "-1.234"}, number_case{0.0, 3, "0,0"},
                      number_case{12.345, 3, "12,3"}, number_case{123.4, 5, "123,4"}, number_case{99.96, 5, "100,0"},
                      number_case{1234.56, 5, "1.234,6"}, number_case{999.96, 0, "1.000,0"},
                      number_case{-1234.5, 0, "-1.234,5"}));

TEST(german_number_style, width_applies_to_the_next_number_only)
{
    std::ostringstream out;
    set_up_console_number_style(out);
    out << std::setw(6) << 1 << '|' << 2;
    EXPECT_EQ(out.str(), "     1|2");
}

} // namespace
} // namespace vindrel
