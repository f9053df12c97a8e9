#include "transport/video_pid.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vindrel::transport {

video_pid::video_pid(std::uint16_t pid, output_queue& queue, bool keeps_bytes, std::uint8_t& counter_shift)
    : pid(pid), keeps_bytes(keeps_bytes), queue(queue), cutter(pid, queue), cleaner(keeps_bytes, cutter),
      counter_shift(counter_shift)
{
    queue.settle(pid, queue.next_slot());
}

void video_pid::take(const std::uint8_t* packet, bool lasting)
{
    int gap = 0;
    const int counter_before = expected_counter;
    if (has_payload(packet)) {
        const int counter = continuity_counter(packet);
        if (expected_counter != -1) {
            // A copy sent twice (the same counter, the same bytes) is read once.
            if (((counter + 1) & 0x0F) == expected_counter && previous != nullptr &&
                std::memcmp(previous, packet, packet_size) == 0) {
                return;
            }
            gap = (counter - expected_counter) & 0x0F;
        }
        expected_counter = (counter + 1) & 0x0F;
    }
    if (lasting) {
        previous = packet;
    } else {
        std::memcpy(previous_copy, packet, packet_size);
        previous = previous_copy;
    }
    if (mode == state::stopped) {
        queue.pass(packet, counter_shift);
        return;
    }
    const packet_layout layout = layout_of(packet);
    const bool payload = layout.valid && layout.payload_start < packet_size;
    const bool starts = payload && unit_start(packet);
    if (scrambled(packet) || leaving) {
        // Only a PES start ends the PES before: a packet without one still belongs to it,
        // however many bytes its length gave, as its bytes are fed to it (a start may
        // have been lost in between).
        stop(!starts && cleaner.open(), counter_before);
        queue.pass(packet, counter_shift);
        return;
    }
    if (!layout.valid) {
        // No telling its payload from its adaptation field: it passes in its place, and the
        // counters of the packets made go on around it.
        if (waits()) {
            other_packet_came();
        }
        if (mode == state::cleaning && cleaner.open()) {
            pes_unit& unit = cleaner.current();
            const std::uint64_t slot = queue.hold_unreadable(pid, packet);
            if (gap != 0) {
                unit.gaps.push_back({unit.length(), gap, unit.source_bytes, slot});
            }
            unit.unreadables.push_back({unit.length(), slot, has_payload(packet), unit.source_bytes});
        } else {
            queue.pass(packet, counter_shift);
        }
        return;
    }
    if (mode != state::cleaning) {
        if (!starts) {
            queue.pass(packet, counter_shift);
            return;
        }
        // The first packet made anew keeps the counter it would pass with, and with it any gap before it.
        mode = state::cleaning;
        cutter.start_counters((continuity_counter(packet) + counter_shift) & 0x0F);
        gap = 0;
    }
    const std::uint64_t slot = queue.hold(pid, packet);
    if (starts) {
        clock_waiting = false;
        start_waiting = true;
        cleaner.begin(slot);
        expected_at_pes_start = counter_before == -1 ? continuity_counter(packet) : counter_before;
    }
    pes_unit& unit = cleaner.current();
    const std::size_t offset = unit.length();
    const std::size_t source_before = unit.source_bytes;
    const bool error = transport_error(packet);
    const adaptation_content field = content_of_adaptation_field(packet, layout);
    const bool discontinuity = field.has_discontinuity();
    if (gap != 0 && !discontinuity) {
        unit.gaps.push_back({offset, gap, source_before, slot});
    }
    if (!field.empty()) {
        unit.fields.push_back({field, offset, slot, error, false, source_before, discontinuity ? gap : 0, 0, !payload});
        clock_waiting = clock_waiting || field.has_clock();
    }
    if (error) {
        unit.errors.push_back({offset, offset, source_before, source_before});
    }
    if (payload) {
        cleaner.feed(packet + layout.payload_start, packet_size - layout.payload_start);
    }
    // Where each packet's bytes end decides only where packets go, which an analysis does
    // not need: it keeps of a PES only what decides sizes.
    ++unit.packets;
    if (keeps_bytes) {
        unit.slots.push_back({unit.length(), slot, unit.source_bytes});
    }
    // A damaged packet whose bytes all went (stuffing, or none) marks no packet made of
    // other bytes; its adaptation field carries the mark on.
    if (error && unit.length() == unit.errors.back().from) {
        unit.errors.pop_back();
    } else if (error) {
        unit.errors.back().to = unit.length();
        unit.errors.back().source_to = unit.source_bytes;
    }
    if (unit.streaming) {
        cutter.cut(unit, false);
    }
    settle();
}

