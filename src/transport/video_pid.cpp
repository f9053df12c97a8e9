#include "transport/video_pid.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vindrel::transport {

video_pid::video_pid(std::uint16_t pid, output_queue& queue, bool keeps_bytes)
    : pid(pid), queue(queue), cutter(pid, queue), cleaner(keeps_bytes, cutter)
{
    queue.settle(pid, queue.next_slot());
}

void video_pid::take(const std::uint8_t* packet, bool lasting)
{
    int gap = 0;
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
        queue.pass(packet);
        return;
    }
    const packet_layout layout = layout_of(packet);
    const bool payload = layout.valid && layout.payload_start < packet_size;
    const bool starts = payload && unit_start(packet);
    if (scrambled(packet) || leaving) {
        // At a PES start, or after all the bytes a length gives, the PES before is whole.
        const bool whole = starts || !cleaner.open() ||
                           (cleaner.current().bounded && cleaner.current().source_bytes >= cleaner.current().source_length);
        stop(!whole);
        queue.pass(packet);
        return;
    }
    if (!layout.valid) {
        // No telling its payload from its adaptation field: it passes in its place, and the
        // counters of the packets made go on around it.
        if (clock_waiting) {
            other_packet_came();
        }
        queue.pass(packet);
        return;
    }
    if (mode != state::cleaning) {
        if (!starts) {
            queue.pass(packet);
            return;
        }
        // The first packet made anew keeps the source's counter, and with it any gap before it.
        mode = state::cleaning;
        cutter.start_counters(continuity_counter(packet));
        gap = 0;
    }
    const std::uint64_t slot = queue.hold(pid, packet);
    if (starts) {
        clock_waiting = false;
        cleaner.begin(slot);
    }
    pes_unit& unit = cleaner.current();
    const std::size_t offset = unit.length();
    if (gap != 0) {
        unit.gaps.push_back({offset, gap});
    }
    const bool error = transport_error(packet);
    const adaptation_content field = content_of_adaptation_field(packet, layout);
    if (!field.empty()) {
        unit.fields.push_back({field, offset, slot, error, false});
        clock_waiting = clock_waiting || field.has_clock();
    }
    if (error) {
        unit.errors.push_back({offset, offset});
    }
    if (payload) {
        cleaner.feed(packet + layout.payload_start, packet_size - layout.payload_start);
    }
    unit.slots.push_back({unit.length(), slot});
    if (error) {
        unit.errors.back().to = std::max(unit.length(), unit.errors.back().from + 1);
    }
    if (unit.streaming) {
        cutter.cut(unit, false);
    }
    settle();
}

void video_pid::other_packet_came()
{
    clock_waiting = false;
    if (mode != state::cleaning || !cleaner.open()) {
        return;
    }
    pes_unit& unit = cleaner.current();
    const std::size_t length = unit.length();
    for (std::size_t f = unit.fields_decided; f < unit.fields.size(); ++f) {
        pes_unit::field& field = unit.fields[f];
        if (!field.content.has_clock()) {
            continue;
        }
        // The packet with the clock ends here; with no bytes after the clock yet, it goes alone.
        if (field.anchor < length) {
            if (unit.cuts.empty() || unit.cuts.back() < length) {
                unit.cuts.push_back(length);
            }
        } else {
            field.alone = true;
        }
    }
    unit.fields_decided = unit.fields.size();
    if (unit.streaming) {
        cutter.cut(unit, false);
        settle();
    }
}

void video_pid::pass_current_as_came()
{
    queue.pass_as_came(pid, cleaner.current().first_slot);
    cleaner.drop_current();
    clock_waiting = false;
}

void video_pid::stop(bool in_middle)
{
    if (mode == state::cleaning) {
        if (in_middle && cleaner.open() && !cleaner.current().streaming) {
            pass_current_as_came();
        }
        cleaner.finish();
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
    } else if (unit.cuts.empty() || unit.cuts.back() < unit.length()) {
        unit.cuts.push_back(unit.length());
    }
    cutter.cut(unit, false);
    settle();
    return !was_streaming || unit.sent != sent_before;
}

void video_pid::settle()
{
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
