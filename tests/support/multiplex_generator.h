#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vindrel::testing {

// Where a generated multiplex takes its decisions from: a seeded generator, or the
// bytes a fuzzer hands over (read two at a time, then a generator seeded from them),
// so that the fuzzer steers the structure and not single bytes of a packet.
class choice_source {
public:
    explicit choice_source(std::uint64_t seed) : state(seed) {}
    choice_source(const std::uint8_t* data, std::size_t size);

    // A number from 0 to bound - 1 (0 when bound is 0).
    std::uint32_t below(std::uint32_t bound);
    // From low to high, both included.
    std::uint32_t between(std::uint32_t low, std::uint32_t high) { return low + below(high - low + 1); }
    bool percent(std::uint32_t chance) { return below(100) < chance; }

private:
    std::uint64_t next();

    const std::uint8_t* steering = nullptr;
    std::size_t steering_left = 0;
    std::uint64_t state;
};

// What the generated stream should look like beyond what the choices pick.
struct multiplex_layout {
    // A PAT and a PMT packet right in front of the first packet of every I-frame of the
    // first video PID, as some recorders write them (and cut at them); one programme.
    bool tables_before_i_frames = false;
    // Lost, duplicated, error-marked, scrambled and unreadable packets, and table changes.
    bool damage = true;
    // Zero runs in front of start codes after slice data; without them a correct
    // cleaning changes no video byte, which the tests of the rule checks use.
    bool stuffing = true;
    // Pictures of each video PID; a fuzzer asks for few, to try more streams a second.
    int most_pictures = 40;
    // Bytes of video of each video PID at most, for the same reason.
    std::size_t most_video_bytes = static_cast<std::size_t>(-1);
};

// A transport stream built the way multiplexers build them, from MPEG-2 video whose
// start code structure is real (sequence header, GOP, pictures, slices, zero runs in
// front of start codes) and whose other bytes are filler. The choices pick: bounded,
// unbounded or mixed video PES; whole pictures or pieces of a few hundred bytes up to
// 64 KiB, cut inside zero runs as often as not; the PCR on the video PID, a PID of its
// own or the sound PID; private data in adaptation fields on some share of packets;
// random access, discontinuity and splicing flags; PCR-only packets; null packets; one
// or two video PIDs in one or two programmes; and, with damage, lost, duplicated,
// error-marked and scrambled packets, packets whose adaptation field cannot be read,
// and changing tables (versions, a new transport_stream_id, an empty PAT, a PAT in two
// sections, a programme that comes and goes, a video PID that another programme calls
// MP2 audio).
struct generated_multiplex {
    std::vector<std::uint8_t> bytes;
    // The choices in words, for a failure message.
    std::string shape;
};

generated_multiplex generate_multiplex(choice_source& choices, const multiplex_layout& layout = {});

inline generated_multiplex generate_multiplex(std::uint64_t seed, const multiplex_layout& layout = {})
{
    choice_source choices(seed);
    return generate_multiplex(choices, layout);
}

} // namespace vindrel::testing
