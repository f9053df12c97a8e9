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
    };
    // Packets the source lost (a jump in its continuity counters) before `offset`.
    struct gap {
        std::size_t offset;
        int size;
    };
    // Bytes that came in packets with the transport error indicator.
    struct error_range {
        std::size_t from, to;
    };

    explicit pes_unit(bool keeps_payload) : content(keeps_payload) {}

    void clear()
    {
        content.clear();
        sent = header_length = source_bytes = source_length = 0;
        header_done = opaque = bounded = streaming = false;
        source_trailing_zeros = kept_trailing_zeros = 0;
        slots.clear();
        fields.clear();
        gaps.clear();
        cuts.clear();
        errors.clear();
        fields_decided = 0;
    }

    std::size_t length() const { return sent + content.size(); }
    // Kept zeros at the end that may yet belong to the next PES.
    std::size_t zeros_held_back() const
    {
        return opaque ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>({kept_trailing_zeros, 3, content.size()}));
    }

    // `count` bytes have gone in after the header: what lay behind it moves on.
    void shift_payload(std::size_t count)
    {
        const std::size_t from = header_length;
        for (slot_end& s : slots) {
            s.end += s.end > from ? count : 0;
        }
        for (field& f : fields) {
            f.anchor += f.anchor >= from && f.anchor != 0 ? count : 0;
        }
        for (gap& g : gaps) {
            g.offset += g.offset >= from && g.offset != 0 ? count : 0;
        }
        for (std::size_t& cut : cuts) {
            cut += cut > from ? count : 0;
        }
        for (error_range& e : errors) {
            e.from += e.from >= from && e.from != 0 ? count : 0;
            e.to += e.to > from ? count : 0;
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
    std::vector<field> fields;
    std::vector<gap> gaps;
    // Places where a packet must end: a clock went before the next packet of another PID.
    std::vector<std::size_t> cuts;
    std::vector<error_range> errors;
    // Fields whose clocks have been given their places.
    std::size_t fields_decided = 0;
};

} // namespace vindrel::transport
