#include "transport/pes_cleaner.h"

#include "stuffing/byte_search.h"
#include "transport/packetizer.h"

#include <algorithm>

namespace vindrel::transport {

namespace {

// The bytes of a PES header up to and with PES_packet_length.
constexpr std::size_t pes_length_end = 6;
// The header of a PES with the optional fields, before their own bytes.
constexpr std::size_t pes_optional_header = 9;
constexpr std::size_t largest_pes_length = 0xFFFF;
// The zeros a stuffing run keeps.
constexpr std::size_t kept_run_zeros = 3;

// Stream ids whose PES have no optional header fields.
bool has_optional_header(std::uint8_t stream_id)
{
    switch (stream_id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
        return false;
    default:
        return true;
    }
}

// Zeros at the end of a stream, once `data` has been added to it.
void add_trailing_zeros(std::uint64_t& zeros, const std::uint8_t* data, std::size_t length)
{
    const std::size_t count = count_trailing_zeros(data, static_cast<std::uint32_t>(length));
    zeros = count == length ? zeros + length : count;
}

} // namespace

pes_cleaner::pes_cleaner(bool keeps_payload, packetizer& cutter)
    : cutter(cutter), filter(sink, removal), units{pes_unit(keeps_payload), pes_unit(keeps_payload)}
{
}

void pes_cleaner::begin(std::uint64_t slot)
{
    close_current();
    now->clear();
    now->first_slot = slot;
    current_open = true;
}

void pes_cleaner::close_current()
{
    // A PES that held nothing but zeros of a run still running ends the run's wait here.
    if (boundary.pending) {
        place_held_zeros();
    }
    if (!current_open) {
        return;
    }
    current_open = false;
    pes_unit& closing = *now;
    closing.fields_decided = closing.fields.size();
    const std::size_t held = closing.header_done ? closing.zeros_held_back() : 0;
    closing.content.drop_back(held);
    std::swap(now, before);
    if (held == 0) {
        set_new_length(closing);
        cutter.cut(closing, true);
        return;
    }
    boundary.pending = true;
    boundary.held = held;
    boundary.closing_source_zeros = closing.source_trailing_zeros;
    boundary.closing_kept_zeros = closing.kept_trailing_zeros;
    boundary.current_source_zeros = 0;
}

void pes_cleaner::feed(const std::uint8_t* data, std::size_t length)
{
    pes_unit& unit = *now;
    unit.source_bytes += length;
    if (!unit.header_done) {
        const std::size_t used = collect_header(data, length);
        data += used;
        length -= used;
        if (!unit.header_done) {
            return;
        }
        if (unit.opaque && boundary.pending) {
            place_held_zeros();
        }
    }
    if (length == 0) {
        return;
    }
    if (unit.opaque) {
        unit.content.append_payload(data, length);
        return;
    }
    add_trailing_zeros(unit.source_trailing_zeros, data, length);
    std::size_t leading = 0;
    if (boundary.pending) {
        leading = find_non_zero(data, 0, static_cast<std::uint32_t>(length));
        boundary.current_source_zeros += leading;
    }
    filter.filter_chunk(data, static_cast<std::uint32_t>(length));
    // The run has ended, or more zeros are kept than a stuffing run keeps: it was no
    // stuffing, and nothing moves.
    if (boundary.pending && (leading < length || boundary.held + unit.content.leading_payload_zeros() > kept_run_zeros)) {
        place_held_zeros();
    }
    // More than a PES_packet_length can say (a damaged stream): the length stays as it was.
    if (unit.bounded && unit.length() > pes_length_end + largest_pes_length) {
        unit.bounded = false;
    }
}

std::size_t pes_cleaner::collect_header(const std::uint8_t* data, std::size_t length)
{
    pes_unit& unit = *now;
    pes_content& header = unit.content;
    std::size_t used = 0;
    for (;;) {
        std::size_t wanted = pes_length_end;
        if (header.size() >= pes_length_end) {
            if (header.header_byte(0) != 0 || header.header_byte(1) != 0 || header.header_byte(2) != 1) {
                unit.opaque = true;
                break;
            }
            if (has_optional_header(header.header_byte(3))) {
                wanted = header.size() >= pes_optional_header ? pes_optional_header + header.header_byte(8)
                                                                : pes_optional_header;
            }
            if (header.size() >= wanted) {
                const std::size_t length_field = header.header_byte(4) << 8 | header.header_byte(5);
                unit.bounded = length_field != 0;
                unit.source_length = unit.bounded ? pes_length_end + length_field : 0;
                break;
            }
        }
        if (used == length) {
            return used;
        }
        const std::size_t count = std::min(wanted - header.size(), length - used);
        header.append_header(data + used, count);
        used += count;
    }
    unit.header_done = true;
    unit.header_length = header.size();
    return used;
}

void pes_cleaner::kept_bytes::keep(const std::uint8_t* data, std::size_t length)
{
    pes_unit& unit = *owner.now;
    unit.content.append_payload(data, length);
    add_trailing_zeros(unit.kept_trailing_zeros, data, length);
}

void pes_cleaner::place_held_zeros()
{
    boundary.pending = false;
    pes_unit& current = *now;
    const bool cleaned = current_open && current.header_done && !current.opaque;
    const std::uint64_t kept_here = cleaned ? current.content.leading_payload_zeros() : 0;
    const std::uint64_t source_zeros = boundary.closing_source_zeros + boundary.current_source_zeros;
    const std::uint64_t kept_zeros = boundary.closing_kept_zeros + kept_here;
    std::size_t moved = 0;
    // Zeros were left out of this run: it was stuffing, and its kept zeros are its last ones.
    if (source_zeros > kept_zeros && cleaned && current.sent == 0) {
        moved = static_cast<std::size_t>(
            std::min<std::uint64_t>(boundary.current_source_zeros, boundary.held + kept_here) - kept_here);
    }
    pes_unit& closing = *before;
    closing.content.append_zeros(boundary.held - moved);
    if (moved != 0) {
        current.content.prepend_payload_zeros(moved);
        current.shift_payload(moved);
    }
    boundary.held = 0;
    set_new_length(closing);
    cutter.cut(closing, true);
}

bool pes_cleaner::settle_waiting()
{
    if (!boundary.pending) {
        return false;
    }
    place_held_zeros();
    return true;
}

void pes_cleaner::set_new_length(pes_unit& done)
{
    if (done.bounded && done.sent == 0) {
        const std::size_t length = done.content.size() - pes_length_end;
        done.content.header_byte(4) = static_cast<std::uint8_t>(length >> 8);
        done.content.header_byte(5) = static_cast<std::uint8_t>(length);
    }
}

void pes_cleaner::drop_current()
{
    if (boundary.pending) {
        // The run's zeros stay with the PES before: the current one keeps its own.
        current_open = false;
        place_held_zeros();
    }
    current_open = false;
    now->clear();
}

void pes_cleaner::finish()
{
    filter.finish();
    close_current();
    if (boundary.pending) {
        place_held_zeros();
    }
}

} // namespace vindrel::transport
