#pragma once

#include <cstddef>
#include <cstdint>

namespace vindrel {

// What the first bytes of a source show, before the run decides how to read it.
enum class start_kind {
    // Nothing at all.
    empty,
    // 188-byte transport packets, from the first byte or from a later one: a stream
    // cut by a tool may begin in the middle of a packet.
    transport_stream,
    // The sequence header of an MPEG-2 video elementary stream.
    sequence_header,
    // Containers that vindrel does not read.
    matroska,
    mp4,
    // Transport packets with a 4-byte time stamp in front, 192 bytes each (Blu-ray, camcorders).
    m2ts,
    // None of these; zeros before a start code, or a program stream, are told by the run.
    other,
};

struct source_start {
    start_kind kind = start_kind::other;
    // For a transport stream: where its first whole packet begins. The bytes before it
    // are the end of a packet cut off and pass into the target unchanged.
    std::size_t first_packet = 0;
};

// The most bytes recognise_start looks at.
constexpr std::size_t recognition_length = 187 + 5 * 188;

source_start recognise_start(const std::uint8_t* data, std::size_t length);

} // namespace vindrel
