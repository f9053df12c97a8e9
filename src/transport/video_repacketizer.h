#pragma once

#include "stuffing/removal_statistics.h"
#include "stuffing/stuffing_filter.h"
#include "transport/adaptation_field.h"
#include "transport/cleaned_output.h"
#include "transport/packet.h"
#include "transport/pes_content.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::transport {

// Cleans the video of one PID and cuts it into packets anew.
//
// The payload of each PES goes through the stuffing filter, whose state carries on
// from one PES to the next; the PES header stays as it is but for a PES_packet_length
// other than 0, which becomes the new length. Each PES goes out in full packets, its
// last packet filled with adaptation-field stuffing. A PES with a length is sent once
// it is complete (at most 64 KiB): when the next PES begins, or when a packet of
// another PID comes after all the bytes its length gives; one without is sent packet
// by packet as its cleaned bytes come.
//
// Where a zero run crosses from one PES into the next, the zeros kept are the run's
// last three: the trailing zeros kept of the earlier PES wait until the run ends in
// the next, and as many as the next PES had move over, so that it still begins with
// its start code.
//
// What is left of a PES when the next begins goes out right in front of the next one's
// first packet, with no packet of another PID between them: cleaning the target again
// must find each PES's last packet, which is not full, where it can tell that the PES
// has ended, and send it where it was.
//
// Adaptation-field content goes out in its order, on the packet that holds the bytes
// that followed it in the source; what a PES's first packet had stays on its first
// packet. A clock reference must be out before the next packet of another PID: where
// no packet of cleaned bytes can carry it yet, it goes alone in a packet of its own.
// A gap in the source's continuity counters stays a gap of the same size at the same
// place; packets before the first PES start pass as they are.
class video_repacketizer {
public:
    // Packets go to the end of `out`.
    video_repacketizer(std::uint16_t pid, cleaned_output& out);
    video_repacketizer(const video_repacketizer&) = delete;
    video_repacketizer& operator=(const video_repacketizer&) = delete;

    // A packet of this PID.
    void take(const std::uint8_t* packet);
    // A packet of another PID has come: full packets that waited only for zeros that
    // are not stuffing go out, and a PES with a length that has all its bytes.
    void release_held_zeros();
    // Whether a clock reference waits, which must go out before the next packet of
    // another PID: send_clocks() sends it, alone if no packet can carry it yet.
    bool holds_clock() const { return waiting_clocks != 0; }
    void send_clocks();
    // The data of this PID has ended: everything goes out.
    void finish();

    const removal_statistics& statistics() const { return removal; }
    // Cleaned bytes not yet sent.
    std::uint64_t pending_bytes() const;

private:
    // Where the stuffing filter hands over the kept bytes.
    struct kept_bytes {
        video_repacketizer& owner;
        void keep(const std::uint8_t* data, std::size_t length);
    };

    // One PES on its way out: its header and its cleaned payload, less what is sent.
    struct unit {
        explicit unit(bool keeps_payload) : content(keeps_payload) {}

        pes_content content;
        // Bytes of the PES already sent; they are no longer in `content`.
        std::size_t sent = 0;
        // Header bytes, counted from the PES's start; final once `header_done`.
        std::size_t header_length = 0;
        bool header_done = false;
        // Not a PES header: the bytes pass without cleaning.
        bool opaque = false;
        // The header has a PES_packet_length, to be set to the new length.
        bool bounded = false;
        bool open = false;
        std::uint64_t sequence = 0;
        // Zero bytes at the end of the payload so far, in the source and as kept.
        std::uint64_t source_trailing_zeros = 0;
        std::uint64_t kept_trailing_zeros = 0;
        // Bytes of the PES taken from the source, and the number its PES_packet_length
        // gives them (header included) when it has one.
        std::size_t source_bytes = 0;
        std::size_t source_length = 0;

        std::size_t total() const { return sent + content.size(); }
    };

