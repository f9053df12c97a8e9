/*
 * Keeps outgoing packets in source order while some of them wait for video that is still being
 * remade. Packets enter through the pass and hold calls. With nothing waiting, passed ones go
 * straight to the writer; otherwise they take a numbered slot. Remade packets gather in a queue
 * per PID, tagged with the slot they belong to, and settling a PID triggers a release from the
 * front. Slot numbers grow steadily, so a number minus `front` is the index into the ring. When
 * only counting, no slots are made and the writer is called at once.
 */
#include "transport/output_queue.h"

#include <cstring>

namespace vindrel::transport {

namespace {

// Copies that have gone out are let go of once this many have gathered.
constexpr std::uint64_t store_compaction = 1 << 20;

} // namespace

// `made` gets one empty entry per PID, so a PID can index it directly; the queue itself is created
// on first use.
output_queue::output_queue(output_mode mode, packet_writer& writer)
    : keep_bytes(mode == output_mode::bytes), writer(writer), made(pid_count)
{
}

void output_queue::begin_chunk(const std::uint8_t* data, std::size_t length)
{
    chunk = data;
    chunk_length = length;
    first_direct = pushed;
}

void output_queue::end_of_chunk()
{
    if (!keep_bytes) {
        return;
    }
    // Slots sent since the chunk began are no longer in the ring, so the walk starts at whichever
    // number is later.
    for (std::uint64_t number = first_direct < front ? front : first_direct; number < pushed; ++number) {
        slot& s = slots.at(static_cast<std::size_t>(number - front));
        if (s.direct != nullptr) {
            // Positions are absolute: with a base of 1000 and 376 bytes stored, the copy is at
            // 1376. They stay valid when the front of the store is dropped, because the base rises
            // by the same amount.
            s.stored = store_base + store.size();
            store.insert(store.end(), s.direct, s.direct + s.length);
            s.direct = nullptr;
        }
    }
    chunk = nullptr;
    chunk_length = 0;
    first_direct = pushed;
}

void output_queue::push(kind what, std::uint16_t pid, const std::uint8_t* data, std::size_t length,
                        std::uint8_t counter_shift)
{
    slot& s = slots.push_back();
    s.what = what;
    s.pid = pid;
    s.counter_shift = counter_shift;
    s.length = static_cast<std::uint32_t>(length);
    s.direct = nullptr;
    if (keep_bytes) {
        if (data >= chunk && data + length <= chunk + chunk_length) {
            s.direct = data;
        } else {
            // Bytes the splitter completed in a buffer of its own, which it reuses.
            s.stored = store_base + store.size();
            store.insert(store.end(), data, data + length);
        }
    }
    ++pushed;
    held += length;
}

void output_queue::pass(const std::uint8_t* packet, std::uint8_t counter_shift)
{
    // Nothing waits ahead, so the packet can go out without being stored. Both `front` and
    // `pushed` still advance, which gives it a number as if it had passed through a slot.
    if (!keep_bytes || slots.empty()) {
        writer.pass(keep_bytes ? packet : nullptr, counter_shift);
        ++front;
        ++pushed;
        first_direct = first_direct < front ? front : first_direct;
        return;
    }
    push(kind::passed, 0, packet, packet_size, counter_shift);
}

void output_queue::pass_unaligned(const std::uint8_t* data, std::size_t length)
{
    if (!keep_bytes || slots.empty()) {
        writer.pass_unaligned(data, length);
        ++front;
        ++pushed;
        first_direct = first_direct < front ? front : first_direct;
        return;
    }
    push(kind::unaligned, 0, data, length);
}

std::uint64_t output_queue::hold(std::uint16_t pid, const std::uint8_t* packet)
{
    if (!keep_bytes) {
        return pushed++;
    }
    // Creates the PID's queue now, because release() dereferences it without a test.
    made_of(pid);
    push(kind::video, pid, packet, packet_size);
    return pushed - 1;
}

output_queue::made_queue& output_queue::made_of(std::uint16_t pid)
{
    std::unique_ptr<made_queue>& queue = made[pid];
    if (!queue) {
        queue = std::make_unique<made_queue>();
    }
    return *queue;
}

std::uint64_t output_queue::hold_unreadable(std::uint16_t pid, const std::uint8_t* packet)
{
    if (!keep_bytes) {
        return pushed++;
    }
    made_of(pid);
    push(kind::unreadable, pid, packet, packet_size);
    return pushed - 1;
}

// Must come before the settle() that covers the slot, since the slot may leave the ring then. When
// only counting, the packet is counted here and not when it was held.
void output_queue::place_unreadable(std::uint64_t slot_number, std::uint8_t counter)
{
    if (!keep_bytes) {
        writer.pass(nullptr);
        return;
    }
    slot& s = slots.at(static_cast<std::size_t>(slot_number - front));
    // The shift is the distance from the packet's own counter, modulo 16: from 15 to a wanted 2 it
    // is (2 - 15) & 0x0F = 3.
    s.counter_shift = static_cast<std::uint8_t>((counter - continuity_counter(bytes_of(s))) & 0x0F);
}

// The caller fills the returned packet, and must do so before settling past its slot, which may
// send it. When only counting, the same scratch packet is returned each time.
made_packet& output_queue::make(std::uint16_t pid, std::uint64_t slot_number)
{
    // An analysis only counts: where the packet goes changes no size.
    if (!keep_bytes) {
        writer.make(counted);
        return counted;
    }
    auto& entry = made_of(pid).packets.push_back();
    entry.first = slot_number;
    return entry.second;
}

void output_queue::count_made(std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        writer.make(counted);
    }
}

