#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::testing {

// Builds synthetic MPEG-2 video elementary streams with stuffing exactly where a
// test wants it. Only the start code structure is real; the payload is filler.
class stream_builder {
public:
    // The reserve also keeps g++ 12 from warning falsely about the first inserts, which
    // it sees through when the constructor is inlined.
    stream_builder()
    {
        bytes.reserve(256);
        start_code(0xB3).payload(8);
    }

    stream_builder& start_code(std::uint8_t value)
    {
        for (const std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0x01}, value}) {
            bytes.push_back(byte);
        }
        return *this;
    }
    stream_builder& picture() { return start_code(0x00).payload(4); }
    stream_builder& slice(std::uint8_t code, std::size_t payload_length)
    {
        return start_code(code).payload(payload_length);
    }
    // Non-zero filler, so that it neither counts as zeros nor forms a start code.
    stream_builder& payload(std::size_t length)
    {
        bytes.insert(bytes.end(), length, 0x47);
        return *this;
    }
    // Zero bytes in front of the next start code, of which `removed` bytes are stuffing
    // when they follow slice data (the start code brings two zero bytes of its own).
    stream_builder& stuffing(std::size_t removed)
    {
        bytes.insert(bytes.end(), removed + 1, 0x00);
        return *this;
    }

    std::vector<std::uint8_t> bytes;
};

// About 3 MiB with stuffing in every picture. Its target, about 2.6 MiB, is written in
// several pieces, holds more than a pipe does, and outgrows the small file size limits
// and file systems the tests set.
inline std::vector<std::uint8_t> stream_of_several_chunks()
{
    stream_builder stream;
    for (int picture = 0; picture < 60; ++picture) {
        stream.picture().slice(0x01, 45000).stuffing(7000);
    }
    return stream.bytes;
}

} // namespace vindrel::testing
