/*
 * Sorts the packets of a transport stream into those that pass and those whose video is made anew,
 * with one queue keeping them in order. clean() has the splitter cut each chunk, and the splitter
 * calls back packet() and unaligned(). Until decide() reaches a verdict, these only hold the bytes
 * and read the tables; then release_start() replays what was held through process(), which later
 * packets enter directly. follow_tables() and retire() create and remove the video_pid objects as
 * the tables change. finish() belongs after the last clean().
 */
#include "transport/transport_cleaner.h"

#include <algorithm>

namespace vindrel::transport {

// Fields are initialised in the header's order, so `out` must stay declared before `writer`, and
// `writer` before `queue`. `counter_shifts` must keep its size: each video_pid holds a reference
// to its element.
transport_cleaner::transport_cleaner(std::size_t hold_limit, output_mode mode, std::size_t wait_limit)
    : hold_limit(hold_limit), wait_limit(wait_limit), keeps_bytes(mode == output_mode::bytes), out(mode), writer(out),
      queue(mode, writer), video(pid_count), counter_shifts(pid_count)
{
}

void transport_cleaner::clean(const std::uint8_t* data, std::size_t length)
{
    if (current_verdict == verdict::no_video || current_verdict == verdict::no_tables) {
        return;
    }
    chunk = data;
    chunk_length = length;
    queue.begin_chunk(data, length);
    out.begin_chunk(data, length);
    splitter.split(data, length, *this);
    // The bytes of the chunk are about to be overwritten.
    queue.end_of_chunk();
    for (video_pid* pid : active) {
        pid->end_of_chunk();
    }
    out.begin_chunk(nullptr, 0);
    // With no chunk set, process() takes no packet for a lasting one, so those that finish()
    // replays from `held` are copied by their video_pid.
    chunk = nullptr;
    chunk_length = 0;
}

void transport_cleaner::finish()
{
    if (current_verdict == verdict::no_video || current_verdict == verdict::no_tables) {
        return;
    }
    // Must precede splitter.finish(): unaligned() would only hold the last bytes while the verdict
    // is still waiting.
    if (current_verdict == verdict::waiting) {
        decide(true);
    }
    if (current_verdict == verdict::cleaning) {
        for (video_pid* pid : active) {
            pid->finish();
        }
    }
    // The bytes of a packet cut short by the end come last, behind the video that the
    // packets before them gave: in front of it, they would put its packets out of step.
    splitter.finish(*this);
    queue.release();
}

void transport_cleaner::packet_before_tables(const std::uint8_t* packet)
{
    if (current_verdict == verdict::waiting) {
        if (tables.carries_tables(packet_pid(packet))) {
            tables.take(packet);
        }
        // Held before the decision, so the packet that completes the tables is itself replayed in
        // its place.
        hold(packet, packet_size);
        decide(false);
    }
}

void transport_cleaner::unaligned(const std::uint8_t* data, std::size_t length)
{
    if (current_verdict == verdict::waiting) {
        hold(data, length);
        decide(false);
    } else if (current_verdict == verdict::cleaning) {
        before_other(-1);
        queue.pass_unaligned(data, length);
        keep_wait_bounded();
    }
}

void transport_cleaner::hold(const std::uint8_t* data, std::size_t length)
{
    // An offset and not a pointer, as `held` may move when it grows.
    held_pieces.push_back(held_piece{held.size(), length});
    held.insert(held.end(), data, data + length);
}

void transport_cleaner::decide(bool at_end)
{
    // Complete tables decide at once. At the limit or the end, partial ones must do: one video PID
    // is enough to clean, even with some PMT still unread. Without video the held bytes are
    // dropped and nothing goes out.
    if (tables.complete()) {
        current_verdict = tables.any_video() ? verdict::cleaning : verdict::no_video;
    } else if (at_end || held.size() >= hold_limit) {
        current_verdict = tables.any_video()            ? verdict::cleaning
                          : tables.any_programme_read() ? verdict::no_video
                                                        : verdict::no_tables;
    } else {
        return;
    }
    if (current_verdict == verdict::cleaning) {
        release_start();
    }
    // Nothing of the start is needed any more.
    std::vector<std::uint8_t>().swap(held);
    std::vector<held_piece>().swap(held_pieces);
}

void transport_cleaner::release_start()
{
    follow_tables();
    // The tables of the held start are read already: the video they name is
    // cleaned from its first PES start on.
    for (const held_piece& piece : held_pieces) {
        const std::uint8_t* data = held.data() + piece.offset;
        if (piece.length == packet_size && data[0] == sync_byte) {
            process(data, true);
        } else {
            before_other(-1);
            queue.pass_unaligned(data, piece.length);
        }
    }
}

void transport_cleaner::before_other(int pid)
{
    if (clock_waiters.empty()) {
        return;
    }
    // A packet of PID 257 ends the wait of 256 but leaves 257 listed; -1, for bytes of no PID,
    // equals no number and ends every wait. The bit is cleared with the entry, so that process()
    // can list the PID again.
    std::erase_if(clock_waiters, [&](video_pid* waiter) {
        if (waiter->number() == pid) {
            return false;
        }
        waiter->other_packet_came();
        listed_waiters.reset(waiter->number());
        return true;
    });
}

void transport_cleaner::process(const std::uint8_t* packet, bool tables_read)
{
    const std::uint16_t pid = packet_pid(packet);
    switch (tables.role_of(pid)) {
    case program_tables::role::null:
        // packet() drops null packets before they get here, but those of the held start come
        // straight from release_start().
        ++null_packets;
        return;
    case program_tables::role::tables:
        // Reading the held tables again would take the roles back to an older state.
        if (!tables_read) {
            tables.take(packet);
            follow_tables();
        }
        break;
    default:
        break;
    }
    // Looked up after follow_tables(), and by object, not role: a PID no longer named video keeps
    // its cleaner until its next packet stops it.
    video_pid* cleaner = video[pid].get();
    // A packet whose adaptation field cannot be read passes in its place too.
    if (cleaner != nullptr && !layout_of(packet).valid) {
        before_other(pid);
    }
    if (cleaner == nullptr) {
        // Only a packet that passes holds its place for sure: the packets made of another
        // video PID go where their bytes lead them.
        before_other(pid);
        queue.pass(packet, counter_shifts[pid]);
    } else {
        cleaner->take(packet, packet >= chunk && packet + packet_size <= chunk + chunk_length);
        if (cleaner->stopped()) {
            if (scrambled(packet)) {
                // Never cleared, so the PID passes unchanged from here on, even if the tables name
                // it video again.
                scrambled_pids.set(pid);
            }
            retire(pid);
        } else if (cleaner->waits() && !listed_waiters[pid]) {
            clock_waiters.push_back(cleaner);
            listed_waiters.set(pid);
        }
    }
    keep_wait_bounded();
}

void transport_cleaner::keep_wait_bounded()
{
    while (queue.held_bytes() > wait_limit) {
        const auto pid = queue.waiting_for();
        // give_way() returns false when it changed nothing; stopping then avoids an endless loop,
        // though the queue may stay above the limit.
        if (!pid || video[*pid] == nullptr || !video[*pid]->give_way()) {
            return;
        }
    }
}

void transport_cleaner::follow_tables()
{
    for (const std::uint16_t pid : tables.take_changes()) {
        const bool named = tables.role_of(pid) == program_tables::role::video;
        video_pid* cleaner = video[pid].get();
        if (cleaner != nullptr) {
            if (named) {
                // Takes back a leave() that no packet has acted on yet.
                cleaner->stay();
            } else {
                cleaner->leave();
            }
        } else if (named && !scrambled_pids[pid]) {
            video[pid] = std::make_unique<video_pid>(pid, queue, keeps_bytes, counter_shifts[pid]);
            active.push_back(video[pid].get());
            cleaned_pids.insert(pid);
        }
    }
}

void transport_cleaner::retire(std::uint16_t pid)
{
    video_pid* cleaner = video[pid].get();
    // The figures are saved and the plain pointers in both lists erased before reset() destroys
    // the object they point to.
    retired_statistics.add(cleaner->statistics());
    std::erase(active, cleaner);
    std::erase(clock_waiters, cleaner);
    listed_waiters.reset(pid);
    video[pid].reset();
    // Named video again meanwhile: it starts anew at its next PES start.
    if (tables.role_of(pid) == program_tables::role::video && !scrambled_pids[pid]) {
        video[pid] = std::make_unique<video_pid>(pid, queue, keeps_bytes, counter_shifts[pid]);
        active.push_back(video[pid].get());
    }
}

std::uint64_t transport_cleaner::pending_bytes() const
{
    return splitter.pending_bytes() + held.size() + queue.held_bytes();
}

removal_statistics transport_cleaner::statistics() const
{
    removal_statistics total = retired_statistics;
    for (const video_pid* pid : active) {
        total.add(pid->statistics());
    }
    return total;
}

transport_figures transport_cleaner::figures() const
{
    transport_figures figures;
    figures.null_packets = null_packets;
    figures.video_pids.assign(cleaned_pids.begin(), cleaned_pids.end());
    return figures;
}

} // namespace vindrel::transport
