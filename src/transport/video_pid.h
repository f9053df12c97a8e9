#pragma once

#include "stuffing/removal_statistics.h"
#include "transport/output_queue.h"
#include "transport/packetizer.h"
#include "transport/pes_cleaner.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::transport {

// The packets of one PID whose video is cleaned, as a receiver reads them: a packet
// sent twice is read once, lost packets leave a gap, the fields and error marks of each
// packet are tied to the place of its bytes in the PES. Packets before the first PES
// start pass as they came, and so does a PES (and all that follows) that turns out to
// be scrambled or no longer video in its middle.
class video_pid {
public:
    // `counter_shift` moves the counters of the packets that pass as they came, so that they go
    // on from those made before; it outlives this object, for the PID's packets after it.
    video_pid(std::uint16_t pid, output_queue& queue, bool keeps_bytes, std::uint8_t& counter_shift);
    video_pid(const video_pid&) = delete;
    video_pid& operator=(const video_pid&) = delete;

    // A packet of this PID; `lasting` when its bytes stay where they are until the chunk ends.
    void take(const std::uint8_t* packet, bool lasting);
    // A packet that passes goes out next: the PES's first packet, and a packet with a
    // clock, that wait must end before it.
    void other_packet_came();
    bool waits() const { return clock_waiting || start_waiting; }
    // The tables no longer call this PID video: it stops at the next PES start, or, in
    // the middle of a PES, the PES passes as it came.
    void leave() { leaving = true; }
    void stay() { leaving = false; }
    // Whether it has stopped cleaning for good (scrambled, or left).
    bool stopped() const { return mode == state::stopped; }
    // The wait has grown beyond its bound: the oldest thing this PID holds goes its way.
    // Returns whether anything changed.
    bool give_way();
    // The data has ended: everything goes out.
    void finish();
    // The chunk the last packet lay in is about to be overwritten.
    void end_of_chunk();

    const removal_statistics& statistics() const { return cleaner.statistics(); }
    std::uint16_t number() const { return pid; }

private:
    enum class state { leading, cleaning, passing_pes, stopped };

    // The current PES goes as it came, and with it the rest of the PES.
    void pass_current_as_came();
    // `counter_before` is the source's counter expected before the first packet that passes.
    void stop(bool in_middle, int counter_before);
    void settle();

    std::uint16_t pid;
    bool keeps_bytes;
    output_queue& queue;
    packetizer cutter;
    pes_cleaner cleaner;
    state mode = state::leading;
    bool leaving = false;
    bool clock_waiting = false;
    bool start_waiting = false;
    // Next continuity counter of the source; -1 before the first.
    int expected_counter = -1;
    // The one expected before the current PES's first packet.
    int expected_at_pes_start = 0;
    std::uint8_t& counter_shift;
    // The packet before, to tell a copy sent twice.
    const std::uint8_t* previous = nullptr;
    std::uint8_t previous_copy[packet_size];
    // The slots of a PES that goes as it came, kept for reuse.
    std::vector<std::uint64_t> as_came;
};

} // namespace vindrel::transport
