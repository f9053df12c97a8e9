#pragma once

#include "stuffing/removal_statistics.h"
#include "stuffing/stuffing_filter.h"
#include "transport/pes_unit.h"

#include <cstddef>
#include <cstdint>

namespace vindrel::transport {

class packetizer;

// Cleans the PES of one video PID. The payload of each PES goes through the stuffing
// filter, whose state carries on from one PES to the next; the header stays as it is
// but for a PES_packet_length other than 0, which becomes the new length.
//
// Where a zero run crosses from one PES into the next, the zeros kept are the run's
// last three: the trailing zeros kept of the earlier PES wait until the run ends in
// the next, and as many as the next PES had move over, so that it still begins with
// its start code. A PES that has ended goes to the packetizer once that is settled.
class pes_cleaner {
public:
    pes_cleaner(bool keeps_payload, packetizer& cutter);
    pes_cleaner(const pes_cleaner&) = delete;
    pes_cleaner& operator=(const pes_cleaner&) = delete;

    // A PES begins at the packet of slot `slot`; the one before has ended.
    void begin(std::uint64_t slot);
    void feed(const std::uint8_t* data, std::size_t length);
    // The data of this PID has ended, or goes on as it comes: everything goes to the packetizer.
    void finish();
    // The current PES goes on as it came: it is dropped here.
    void drop_current();
    // Settles the zeros the ended PES waits for with what has come so far.
    bool settle_waiting();

    bool open() const { return current_open; }
    pes_unit& current() { return *now; }
    // The ended PES that waits for the zeros of a run, if any.
    const pes_unit* waiting() const { return boundary.pending ? before : nullptr; }
    const removal_statistics& statistics() const { return removal; }

private:
    struct kept_bytes {
        pes_cleaner& owner;
        void keep(const std::uint8_t* data, std::size_t length);
    };
    // A zero run that may cross from the ended PES into the current one.
    struct zero_boundary {
        bool pending = false;
        // Kept zeros taken off the ended PES's end, at most three.
        std::size_t held = 0;
        std::uint64_t closing_source_zeros = 0;
        std::uint64_t closing_kept_zeros = 0;
        // Zeros at the start of the current PES's payload in the source.
        std::uint64_t current_source_zeros = 0;
    };

    void close_current();
    std::size_t collect_header(const std::uint8_t* data, std::size_t length);
    void place_held_zeros();
    void set_new_length(pes_unit& done);

    packetizer& cutter;
    removal_statistics removal;
    kept_bytes sink{*this};
    stuffing_filter<kept_bytes> filter;
    pes_unit units[2];
    pes_unit* now = &units[0];
    pes_unit* before = &units[1];
    bool current_open = false;
    zero_boundary boundary;
};

} // namespace vindrel::transport
