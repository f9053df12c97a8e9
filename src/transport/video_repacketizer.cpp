#include "transport/video_repacketizer.h"

#include "stuffing/byte_search.h"

#include <algorithm>
#include <cstring>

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

video_repacketizer::video_repacketizer(std::uint16_t pid, cleaned_output& out)
    : pid(pid), out(out), filter(sink, removal), spare_content(out.builds_bytes()), current(out.builds_bytes())
{
}

void video_repacketizer::take(const std::uint8_t* packet)
{
    const packet_layout layout = layout_of(packet);
    if (!layout.valid) {
        // No telling its payload from its adaptation field: it passes as it is.
        pass_unchanged(packet);
        return;
    }
    const bool payload = layout.payload_start < packet_size;
    const bool starts_unit = payload && unit_start(packet);
    int gap = 0;
    if (payload) {
        const int counter = continuity_counter(packet);
        if (expected_counter != -1) {
            gap = (counter - expected_counter) & 0x0F;
        }
        expected_counter = (counter + 1) & 0x0F;
    }
    if (!started) {
        if (!starts_unit) {
            pass_unchanged(packet);
            return;
        }
        // The first packet made anew keeps the source's counter, and with it any gap
        // before it.
        started = true;
        next_counter = continuity_counter(packet);
        gap = 0;
    }
    const adaptation_content field = content_of_adaptation_field(packet, layout);
    if (starts_unit) {
        close_unit();
        open_unit();
    }
    // A repeated packet (counter one behind) is no gap.
    if (gap != 0 && gap != 0x0F) {
        note_gap(gap, current.total());
    }
    if (!field.empty()) {
        queue_field(field, current.total(), starts_unit);
    }
    if (payload && current.open) {
        feed(packet + layout.payload_start, packet_size - layout.payload_start);
    }
    if (!boundary.pending && current.open) {
        send_unit(current, false);
    }
}

void video_repacketizer::pass_unchanged(const std::uint8_t* packet)
{
    out.append(packet, packet_size);
    if (has_payload(packet)) {
        next_counter = (continuity_counter(packet) + 1) & 0x0F;
    }
}

void video_repacketizer::note_gap(int size, std::size_t offset)
{
    if (gap_count == gap_capacity) {
        // Gaps that close together fall into one.
        gaps[gap_count - 1].size = (gaps[gap_count - 1].size + size) & 0x0F;
        return;
    }
    gaps[gap_count++] = counter_gap{current.sequence, offset, size};
}

void video_repacketizer::queue_field(const adaptation_content& content, std::size_t anchor, bool first)
{
    if (field_count == field_capacity) {
        // More fields than packets to carry them: the oldest goes alone.
        send_alone(front_field().content);
        pop_field();
    }
    waiting_field& field = fields[(field_head + field_count) % field_capacity];
    field.content = content;
    field.unit_sequence = current.sequence;
    field.anchor = anchor;
    field.first = first;
    ++field_count;
    if (content.has_clock()) {
        ++waiting_clocks;
    }
}

void video_repacketizer::pop_field()
{
    if (front_field().content.has_clock()) {
        --waiting_clocks;
    }
    field_head = (field_head + 1) % field_capacity;
    --field_count;
}

void video_repacketizer::open_unit()
{
    current.content.clear();
    current.sent = 0;
    current.header_length = 0;
    current.header_done = false;
    current.opaque = false;
    current.bounded = false;
    current.open = true;
    current.sequence = next_sequence++;
    current.source_trailing_zeros = 0;
    current.kept_trailing_zeros = 0;
    current.source_bytes = 0;
    current.source_length = 0;
}

void video_repacketizer::close_unit()
{
    // A PES that held nothing but zeros of a run still running ends the run's wait here.
    if (boundary.pending && !boundary.placed) {
        place_held_zeros();
    }
    if (!current.open) {
        return;
    }
    // Zeros that went out already stay where they are.
    const std::size_t held = current.header_done && !current.opaque
                                 ? std::min<std::uint64_t>({current.kept_trailing_zeros, kept_run_zeros,
                                                            current.content.size()})
                                 : 0;
    // Its first packet has not gone when the boundary is pending: it waits, together with
    // the PES before it, for the first packet of the next.
    if (closed.size() == waiting_limit) {
        send_closed(1);
    }
    closed.push_back(std::move(current));
    current = unit(out.builds_bytes());
    std::swap(current.content, spare_content);
    unit& closing = closed.back();
    closing.content.drop_back(held);
    boundary.pending = true;
    boundary.placed = held == 0;
    boundary.held = held;
    boundary.closing_source_zeros = closing.source_trailing_zeros;
    boundary.closing_kept_zeros = closing.kept_trailing_zeros;
    boundary.current_source_zeros = 0;
}

