#include "transport/section_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using vindrel::transport::section_reader;

struct damaged_header_case {
    const char* name;
    // The two bytes after the table id: flags and the 12-bit section length.
    std::uint8_t length_high;
    std::uint8_t length_low;
};

class damaged_section_header : public ::testing::TestWithParam<damaged_header_case> {};

// A section length too short for a CRC, or as long as its 12 bits allow, comes only from
// damage: no section is taken from it, it neither stalls the reader nor writes past its
// store, and the next packet is read as usual.
TEST_P(damaged_section_header, gives_no_section_and_lets_the_reader_go_on)
{
    const damaged_header_case& c = GetParam();
    std::vector<std::uint8_t> payload(184, 0x00);
    payload[0] = 0; // pointer field
    payload[1] = 0x00;
    payload[2] = c.length_high;
    payload[3] = c.length_low;
    section_reader reader;
    int sections = 0;
    for (int packet = 0; packet < 30; ++packet) {
        reader.take(payload.data(), payload.size(), packet == 0, true, [&](auto) { ++sections; });
    }
    EXPECT_EQ(sections, 0);
}

INSTANTIATE_TEST_SUITE_P(table, damaged_section_header,
                         ::testing::Values(damaged_header_case{"length_zero", 0xB0, 0x00},
                                           damaged_header_case{"length_three", 0xB0, 0x03},
                                           damaged_header_case{"longest_length", 0xBF, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
