#pragma once

#include "transport/cleaned_output.h"
#include "transport/packet_writer.h"
#include "transport/ring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vindrel::transport {

// The cleaned stream in the source's order. Every packet of the source that goes out
// has a slot here, in the order it came: a packet that passes as it came holds its
// bytes; a packet of cleaned video holds the place where the packets made anew from
// its bytes go. Slots go out from the front as soon as they are final; everything
// behind a slot that still waits for its video waits with it. Nothing is moved once
// it has gone out.
//
// An analysis writes nothing, so the order is nobody's concern: every packet is counted
// as it comes, and nothing waits.
class output_queue {
public:
    output_queue(output_mode mode, packet_writer& writer);

    // The chunk whose bytes the next slots may point into until end_of_chunk().
    void begin_chunk(const std::uint8_t* data, std::size_t length);
    // The chunk is about to be overwritten: the slots still waiting keep copies.
    void end_of_chunk();

    // A packet that goes out as it came (its counter moved on by `counter_shift`), in its place.
    void pass(const std::uint8_t* packet, std::uint8_t counter_shift = 0);
    void pass_unaligned(const std::uint8_t* data, std::size_t length);
    // A slot for a packet of cleaned video of `pid`; it goes out as the packets made
    // for it, once the PID has settled it. Returns the slot's number.
    std::uint64_t hold(std::uint16_t pid, const std::uint8_t* packet);
    // A slot for a packet of `pid` that goes out as it came once its counter is known.
    std::uint64_t hold_unreadable(std::uint16_t pid, const std::uint8_t* packet);
    // The packet of slot `slot` goes out with counter `counter`, behind the packets made before it.
    void place_unreadable(std::uint64_t slot, std::uint8_t counter);
    // A packet made anew of `pid`, to go out at slot `slot` (behind those made for it before).
    made_packet& make(std::uint16_t pid, std::uint64_t slot);
    // `count` packets made anew that an analysis only counts.
    void count_made(std::size_t count);
    // Every slot of `pid` before `slot` has all its packets.
    void settle(std::uint16_t pid, std::uint64_t slot);
    // The packets of `slots` go out as they came, counters moved on by `counter_shift`; an
    // analysis, which holds no slots, counts `count` packets.
    void pass_as_came(const std::vector<std::uint64_t>& slots, std::uint8_t counter_shift, std::size_t count);

    std::uint64_t next_slot() const { return pushed; }
    // Bytes of the source that wait in slots.
    std::size_t held_bytes() const { return held; }
    // The video PID whose slot keeps the front waiting, if any.
    std::optional<std::uint16_t> waiting_for() const;
    // Sends every slot that is final from the front.
    void release();

private:
    enum class kind : std::uint8_t { passed, unaligned, video, video_as_came, unreadable };
    struct slot {
        kind what = kind::passed;
        std::uint16_t pid = 0;
        std::uint8_t counter_shift = 0;
        std::uint32_t length = 0;
        // Its bytes in the current chunk, or (when null) at `stored` in the store.
        const std::uint8_t* direct = nullptr;
        std::uint64_t stored = 0;
    };
    struct made_queue {
        ring<std::pair<std::uint64_t, made_packet>> packets;
        std::uint64_t settled = 0;
    };

    void push(kind what, std::uint16_t pid, const std::uint8_t* data, std::size_t length,
              std::uint8_t counter_shift = 0);
    const std::uint8_t* bytes_of(const slot& s) const;
    void send_front();
    made_queue& made_of(std::uint16_t pid);

    bool keep_bytes;
    packet_writer& writer;
    ring<slot> slots;
    // Number of the front slot, and of the next slot.
    std::uint64_t front = 0;
    std::uint64_t pushed = 0;
    std::size_t held = 0;
    const std::uint8_t* chunk = nullptr;
    std::size_t chunk_length = 0;
    // Slots from this number on may point into the chunk.
    std::uint64_t first_direct = 0;
    // Copies of the bytes of waiting slots, from absolute position `store_base` on.
    std::vector<std::uint8_t> store;
    std::uint64_t store_base = 0;
    std::uint64_t store_released = 0;
    std::vector<std::unique_ptr<made_queue>> made;
    // What an analysis fills in for a packet it only counts.
    made_packet counted;
};

} // namespace vindrel::transport
