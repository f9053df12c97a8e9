#pragma once

#include "transport/output_queue.h"
#include "transport/pes_unit.h"

#include <cstddef>
#include <cstdint>

namespace vindrel::transport {

// Cuts the cleaned bytes of a PES into packets, with everything the source tied to
// places in it, and hands each packet to the slot where the source had its bytes.
//
// Packets are full but where a PES ends, a gap in the source's continuity counters
// stands (it stays a gap of the same size at its place), a packet whose adaptation
// field cannot be read passes in between, or a packet that passes came after the PES's
// first packet or after a clock. Adaptation-field content goes out in its order, on
// the packet that holds the bytes that followed it in the source; what a PES's first
// packet had stays on its first packet; a field with no bytes after it goes alone in a
// packet of its own. A packet carrying bytes of a packet marked with the transport
// error indicator is marked too. A packet goes to the slot of the last source packet
// whose bytes it holds, or of its field's packet, and never before a packet made earlier.
class packetizer {
public:
    packetizer(std::uint16_t pid, output_queue& queue);

    // Counters go on from the source's counter of the first packet made anew.
    void start_counters(int counter) { next_counter = counter; }
    // The counter the next packet with payload would get.
    int counter_after() const { return (next_counter + pending_jump) & 0x0F; }
    // Cuts what may go of `unit`; with `final` all of it (the PES has ended).
    void cut(pes_unit& unit, bool final);
    // Slots before this one receive no more packets, as far as the packets made so far tell.
    std::uint64_t last_slot() const { return latest_slot; }

private:
    std::uint64_t slot_of_end(const pes_unit& unit, std::size_t end);
    // Full packets from `position` on that end before anything the source tied to a place.
    std::size_t full_packets_ahead(const pes_unit& unit, std::size_t position, std::size_t available) const;
    // A full packet of payload alone from `position`, with no gap before it.
    void make_full(const pes_unit& unit, std::size_t position);
    bool marked(const pes_unit& unit, std::size_t from, std::size_t to);
    void make_alone(const pes_unit::field& field);
    // Behind the next field, a discontinuity waits at `position` with a gap after it there,
    // or with only fields that came alone in front of it.
    bool discontinuity_behind(const pes_unit& unit, std::size_t position) const;
    void place_unreadable(const pes_unit::unreadable& packet);

    std::uint16_t pid;
    output_queue& queue;
    int next_counter = 0;
    // Packets lost after the last packet made, and a mark of damage, that the next packet takes on.
    int pending_jump = 0;
    bool pending_error = false;
    std::uint64_t latest_slot = 0;
    // Where the cut of the current PES stands in its lists.
    const pes_unit* cutting = nullptr;
    std::uint64_t cutting_first = 0;
    std::size_t slot_index = 0;
    std::size_t field_index = 0;
    std::size_t alone_index = 0;
    std::size_t unreadable_index = 0;
    std::size_t gap_index = 0;
    std::size_t cut_index = 0;
    std::size_t error_index = 0;
};

} // namespace vindrel::transport