void video_repacketizer::feed(const std::uint8_t* data, std::size_t length)
{
    current.source_bytes += length;
    if (!current.header_done) {
        const std::size_t used = collect_header(data, length);
        data += used;
        length -= used;
        if (!current.header_done) {
            return;
        }
        if (current.opaque && boundary.pending) {
            resolve_boundary(false);
        }
    }
    if (length == 0) {
        return;
    }
    if (current.opaque) {
        current.content.append_payload(data, length);
        return;
    }
    add_trailing_zeros(current.source_trailing_zeros, data, length);
    std::size_t leading = 0;
    if (boundary.pending) {
        leading = find_non_zero(data, 0, static_cast<std::uint32_t>(length));
        boundary.current_source_zeros += leading;
    }
    filter.filter_chunk(data, static_cast<std::uint32_t>(length));
    if (boundary.pending && (boundary.placed || leading < length ||
                             boundary.held + current.content.leading_payload_zeros() > kept_run_zeros)) {
        // The run has ended, or more zeros are kept than a stuffing run keeps: it
        // was no stuffing, and nothing moves. Once placed, the zeros only wait for
        // the first packet.
        resolve_boundary(false);
    }
    // More than a PES_packet_length can say (a damaged stream): the length stays as it was.
    if (current.bounded && current.total() > pes_length_end + largest_pes_length) {
        current.bounded = false;
    }
}

