#include "transport/pes_cleaner.h"

#include "stuffing/byte_search.h"
#include "transport/packetizer.h"

#include <algorithm>
#include <utility>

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

bool cleaned_payload(const pes_unit& unit) { return unit.header_done && !unit.opaque; }

} // namespace

pes_cleaner::pes_cleaner(bool keeps_payload, packetizer& cutter)
    : keeps_payload(keeps_payload), cutter(cutter), now(std::make_unique<pes_unit>(keeps_payload))
{
    filter.emplace(sink, figures);
}

std::unique_ptr<pes_unit> pes_cleaner::fresh_unit()
{
    if (spare.empty()) {
        return std::make_unique<pes_unit>(keeps_payload);
    }
    std::unique_ptr<pes_unit> unit = std::move(spare.back());
    spare.pop_back();
    unit->clear();
    return unit;
}

void pes_cleaner::begin(std::uint64_t slot)
{
    close_current();
    now->clear();
    now->first_slot = slot;
    current_open = true;
    current_source_zeros = 0;
    moved = 0;
}

void pes_cleaner::close_current()
{
    if (!current_open) {
        return;
    }
    current_open = false;
    pes_unit& closing = *now;
    closing.fields_decided = closing.fields.size();
    if (!closing.header_done) {
        // Its header was cut short: it cannot be parsed, and passes as it came.
        end_video();
    }
    if (run_open && cleaned_payload(closing) && closing.content.payload_all_zeros()) {
        // Nothing but zeros of the run: it waits with the run, its kept zeros taken off.
        figures.commit();
        const std::size_t kept = closing.content.leading_payload_zeros();
        closing.take_back_zeros(kept);
        join_run(std::exchange(now, fresh_unit()), current_source_zeros, kept);
        return;
    }
    if (run_open) {
        place_run();
    }
    // The run ended in this PES, which is cleaned to its end.
    release_run();
    figures.commit();
    const std::size_t held = cleaned_payload(closing) ? closing.zeros_held_back() : 0;
    if (held == 0) {
        cut_final(std::exchange(now, fresh_unit()));
        return;
    }
    closing.take_back_zeros(held);
    const std::uint64_t source_zeros = closing.source_trailing_zeros;
    join_run(std::exchange(now, fresh_unit()), source_zeros, held);
}

void pes_cleaner::join_run(std::unique_ptr<pes_unit> unit, std::uint64_t source_zeros, std::size_t kept)
{
    run.push_back({std::move(unit), source_zeros, kept, 0});
    run_open = true;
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
        if (unit.opaque) {
            end_video();
        }
    }
    if (length == 0) {
        return;
    }
    if (unit.opaque) {
        unit.content.append_payload(data, length);
        return;
    }
    std::size_t leading = 0;
    const auto count = static_cast<std::uint32_t>(length);
    if (filter->in_stuffing() && all_zero(data, count)) {
        filter->skip_stuffing_zeros(count);
        // A payload of zeros inside stuffing: all of it goes, in one step.
        unit.source_trailing_zeros += length;
        leading = length;
    } else {
        add_trailing_zeros(unit.source_trailing_zeros, data, length);
        if (run_open) {
            leading = find_non_zero(data, 0, count);
        }
        filter->filter_chunk(data, count);
    }
    if (run_open) {
        current_source_zeros += leading;
        std::size_t kept = unit.content.leading_payload_zeros();
        for (const run_member& member : run) {
            kept += member.kept;
        }
        // The run has ended, or more zeros are kept than a stuffing run keeps: it was no
        // stuffing, and nothing moves.
        if (leading < length || kept > kept_run_zeros) {
            place_run();
        }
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

void pes_cleaner::place_run()
{
    run_open = false;
    pes_unit& current = *now;
    const bool cleaned = current_open && cleaned_payload(current) && current.sent == 0;
    const std::size_t kept_here = cleaned ? current.content.leading_payload_zeros() : 0;
    std::uint64_t source_zeros = cleaned ? current_source_zeros : 0;
    std::size_t kept = kept_here;
    for (const run_member& member : run) {
        source_zeros += member.source_zeros;
        kept += member.kept;
    }
    // Zeros were left out of this run: it was stuffing, and its kept zeros are its last
    // ones. Otherwise every PES keeps its own.
    const std::size_t here =
        source_zeros > kept ? static_cast<std::size_t>(std::min<std::uint64_t>(current_source_zeros, kept)) : kept_here;
    place_in_run(kept - (cleaned ? here : 0));
    moved = cleaned ? here - kept_here : 0;
    if (moved != 0) {
        current.content.prepend_payload_zeros(moved);
        current.insert_run_zeros(current.header_length, moved,
                                 current.header_length + static_cast<std::size_t>(current_source_zeros));
    }
    if (!current_open) {
        release_run();
    }
}

void pes_cleaner::place_in_run(std::size_t zeros)
{
    for (auto member = run.rbegin(); member != run.rend(); ++member) {
        member->placed = static_cast<std::size_t>(std::min<std::uint64_t>(member->source_zeros, zeros));
        zeros -= member->placed;
    }
    run.front().placed += zeros;
}

void pes_cleaner::release_run()
{
    for (run_member& member : run) {
        pes_unit& unit = *member.unit;
        // The PES's last zeros in the source: what stood among them keeps its place.
        unit.insert_run_zeros(unit.length(), member.placed, unit.source_bytes);
        unit.content.append_zeros(member.placed);
        cut_final(std::move(member.unit));
    }
    run.clear();
}

void pes_cleaner::cut_final(std::unique_ptr<pes_unit> unit)
{
    set_new_length(*unit);
    cutter.cut(*unit, true);
    spare.push_back(std::move(unit));
}

bool pes_cleaner::settle_waiting()
{
    if (run.empty()) {
        return false;
    }
    if (run_open) {
        place_run();
    }
    release_run();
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
    current_open = false;
    end_video();
    now->clear();
}

void pes_cleaner::end_video()
{
    // What the filter still holds belongs to the current PES, or to the run before it.
    filter->finish();
    filter.emplace(sink, figures);
    const std::uint8_t slice_code = figures.discard();
    if (!run.empty()) {
        // The run ends here as at the end of the data: its last zeros before this PES stay,
        // and what it left out there counts as removed.
        std::size_t kept = 0;
        std::int64_t removed = 0;
        for (run_member& member : run) {
            kept += member.kept;
            removed += static_cast<std::int64_t>(member.source_zeros - member.kept);
        }
        run_open = false;
        place_in_run(kept);
        figures.record_removed(removed, slice_code);
        release_run();
    }
    figures.close_last_picture();
}

void pes_cleaner::finish()
{
    filter->finish();
    close_current();
    if (run_open) {
        place_run();
    }
    release_run();
    figures.commit();
}

} // namespace vindrel::transport
