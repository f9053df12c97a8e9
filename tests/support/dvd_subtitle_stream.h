#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vindrel::testing {

// A program stream that holds only DVD subtitles: one every ten seconds, from the first
// second on, each a filled box shown for about two seconds. ffmpeg has no source of
// picture subtitles, but it reads these and turns them into DVB subtitles, so that
// tests can make recordings with both kinds.
inline std::vector<std::uint8_t> dvd_subtitle_stream(int seconds)
{
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](std::initializer_list<unsigned> values) {
        for (const unsigned value : values) {
            bytes.push_back(static_cast<std::uint8_t>(value));
        }
    };
    const auto put16 = [&put](unsigned value) { put({value >> 8, value & 0xFF}); };
    // A 33-bit time as a pack header's system clock (extension 0), and as a PTS.
    const auto put_clock = [&put](std::uint64_t time) {
        put({static_cast<unsigned>(0x44 | ((time >> 27) & 0x38) | ((time >> 28) & 0x03)),
             static_cast<unsigned>((time >> 20) & 0xFF),
             static_cast<unsigned>(((time >> 12) & 0xF8) | 0x04 | ((time >> 13) & 0x03)),
             static_cast<unsigned>((time >> 5) & 0xFF), static_cast<unsigned>(((time << 3) & 0xF8) | 0x04), 0x01});
    };
    const auto put_stamp = [&put](std::uint64_t time) {
        put({static_cast<unsigned>(0x21 | ((time >> 29) & 0x0E)), static_cast<unsigned>((time >> 22) & 0xFF),
             static_cast<unsigned>(((time >> 14) & 0xFE) | 1), static_cast<unsigned>((time >> 7) & 0xFF),
             static_cast<unsigned>(((time << 1) & 0xFE) | 1)});
    };

    // The box: 200 x 40 pixels at (260, 480), each line one code "colour 1 to the end
    // of the line"; both fields use the same lines.
    constexpr unsigned width = 200, height = 40, left = 260, top = 480;
    constexpr unsigned lines_size = height / 2 * 2;
    constexpr unsigned show = 4 + lines_size;
    constexpr unsigned hide = show + 4 + 1 + 3 + 3 + 7 + 5 + 1;
    constexpr unsigned unit_size = hide + 4 + 2;
    constexpr unsigned right = left + width - 1, bottom = top + height - 1;

    for (int second = 1; second < seconds; second += 10) {
        const std::uint64_t time = static_cast<std::uint64_t>(second) * 90000;
        put({0x00, 0x00, 0x01, 0xBA});
        put_clock(time - 9000);
        put({0x01, 0x89, 0xC3, 0xF8}); // mux rate, no stuffing
        put({0x00, 0x00, 0x01, 0xBD});
        put16(3 + 5 + 1 + unit_size);
        put({0x81, 0x80, 0x05});
        put_stamp(time);
        put({0x20}); // the first subtitle track
        put16(unit_size);
        put16(show);
        for (unsigned line = 0; line < height / 2; ++line) {
            put({0x00, 0x01});
        }
        // Show at once: start, colours, full opacity, the box, where its lines are.
        put16(0);
        put16(hide);
        put({0x01, 0x03, 0x01, 0x23, 0x04, 0xFF, 0xFF, 0x05});
        put({left >> 4, ((left & 0x0F) << 4) | (right >> 8), right & 0xFF});
        put({top >> 4, ((top & 0x0F) << 4) | (bottom >> 8), bottom & 0xFF});
        put({0x06});
        put16(4);
        put16(4);
        put({0xFF});
        // Hide after 200 units of 1024/90000 s.
        put16(200);
        put16(hide);
        put({0x02, 0xFF});
    }
    put({0x00, 0x00, 0x01, 0xB9});
    return bytes;
}

} // namespace vindrel::testing