void video_pid::other_packet_came()
{
    const bool start = start_waiting;
    clock_waiting = start_waiting = false;
    if (mode != state::cleaning || !cleaner.open()) {
        return;
    }
    pes_unit& unit = cleaner.current();
    const std::size_t length = unit.length();
    std::size_t clock_field = pes_unit::no_field;
    for (std::size_t f = unit.fields_decided; f < unit.fields.size(); ++f) {
        pes_unit::field& field = unit.fields[f];
        if (!field.content.has_clock()) {
            continue;
        }
        // The packet with the clock ends here; with no bytes after the clock yet, it goes alone.
        if (field.anchor < length) {
            clock_field = f;
        } else {
            field.alone = true;
            field.alone_from = unit.source_bytes;
        }
    }
    if ((start || clock_field != pes_unit::no_field) && (unit.cuts.empty() || unit.cuts.back().offset < length)) {
        unit.cuts.push_back({length, unit.source_bytes, start ? pes_unit::no_field : clock_field});
    }
    unit.fields_decided = unit.fields.size();
    if (unit.streaming) {
        cutter.cut(unit, false);
        settle();
    }
}

void video_pid::pass_current_as_came()
{
    const pes_unit& unit = cleaner.current();
    const std::size_t held = unit.packets + unit.unreadables.size();
    as_came.clear();
    for (const pes_unit::slot_end& end : unit.slots) {
        as_came.push_back(end.slot);
    }
    for (const pes_unit::unreadable& packet : unit.unreadables) {
        as_came.push_back(packet.slot);
    }
    cleaner.drop_current();
    // Its packets go on from the counters made before them (the PES before it, which the drop
    // sends to the packetizer, among them).
    counter_shift = static_cast<std::uint8_t>((cutter.counter_after() - expected_at_pes_start) & 0x0F);
    queue.pass_as_came(as_came, counter_shift, held);
    clock_waiting = false;
}

void video_pid::stop(bool in_middle, int counter_before)
{
    if (mode == state::cleaning) {
        if (in_middle && cleaner.open() && !cleaner.current().streaming) {
            pass_current_as_came();
            cleaner.finish();
        } else {
            cleaner.finish();
            counter_shift = static_cast<std::uint8_t>((cutter.counter_after() - counter_before) & 0x0F);
        }
    }
    mode = state::stopped;
    clock_waiting = false;
    queue.settle(pid, std::numeric_limits<std::uint64_t>::max());
}

bool video_pid::give_way()
{
    if (cleaner.settle_waiting()) {
        settle();
        return true;
    }
    if (mode != state::cleaning || !cleaner.open()) {
        return false;
    }
    pes_unit& unit = cleaner.current();
    if (unit.bounded && !unit.streaming) {
        // Its new length is not known yet: it goes as it came.
        pass_current_as_came();
        mode = state::passing_pes;
        settle();
        return true;
    }
    const std::size_t sent_before = unit.sent;
    const bool was_streaming = unit.streaming;
    if (!unit.streaming) {
        unit.streaming = true;
    } else if (unit.cuts.empty() || unit.cuts.back().offset < unit.length()) {
        unit.cuts.push_back({unit.length(), unit.source_bytes, pes_unit::no_field});
    }
    cutter.cut(unit, false);
    settle();
    return !was_streaming || unit.sent != sent_before;
}

void video_pid::settle()
{
    // An analysis holds no slots: nothing waits to be settled.
    if (!keeps_bytes) {
        return;
    }
    std::uint64_t until = queue.next_slot();
    if (const pes_unit* waiting = cleaner.waiting()) {
        until = waiting->first_slot;
    } else if (mode == state::cleaning && cleaner.open()) {
        const pes_unit& unit = cleaner.current();
        until = unit.streaming ? cutter.last_slot() : unit.first_slot;
    }
    queue.settle(pid, until);
}

void video_pid::finish()
{
    if (mode == state::cleaning) {
        cleaner.finish();
    }
    mode = state::stopped;
    queue.settle(pid, std::numeric_limits<std::uint64_t>::max());
}

void video_pid::end_of_chunk()
{
    if (previous != nullptr && previous != previous_copy) {
        std::memcpy(previous_copy, previous, packet_size);
        previous = previous_copy;
    }
}

} // namespace vindrel::transport