// The bound is exclusive: settling at 7 lets slots up to 6 go, while slot 7 still waits.
void output_queue::settle(std::uint16_t pid, std::uint64_t slot_number)
{
    if (!keep_bytes) {
        return;
    }
    made_of(pid).settled = slot_number;
    release();
}

void output_queue::pass_as_came(const std::vector<std::uint64_t>& numbers, std::uint8_t counter_shift,
                                std::size_t count)
{
    if (!keep_bytes) {
        for (std::size_t i = 0; i < count; ++i) {
            writer.pass(nullptr);
        }
        return;
    }
    // Only the PES's own slots: a walk over everything held since its start would cost
    // as much per PES as the packets of every other PID that came meanwhile.
    for (const std::uint64_t number : numbers) {
        // A slot below `front` has already gone out, and the subtraction would wrap.
        if (number >= front) {
            slot& s = slots.at(static_cast<std::size_t>(number - front));
            // With this kind, release() sends the held bytes without consulting the PID's settled
            // number.
            s.what = kind::video_as_came;
            s.counter_shift = counter_shift;
        }
    }
}

const std::uint8_t* output_queue::bytes_of(const slot& s) const
{
    return s.direct != nullptr ? s.direct : store.data() + (s.stored - store_base);
}

// Meaningful after release() has run: a video slot still at the front is then one its PID has not
// settled.
std::optional<std::uint16_t> output_queue::waiting_for() const
{
    if (slots.empty()) {
        return std::nullopt;
    }
    auto& self = const_cast<output_queue&>(*this);
    const slot& s = self.slots.front();
    if (s.what != kind::video && s.what != kind::unreadable) {
        return std::nullopt;
    }
    return s.pid;
}

void output_queue::release()
{
    while (!slots.empty()) {
        slot& s = slots.front();
        if (s.what == kind::video || s.what == kind::unreadable) {
            made_queue& queue = *made[s.pid];
            if (front >= queue.settled) {
                return;
            }
            // Takes packets tagged with this slot or an earlier one, so several can go out at one
            // slot, or none.
            while (!queue.packets.empty() && queue.packets.front().first <= front) {
                writer.make(queue.packets.front().second);
                queue.packets.pop_front();
            }
            if (s.what == kind::unreadable) {
                writer.pass(bytes_of(s), s.counter_shift);
            }
        } else if (keep_bytes) {
            const std::uint8_t* bytes = bytes_of(s);
            if (s.what == kind::unaligned) {
                writer.pass_unaligned(bytes, s.length);
            } else {
                writer.pass(bytes, s.counter_shift);
            }
        } else if (s.what == kind::unaligned) {
            writer.pass_unaligned(nullptr, s.length);
        } else {
            writer.pass(nullptr);
        }
        send_front();
    }
}

void output_queue::send_front()
{
    slot& s = slots.front();
    held -= s.length;
    if (keep_bytes && s.direct == nullptr) {
        store_released = s.stored + s.length;
    }
    slots.pop_front();
    ++front;
    // With no slot left, no copy is needed; moving the base past them keeps later positions
    // increasing.
    if (slots.empty()) {
        store_base += store.size();
        store.clear();
        // Erasing shifts the rest of the store down, so it waits until at least half is released:
        // with 4 MiB stored, 1.5 MiB released stays and 2 MiB is dropped. The bytes moved thus
        // never outnumber those dropped.
        store_released = store_base;
    } else if (store_released - store_base >= store_compaction && (store_released - store_base) * 2 >= store.size()) {
        store.erase(store.begin(), store.begin() + static_cast<std::ptrdiff_t>(store_released - store_base));
        store_base = store_released;
    }
}

} // namespace vindrel::transport