    // Adaptation-field content waiting for its packet.
    struct waiting_field {
        adaptation_content content;
        std::uint64_t unit_sequence = 0;
        // Offset in its PES of the first byte that followed it in the source.
        std::size_t anchor = 0;
        // It was on the PES's first packet.
        bool first = false;
    };

    // A gap in the source's continuity counters, placed in the PID's data.
    struct counter_gap {
        std::uint64_t unit_sequence = 0;
        std::size_t offset = 0;
        int size = 0;
    };

    // A zero run that may cross from the closing PES (the last in `closed`) into the
    // current one.
    struct zero_boundary {
        // PES wait in `closed`.
        bool pending = false;
        // The run has ended and its kept zeros have their places: the closing PES waits
        // only for the first packet of the current one.
        bool placed = false;
        // Kept zeros taken off the closing PES's end, at most three.
        std::size_t held = 0;
        std::uint64_t closing_source_zeros = 0;
        std::uint64_t closing_kept_zeros = 0;
        // Zeros at the start of the current PES's payload in the source.
        std::uint64_t current_source_zeros = 0;
    };

    void add_kept(const std::uint8_t* data, std::size_t length);
    void pass_unchanged(const std::uint8_t* packet);
    void note_gap(int size, std::size_t offset);
    void queue_field(const adaptation_content& content, std::size_t anchor, bool first);
    void open_unit();
    void close_unit();
    void feed(const std::uint8_t* data, std::size_t length);
    std::size_t collect_header(const std::uint8_t* data, std::size_t length);
    // Places the held zeros once the run has ended, and sends the closing PES `now` or
    // once the first packet of the current one can go.
    void resolve_boundary(bool now);
    void place_held_zeros();
    // Sends the first `count` PES that wait.
    void send_closed(std::size_t count);
    bool first_packet_ready(bool hold_zeros) const;
    // Kept zeros at the end of `u` that its packets leave for later.
    static std::size_t zeros_held_back(const unit& u, bool hold_zeros);
    void complete_unit(unit& done);
    void set_new_length(unit& done);
    // Offset in `u` of the first gap after `start`, or none.
    std::size_t next_gap(const unit& u, std::size_t start) const;
    // Sends the full packets of `u` that may go now, or with `last` all of it.
    void send_unit(unit& u, bool last, bool hold_zeros = true);
    void send_alone(const adaptation_content& content);
    void write_packet(bool start, const adaptation_content* field, std::size_t stuffing, const std::uint8_t* data,
                      std::size_t length, std::uint64_t sequence, std::size_t end);
    void pop_field();
    waiting_field& front_field() { return fields[field_head]; }

    std::uint16_t pid;
    cleaned_output& out;
    removal_statistics removal;
    kept_bytes sink{*this};
    stuffing_filter<kept_bytes> filter;
    // A PES start has been seen; before it packets pass as they are.
    bool started = false;
    // Next continuity counter of the source, and of the packets sent; -1 before the first.
    int expected_counter = -1;
    int next_counter = -1;
    // PES that have ended and wait for the first packet of the current one, oldest first;
    // the last may still give zeros of a run to the current one.
    std::vector<unit> closed;
    // More wait only where whole PES fit in less than a packet or keep zeros at their end
    // that a PES with a length must not send yet: beyond this many, the oldest go.
    static constexpr std::size_t waiting_limit = 8;
    // The room of a PES that went out, for the next to begin: a PES with a length is
    // gathered whole, and growing its room anew for each would cost copies.
    pes_content spare_content;
    unit current;
    std::uint64_t next_sequence = 0;
    zero_boundary boundary;

    static constexpr std::size_t field_capacity = 16;
    std::array<waiting_field, field_capacity> fields{};
    std::size_t field_head = 0;
    std::size_t field_count = 0;
    std::size_t waiting_clocks = 0;

    static constexpr std::size_t gap_capacity = 8;
    std::array<counter_gap, gap_capacity> gaps{};
    std::size_t gap_count = 0;
};

} // namespace vindrel::transport
