#include "transport/packetizer.h"

#include <algorithm>
#include <cstring>

namespace vindrel::transport {

packetizer::packetizer(std::uint16_t pid, output_queue& queue) : pid(pid), queue(queue) {}

std::uint64_t packetizer::slot_of_end(const pes_unit& unit, std::size_t end)
{
    while (slot_index + 1 < unit.slots.size() && unit.slots[slot_index].end < end) {
        ++slot_index;
    }
    return unit.slots.empty() ? unit.first_slot : unit.slots[slot_index].slot;
}

bool packetizer::marked(const pes_unit& unit, std::size_t from, std::size_t to)
{
    while (error_index < unit.errors.size() && unit.errors[error_index].to <= from) {
        ++error_index;
    }
    const bool error = pending_error || (error_index < unit.errors.size() && unit.errors[error_index].from < to);
    pending_error = false;
    return error;
}

std::size_t packetizer::full_packets_ahead(const pes_unit& unit, std::size_t position, std::size_t available) const
{
    std::size_t next = available;
    if (field_index < unit.fields.size()) {
        next = std::min(next, unit.fields[field_index].anchor);
    }
    if (gap_index < unit.gaps.size()) {
        next = std::min(next, unit.gaps[gap_index].offset);
    }
    if (cut_index < unit.cuts.size()) {
        next = std::min(next, unit.cuts[cut_index].offset);
    }
    if (unreadable_index < unit.unreadables.size()) {
        next = std::min(next, unit.unreadables[unreadable_index].offset);
    }
    return next > position ? (next - position) / packet_body_size : 0;
}

void packetizer::make_full(const pes_unit& unit, std::size_t position)
{
    const std::size_t end = position + packet_body_size;
    latest_slot = std::max(latest_slot, slot_of_end(unit, end));
    made_packet& made = queue.make(pid, latest_slot);
    made.pid = pid;
    made.unit_start = position == 0;
    made.transport_error = marked(unit, position, end);
    made.counter = static_cast<std::uint8_t>(next_counter);
    next_counter = (next_counter + 1) & 0x0F;
    made.field.length = 0;
    made.payload_length = packet_body_size;
    std::memcpy(made.payload, unit.content.at(position - unit.sent), packet_body_size);
}

void packetizer::make_alone(const pes_unit::field& field)
{
    latest_slot = std::max(latest_slot, field.slot);
    made_packet& made = queue.make(pid, latest_slot);
    made.pid = pid;
    made.unit_start = false;
    made.transport_error = field.error;
    // A packet without payload repeats the counter of the one before.
    made.counter = static_cast<std::uint8_t>((next_counter + 0x0F) & 0x0F);
    // A packet without payload keeps the counter: the jump shows on the next packet with payload.
    pending_jump += field.jump;
    made.field.assign(field.content);
    made.payload_length = 0;
}

bool packetizer::discontinuity_behind(const pes_unit& unit, std::size_t position) const
{
    bool all_came_alone = unit.fields[field_index].bare;
    for (std::size_t f = field_index + 1; f < unit.fields.size() && unit.fields[f].anchor <= position; ++f) {
        const pes_unit::field& next = unit.fields[f];
        if (!next.content.has_discontinuity()) {
            all_came_alone = all_came_alone && next.bare;
            continue;
        }
        return all_came_alone || std::any_of(unit.gaps.begin(), unit.gaps.end(), [&](const pes_unit::gap& g) {
                   return g.offset <= position && g.slot > next.slot;
               });
    }
    return false;
}

void packetizer::place_unreadable(const pes_unit::unreadable& packet)
{
    latest_slot = std::max(latest_slot, packet.slot);
    int counter = (next_counter + 0x0F) & 0x0F;
    if (packet.payload) {
        counter = (next_counter + pending_jump) & 0x0F;
        pending_jump = 0;
        next_counter = (counter + 1) & 0x0F;
    }
    queue.place_unreadable(packet.slot, static_cast<std::uint8_t>(counter));
}

void packetizer::cut(pes_unit& unit, bool final)
{
    if (cutting != &unit || cutting_first != unit.first_slot) {
        cutting = &unit;
        cutting_first = unit.first_slot;
        slot_index = field_index = alone_index = unreadable_index = gap_index = cut_index = error_index = 0;
    }
    const std::size_t length = unit.length();
    const std::size_t available = final ? length : length - unit.zeros_held_back();
    std::size_t position = unit.sent;
    for (;;) {
        // An unreadable packet that came before the gap takes its counter first: the jump
        // belongs to a later packet. Where a zero run brought the gap in front of that
        // packet's place, the gap waits for it there.
        bool gap_waits = false;
        while (gap_index < unit.gaps.size() && unit.gaps[gap_index].offset <= position) {
            if (unreadable_index < unit.unreadables.size() &&
                unit.unreadables[unreadable_index].slot < unit.gaps[gap_index].slot) {
                gap_waits = true;
                break;
            }
            pending_jump += unit.gaps[gap_index++].size;
        }
        while (cut_index < unit.cuts.size() && unit.cuts[cut_index].offset <= position) {
            ++cut_index;
        }
        // Full packets up to the next place the source tied something to need nothing
        // decided: they are made at once, and an analysis only counts them.
        if (pending_jump == 0) {
            const std::size_t count = full_packets_ahead(unit, position, available);
            if (count != 0 && unit.content.data() == nullptr) {
                queue.count_made(count);
                next_counter = static_cast<int>((next_counter + count) & 0x0F);
                pending_error = false;
                position += count * packet_body_size;
                continue;
            }
            for (std::size_t i = 0; i < count; ++i) {
                make_full(unit, position);
                position += packet_body_size;
            }
            if (count != 0) {
                continue;
            }
        }
        const pes_unit::field* field = field_index < unit.fields.size() ? &unit.fields[field_index] : nullptr;
        const pes_unit::unreadable* unreadable =
            unreadable_index < unit.unreadables.size() ? &unit.unreadables[unreadable_index] : nullptr;
        // It goes where its place comes, behind the fields of packets before it.
        if (unreadable != nullptr && unreadable->offset <= position &&
            (field == nullptr || field->anchor > position || field->slot > unreadable->slot)) {
            place_unreadable(*unreadable);
            ++unreadable_index;
            continue;
        }
        if (field != nullptr && field->alone && field->anchor <= position) {
            make_alone(*field);
            ++field_index;
            continue;
        }
        // A discontinuity brought here behind other fields, with packets lost after it, goes
        // on this packet, where the loss shows: those fields go alone in front of it. Fields
        // that came alone right in front of a discontinuity go so again, so that a second
        // cleaning keeps that layout.
        if (field != nullptr && position != 0 && field->anchor <= position && discontinuity_behind(unit, position)) {
            make_alone(*field);
            ++field_index;
            continue;
        }
        // Where the packet must end at the latest, whatever the bytes.
        std::size_t limit = final ? length : static_cast<std::size_t>(-1);
        if (gap_index < unit.gaps.size() && !gap_waits) {
            limit = std::min(limit, unit.gaps[gap_index].offset);
        }
        if (unreadable != nullptr) {
            limit = std::min(limit, unreadable->offset);
        }
        // A clock's packet ends where a packet that passes came, unless the clock has to go
        // on a later packet (more fields than packets): then nothing ends there.
        const pes_unit::cut* cut = cut_index < unit.cuts.size() ? &unit.cuts[cut_index] : nullptr;
        if (cut != nullptr && (cut->clock_field == pes_unit::no_field || field_index >= cut->clock_field)) {
            limit = std::min(limit, cut->offset);
        }
        // A discontinuity that goes next starts a packet at its place: riding on a packet
        // that began before it, it would stand in front of bytes that came before it, and a
        // second cleaning would find it there.
        if (field != nullptr && field->content.has_discontinuity() && field->anchor > position) {
            limit = std::min(limit, field->anchor);
        }
        // The next field that goes alone; fields whose clocks are decided and do not go
        // alone are passed once.
        alone_index = std::max(alone_index, field_index);
        while (alone_index < unit.fields_decided && !unit.fields[alone_index].alone) {
            ++alone_index;
        }
        for (std::size_t f = alone_index; f < unit.fields.size(); ++f) {
            if (unit.fields[f].alone) {
                limit = std::min(limit, unit.fields[f].anchor);
                break;
            }
        }
        // A field in front of one that goes alone here has no bytes to ride with either.
        if (field != nullptr && limit <= position && field->anchor <= position) {
            make_alone(*field);
            ++field_index;
            continue;
        }
        if (position >= std::min(limit, length)) {
            break;
        }
        const std::size_t plain_end = std::min(position + packet_writer::room_beside(0), limit);
        // What the source had on a later packet than the PES's first stays off its first.
        const bool rides = field != nullptr && !field->alone && field->anchor < std::min(plain_end, length) &&
                           (position != 0 || field->slot == unit.first_slot);
        std::size_t end = std::min(position + packet_writer::room_beside(rides ? field->content.length : 0), limit);
        // A discontinuity right behind the field that rides here (or behind fields that came
        // alone at its place) starts the next packet at its place: put off to a later one, it
        // would come behind bytes that followed it.
        if (rides && field_index + 1 < unit.fields.size()) {
            const std::size_t next = unit.fields[field_index + 1].anchor;
            std::size_t f = field_index + 1;
            while (f + 1 < unit.fields.size() && unit.fields[f].bare && !unit.fields[f].content.has_discontinuity() &&
                   unit.fields[f + 1].anchor == next) {
                ++f;
            }
            if (unit.fields[f].content.has_discontinuity() && next > position && next < end) {
                end = next;
            }
        }
        if (end > available) {
            break;
        }
        std::uint64_t slot = slot_of_end(unit, end);
        if (rides) {
            slot = std::max(slot, field->slot);
        }
        latest_slot = std::max(latest_slot, slot);
        made_packet& made = queue.make(pid, latest_slot);
        made.pid = pid;
        made.unit_start = position == 0;
        made.transport_error = marked(unit, position, end) || (rides && field->error);
        next_counter = (next_counter + pending_jump + (rides ? field->jump : 0)) & 0x0F;
        pending_jump = 0;
        made.counter = static_cast<std::uint8_t>(next_counter);
        next_counter = (next_counter + 1) & 0x0F;
        // Only the bytes in use are copied: a field is mostly much shorter than its room.
        made.field.length = 0;
        if (rides) {
            made.field.assign(field->content);
        }
        made.payload_length = end - position;
        if (const std::uint8_t* bytes = unit.content.at(position - unit.sent)) {
            std::memcpy(made.payload, bytes, made.payload_length);
        }
        field_index += rides ? 1 : 0;
        position = end;
    }
    unit.content.drop_front(position - unit.sent);
    unit.sent = position;
    if (!final) {
        return;
    }
    // What no bytes of this PES followed goes alone after its last packet, in the source's order.
    while (field_index < unit.fields.size() || unreadable_index < unit.unreadables.size()) {
        if (unreadable_index < unit.unreadables.size() &&
            (field_index == unit.fields.size() ||
             unit.unreadables[unreadable_index].slot < unit.fields[field_index].slot)) {
            // Packets lost in front of it show on its counter, not on a later packet's.
            for (; gap_index < unit.gaps.size() && unit.gaps[gap_index].slot <= unit.unreadables[unreadable_index].slot;
                 ++gap_index) {
                pending_jump += unit.gaps[gap_index].size;
            }
            place_unreadable(unit.unreadables[unreadable_index++]);
        } else {
            make_alone(unit.fields[field_index++]);
        }
    }
    for (; gap_index < unit.gaps.size(); ++gap_index) {
        pending_jump += unit.gaps[gap_index].size;
    }
    for (; error_index < unit.errors.size(); ++error_index) {
        pending_error = pending_error || unit.errors[error_index].to > position;
    }
    cutting = nullptr;
}

} // namespace vindrel::transport
