#pragma once

#include "support/stream_builder.h"
#include "support/transport_builder.h"

#include <cstdint>
#include <vector>

namespace vindrel::testing {

// A small recording, as the recipes find them in a folder: a transport stream with its
// tables and three pictures of MPEG-2 video, each padded with stuffing that fills
// several packets, so that the cleaned stream is packets shorter.
inline std::vector<std::uint8_t> stuffed_recording()
{
    constexpr std::uint16_t pmt_pid = 0x100;
    constexpr std::uint16_t video_pid = 0x101;
    transport_builder ts;
    ts.tables({{1, pmt_pid, video_pid, {{0x02, video_pid}}}});
    for (int frame = 0; frame < 3; ++frame) {
        stream_builder picture;
        picture.picture().slice(0x01, 300).stuffing(1000);
        if (frame == 2) {
            picture.start_code(0xB7);
        }
        ts.pes(video_pid, pes_packet(0xE0, 3600 * frame, picture.bytes, false),
               {{0, pcr_field(27'000'000 + 1'080'000 * static_cast<std::uint64_t>(frame), 0x40)}});
    }
    return ts.bytes;
}

} // namespace vindrel::testing