std::size_t video_repacketizer::collect_header(const std::uint8_t* data, std::size_t length)
{
    pes_content& header = current.content;
    std::size_t used = 0;
    for (;;) {
        std::size_t wanted = pes_length_end;
        if (header.size() >= pes_length_end) {
            if (header.header_byte(0) != 0 || header.header_byte(1) != 0 || header.header_byte(2) != 1) {
                current.opaque = true;
                break;
            }
            if (has_optional_header(header.header_byte(3))) {
                wanted = header.size() >= pes_optional_header ? pes_optional_header + header.header_byte(8)
                                                                : pes_optional_header;
            }
            if (header.size() >= wanted) {
                const std::size_t length_field = header.header_byte(4) << 8 | header.header_byte(5);
                current.bounded = length_field != 0;
                current.source_length = current.bounded ? pes_length_end + length_field : 0;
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
    current.header_done = true;
    current.header_length = header.size();
    return used;
}

void video_repacketizer::kept_bytes::keep(const std::uint8_t* data, std::size_t length)
{
    owner.add_kept(data, length);
}

void video_repacketizer::add_kept(const std::uint8_t* data, std::size_t length)
{
    current.content.append_payload(data, length);
    add_trailing_zeros(current.kept_trailing_zeros, data, length);
}

void video_repacketizer::resolve_boundary(bool now)
{
    if (!boundary.placed) {
        place_held_zeros();
    }
    // The PES that have ended go out right in front of the first packet of the current
    // one. Sent any earlier, the packets of other PIDs that come before that first packet
    // would stand between them; cleaning the target again would hold the last packet of
    // the PES before, which is not full, until the next PES begins, behind those packets.
    if (!now && !first_packet_ready(true)) {
        return;
    }
    boundary.pending = false;
    send_closed(closed.size());
}

void video_repacketizer::send_closed(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        complete_unit(closed[i]);
        if (closed[i].content.capacity() > spare_content.capacity()) {
            std::swap(spare_content, closed[i].content);
        }
    }
    closed.erase(closed.begin(), closed.begin() + static_cast<std::ptrdiff_t>(count));
}

void video_repacketizer::place_held_zeros()
{
    boundary.placed = true;
    const std::uint64_t kept_here = current.open && current.header_done ? current.content.leading_payload_zeros() : 0;
    const std::uint64_t source_zeros = boundary.closing_source_zeros + boundary.current_source_zeros;
    const std::uint64_t kept_zeros = boundary.closing_kept_zeros + kept_here;
    std::size_t moved = 0;
    // Zeros were left out of this run: it was stuffing, and its kept zeros are its last ones.
    if (source_zeros > kept_zeros && current.open && current.header_done && !current.opaque) {
        moved = static_cast<std::size_t>(
            std::min<std::uint64_t>(boundary.current_source_zeros, boundary.held + kept_here) - kept_here);
    }
    unit& closing = closed.back();
    closing.content.append_zeros(boundary.held - moved);
    if (moved != 0) {
        current.content.prepend_payload_zeros(moved);
    }
    boundary.held = 0;
}

bool video_repacketizer::first_packet_ready(bool hold_zeros) const
{
    // What send_unit() asks of the current PES's first packet, with the fields of the PES
    // before it gone from the queue.
    const unit& u = current;
    if (!u.open || u.bounded) {
        return false;
    }
    const std::size_t held_back = zeros_held_back(u, hold_zeros);
    const std::size_t gap = next_gap(u, 0);
    std::size_t room = packet_body_size;
    for (std::size_t i = 0; i < field_count; ++i) {
        const waiting_field& waiting = fields[(field_head + i) % field_capacity];
        if (waiting.unit_sequence == u.sequence) {
            if (waiting.anchor < packet_body_size && waiting.anchor < gap && waiting.anchor < u.total()) {
                room -= 1 + waiting.content.length;
            }
            break;
        }
    }
    return u.content.size() >= std::min(gap, room) + held_back;
}

void video_repacketizer::set_new_length(unit& done)
{
    if (done.bounded && done.sent == 0) {
        const std::size_t length = done.content.size() - pes_length_end;
        done.content.header_byte(4) = static_cast<std::uint8_t>(length >> 8);
        done.content.header_byte(5) = static_cast<std::uint8_t>(length);
    }
}

void video_repacketizer::complete_unit(unit& done)
{
    set_new_length(done);
    send_unit(done, true);
    // Fields that no packet of the PES could carry go alone.
    while (field_count != 0 && front_field().unit_sequence == done.sequence) {
        send_alone(front_field().content);
        pop_field();
    }
    done.open = false;
}

void video_repacketizer::release_held_zeros()
{
    // Zeros of a run that has lost none are no stuffing yet. Holding them while the
    // other PIDs go on would put the video behind them; in a cleaned stream every run
    // is such a run, and cleaning it again must not move a packet.
    if (!current.open || current.source_trailing_zeros != current.kept_trailing_zeros) {
        return;
    }
    // A PES with a length that has all its bytes goes out whole, before the other PIDs
    // go on and before a clock that came after it. Its zero at the end, if any, may
    // begin a run that goes on into the next PES; as the one zero in front of the
    // next start code prefix it stays where it is. A target, where each PES ends so,
    // comes out of a second cleaning packet for packet as it went in.
    const bool whole = current.bounded && current.header_done && current.sent == 0 &&
                       current.source_bytes == current.source_length && current.kept_trailing_zeros <= 1;
    if (boundary.pending) {
        // The PES before goes only together with the first packet of this one.
        if (!boundary.placed || !(whole || first_packet_ready(false))) {
            return;
        }
        resolve_boundary(true);
    }
    if (whole) {
        set_new_length(current);
        send_unit(current, true);
        return;
    }
    send_unit(current, false, false);
}

std::size_t video_repacketizer::zeros_held_back(const unit& u, bool hold_zeros)
{
    // The zeros at the end may still have to move into the next PES: they stay.
    return u.opaque || !hold_zeros
               ? 0
               : static_cast<std::size_t>(std::min<std::uint64_t>(u.kept_trailing_zeros, kept_run_zeros));
}

void video_repacketizer::send_unit(unit& u, bool last, bool hold_zeros)
{
    // A PES with a length goes out once complete, and none before its header is: the
    // header is read where it stands.
    if (!last && (u.bounded || !u.header_done)) {
        return;
    }
    const std::size_t held_back = last ? 0 : zeros_held_back(u, hold_zeros);
    std::size_t position = 0;
    for (;;) {
        const std::size_t start = u.sent + position;
        // The bytes before a gap in the source's counters go out before the jump, in a
        // packet that ends at the gap.
        const std::size_t gap = next_gap(u, start);
        // A field rides on a packet with bytes that followed it; one that came after
        // the bytes so far waits for more, or goes alone once the PES ends.
        const adaptation_content* field = nullptr;
        if (field_count != 0) {
            const waiting_field& waiting = front_field();
            if (waiting.unit_sequence == u.sequence && waiting.anchor < start + packet_body_size &&
                waiting.anchor < gap && waiting.anchor < u.total() && (!waiting.first || start == 0)) {
                field = &waiting.content;
            }
        }
        const std::size_t room = packet_body_size - (field != nullptr ? 1 + field->length : 0);
        const bool ends_at_gap = gap - start <= room;
        const std::size_t capacity = ends_at_gap ? gap - start : room;
        const std::size_t available = u.content.size() - position;
        std::size_t count = capacity;
        if (!last) {
            if (available < capacity + held_back) {
                break;
            }
        } else {
            if (available == 0) {
                break;
            }
            count = std::min(available, capacity);
        }
        const std::size_t stuffing = room - count;
        write_packet(start == 0, field, stuffing, u.content.at(position), count, u.sequence, start + count);
        if (field != nullptr) {
            pop_field();
        }
        position += count;
    }
    if (position != 0) {
        u.content.drop_front(position);
        u.sent += position;
    }
}

std::size_t video_repacketizer::next_gap(const unit& u, std::size_t start) const
{
    for (std::size_t i = 0; i < gap_count; ++i) {
        if (gaps[i].unit_sequence == u.sequence && gaps[i].offset > start) {
            return gaps[i].offset;
        }
    }
    return static_cast<std::size_t>(-1);
}

void video_repacketizer::send_clocks()
{
    // The clocks queued go now, in order. The rest of a field stays for the packet of its
    // PES that is to carry it: the field of a PES whose first packet cannot go yet, a field
    // without a clock, and one that follows such a field, so that the rest keeps its order.
    std::array<waiting_field, field_capacity> staying{};
    std::size_t stays = 0;
    while (waiting_clocks != 0) {
        waiting_field& field = front_field();
        const unit* owner = field.unit_sequence == current.sequence && current.open ? &current : nullptr;
        for (const unit& waiting : closed) {
            owner = field.unit_sequence == waiting.sequence ? &waiting : owner;
        }
        if (owner != nullptr && (field.first ? owner->sent == 0 : !field.content.has_clock() || stays != 0)) {
            if (field.content.has_clock()) {
                --waiting_clocks;
                send_alone(split_off_clock(field.content));
            }
            if (!field.content.empty()) {
                staying[stays++] = field;
            }
            field_head = (field_head + 1) % field_capacity;
            --field_count;
            continue;
        }
        send_alone(field.content);
        pop_field();
    }
    // Put back what stays, in front of the fields that came after the last clock.
    for (std::size_t i = stays; i-- > 0;) {
        field_head = (field_head + field_capacity - 1) % field_capacity;
        fields[field_head] = staying[i];
        ++field_count;
    }
}

void video_repacketizer::send_alone(const adaptation_content& content)
{
    write_packet(false, &content, packet_body_size - 1 - content.length, nullptr, 0, 0, 0);
}

void video_repacketizer::write_packet(bool start, const adaptation_content* field, std::size_t stuffing,
                                      const std::uint8_t* data, std::size_t length, std::uint64_t sequence,
                                      std::size_t end)
{
    int counter = (next_counter + 0x0F) & 0x0F;
    if (length != 0) {
        // Gaps of the source that lie before the end of this packet's bytes come first.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < gap_count; ++i) {
            const counter_gap& gap = gaps[i];
            if (gap.unit_sequence < sequence || (gap.unit_sequence == sequence && gap.offset < end)) {
                next_counter = (next_counter + gap.size) & 0x0F;
            } else {
                gaps[kept++] = gap;
            }
        }
        gap_count = kept;
        counter = next_counter;
        next_counter = (next_counter + 1) & 0x0F;
    }
    if (!out.builds_bytes()) {
        out.count(packet_size);
        return;
    }
    const std::size_t field_length = (field != nullptr ? 1 + field->length : 0) + stuffing;
    // Header and adaptation field first, then the bytes straight from the PES.
    std::uint8_t head[packet_size];
    head[0] = sync_byte;
    head[1] = static_cast<std::uint8_t>((start ? 0x40 : 0x00) | pid >> 8);
    head[2] = static_cast<std::uint8_t>(pid);
    head[3] = static_cast<std::uint8_t>((field_length != 0 ? 0x20 : 0x00) | (length != 0 ? 0x10 : 0x00) | counter);
    std::uint8_t* body = head + packet_header_size;
    if (field_length != 0) {
        body[0] = static_cast<std::uint8_t>(field_length - 1);
        std::size_t used = 1;
        if (field != nullptr) {
            std::memcpy(body + 1, field->bytes, field->length);
            used += field->length;
        } else if (field_length > 1) {
            body[1] = 0x00;
            used = 2;
        }
        std::memset(body + used, 0xFF, field_length - used);
    }
    out.append(head, packet_header_size + field_length);
    out.append(data, length);
}

void video_repacketizer::finish()
{
    filter.finish();
    if (boundary.pending) {
        resolve_boundary(true);
    }
    if (current.open) {
        complete_unit(current);
    }
    while (field_count != 0) {
        send_alone(front_field().content);
        pop_field();
    }
}

std::uint64_t video_repacketizer::pending_bytes() const
{
    std::uint64_t pending = current.content.size() + (boundary.pending ? boundary.held : 0);
    for (const unit& waiting : closed) {
        pending += waiting.content.size();
    }
    return pending;
}

} // namespace vindrel::transport
