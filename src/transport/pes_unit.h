#pragma once

#include "transport/adaptation_field.h"
#include "transport/pes_content.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vindrel::transport {

// One PES of a video PID on its way through: its cleaned bytes, and everything the
// source tied to places in them. Offsets count from the PES's first header byte.
struct pes_unit {
    // Where the bytes of one source packet end, and that packet's slot.
    struct slot_end {
        std::size_t end;
        std::uint64_t slot;
        // How far the source had come there, in bytes of the PES.
        std::size_t source;
    };
    // Adaptation-field content, placed before the byte that followed it in the source.
    struct field {
        adaptation_content content;
        std::size_t anchor;
        std::uint64_t slot;
        // Its packet carried the transport error indicator.
        bool error;
        // It goes in a packet of its own at its anchor: no bytes after it came before
        // the next packet of another PID, and it holds a clock.
        bool alone;
        std::size_t source;
        // A jump in the counters that came with the discontinuity indicator: it goes where
        // the indicator goes.
        int jump;
        // How far the source had come when the packet of another PID showed it goes alone.
        std::size_t alone_from;
        // Its packet had no payload.
        bool bare;
    };
    // Packets the source lost (a jump in its continuity counters) before `offset`.
    struct gap {
        std::size_t offset;
        int size;
        std::size_t source;
        // The slot of the packet whose counter showed it.
        std::uint64_t slot;
    };
    // A packet whose adaptation field cannot be read: it goes out as it came at its place,
    // its counter in step with the packets made around it.
    struct unreadable {
        std::size_t offset;
        std::uint64_t slot;
        bool payload;
        std::size_t source;
    };
    // Where a packet must end: a packet that passes came.
    struct cut {
        std::size_t offset;
        std::size_t source;
        // The clock field it ends the packet of, or none: a PES's first packet ends where
        // a packet that passes came.
        std::size_t clock_field;
    };
    static constexpr std::size_t no_field = static_cast<std::size_t>(-1);
    // Bytes that came in packets with the transport error indicator.
    struct error_range {
        std::size_t from, to;
        std::size_t source_from, source_to;
    };

    explicit pes_unit(bool keeps_payload) : content(keeps_payload) {}

    void clear()
    {
        content.clear();
        sent = header_length = source_bytes = source_length = 0;
        header_done = opaque = bounded = streaming = false;
        source_trailing_zeros = kept_trailing_zeros = 0;
        slots.clear();
        packets = 0;
        fields.clear();
        gaps.clear();
        cuts.clear();
        unreadables.clear();
        errors.clear();
        fields_decided = 0;
    }

    std::size_t length() const { return sent + content.size(); }
    // Kept zeros at the end that may yet belong to the next PES.
    std::size_t zeros_held_back() const
    {
        return opaque ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>({kept_trailing_zeros, 3, content.size()}));
    }

    // The last kept zeros are taken off again, to be placed once their run has ended: a
    // damaged packet's bytes end at the new end until then.
    void take_back_zeros(std::size_t count)
    {
        content.drop_back(count);
        const std::size_t end = length();
        for (error_range& e : errors) {
            e.from = std::min(e.from, end);
            e.to = std::min(e.to, end);
        }
        // A gap among those zeros waits at the new end, so that placing them puts it back
        // among them rather than behind them all, where at the end of the data no packet
        // would show it. Not past a discontinuity that came before it and stays behind: the
        // counters start anew there.
        std::size_t discontinuity_behind = static_cast<std::size_t>(-1);
        for (const field& f : fields) {
            if (f.anchor > end && f.content.has_discontinuity()) {
                discontinuity_behind = std::min(discontinuity_behind, f.source);
            }
        }
        for (gap& g : gaps) {
            if (g.source < discontinuity_behind) {
                g.offset = std::min(g.offset, end);
            }
        }
    }

    // `count` zeros have gone in at `at`: the last zeros of a run, which ended where the
    // source had come `zeros_end` bytes. What lay behind `at` moves on; what stood at `at`
    // moves past those of the zeros that came before it in the source.
    void insert_run_zeros(std::size_t at, std::size_t count, std::size_t zeros_end)
    {
        const std::size_t zeros_start = zeros_end - count;
        const auto move = [&](std::size_t& offset, std::size_t source) {
            if (offset > at) {
                offset += count;
            } else if (offset == at && source > zeros_start) {
                offset += std::min(source - zeros_start, count);
            }
        };
        for (slot_end& s : slots) {
            move(s.end, s.source);
        }
        for (field& f : fields) {
            const bool before_zeros = f.anchor == at;
            move(f.anchor, f.source);
            // Zeros that came after it before the packet of another PID are bytes after it
            // after all: it rides with them, as it does once they have been kept where they stand.
            if (f.alone && before_zeros && f.anchor < at + count && f.alone_from > std::max(f.source, zeros_start)) {
                f.alone = false;
            }
        }
        for (gap& g : gaps) {
            move(g.offset, g.source);
        }
        for (cut& c : cuts) {
            move(c.offset, c.source);
        }
        for (unreadable& u : unreadables) {
            move(u.offset, u.source);
        }
        for (error_range& e : errors) {
            move(e.from, e.source_from);
            move(e.to, e.source_to);
        }
    }

    pes_content content;
    // Bytes already cut into packets; they are no longer in `content`.
    std::size_t sent = 0;
    std::size_t header_length = 0;
    bool header_done = false;
    // Not a PES header: the bytes pass without cleaning.
    bool opaque = false;
    // The header has a PES_packet_length, to be set to the new length.
    bool bounded = false;
    // Cut into packets as its bytes come, rather than once it has ended.
    bool streaming = false;
    // Bytes taken from the source, and the number its PES_packet_length gives them.
    std::size_t source_bytes = 0;
    std::size_t source_length = 0;
    // Zero bytes at the end of the payload so far, in the source and as kept.
    std::uint64_t source_trailing_zeros = 0;
    std::uint64_t kept_trailing_zeros = 0;
    std::uint64_t first_slot = 0;

    std::vector<slot_end> slots;
    // Source packets of this PES held in slots.
    std::size_t packets = 0;
    std::vector<field> fields;
    std::vector<gap> gaps;
    std::vector<cut> cuts;
    std::vector<unreadable> unreadables;
    std::vector<error_range> errors;
    // Fields whose clocks have been given their places.
    std::size_t fields_decided = 0;
};

} // namespace vindrel::transport
