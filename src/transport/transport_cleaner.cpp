#include "transport/transport_cleaner.h"

#include <algorithm>

namespace vindrel::transport {

transport_cleaner::transport_cleaner(std::size_t hold_limit, output_mode mode)
    : hold_limit(hold_limit), out(mode), video(pid_count)
{
}

void transport_cleaner::clean(const std::uint8_t* data, std::size_t length)
{
    if (current_verdict == verdict::no_video || current_verdict == verdict::no_tables) {
        return;
    }
    splitter.split(data, length, *this);
}

void transport_cleaner::finish()
{
    if (current_verdict == verdict::no_video || current_verdict == verdict::no_tables) {
        return;
    }
    if (current_verdict == verdict::waiting) {
        decide(true);
    }
    if (current_verdict == verdict::cleaning) {
        for (video_repacketizer* repacketizer : active) {
            repacketizer->finish();
        }
    }
    // The bytes of a packet cut short by the end come last, behind the video that the
    // packets before them gave: in front of it, they would put its packets out of step.
    splitter.finish(*this);
}

void transport_cleaner::packet(const std::uint8_t* packet)
{
    if (current_verdict == verdict::waiting) {
        if (tables.carries_tables(packet_pid(packet))) {
            tables.take(packet);
        }
        hold(packet, packet_size);
        decide(false);
    } else if (current_verdict == verdict::cleaning) {
        process(packet, false);
    }
}

void transport_cleaner::unaligned(const std::uint8_t* data, std::size_t length)
{
    if (current_verdict == verdict::waiting) {
        hold(data, length);
        decide(false);
    } else if (current_verdict == verdict::cleaning) {
        out.append(data, length);
    }
}

void transport_cleaner::hold(const std::uint8_t* data, std::size_t length)
{
    held_pieces.push_back(held_piece{held.size(), length});
    held.insert(held.end(), data, data + length);
}

void transport_cleaner::decide(bool at_end)
{
    if (tables.complete()) {
        current_verdict = tables.video_pids().empty() ? verdict::no_video : verdict::cleaning;
    } else if (at_end || held.size() >= hold_limit) {
        current_verdict = !tables.video_pids().empty() ? verdict::cleaning
                          : tables.any_programme_read() ? verdict::no_video
                                                        : verdict::no_tables;
    } else {
        return;
    }
    if (current_verdict == verdict::cleaning) {
        release();
    }
    // Nothing of the start is needed any more.
    std::vector<std::uint8_t>().swap(held);
    std::vector<held_piece>().swap(held_pieces);
}

void transport_cleaner::release()
{
    follow_tables();
    // The tables of the held start are read already: the video they name is
    // cleaned from its first PES start on.
    for (const held_piece& piece : held_pieces) {
        const std::uint8_t* data = held.data() + piece.offset;
        if (piece.length == packet_size && data[0] == sync_byte) {
            process(data, true);
        } else {
            out.append(data, piece.length);
        }
    }
}

void transport_cleaner::process(const std::uint8_t* packet, bool tables_read)
{
    const std::uint16_t pid = packet_pid(packet);
    if (pid == null_pid) {
        ++null_packets;
        return;
    }
    if (!tables_read && tables.carries_tables(pid)) {
        tables.take(packet);
        if (tables.video_pids() != active_pids) {
            follow_tables();
        }
    }
    for (video_repacketizer* other : active) {
        if (other != video[pid].get()) {
            other->release_held_zeros();
        }
    }
    video_repacketizer* repacketizer = video[pid].get();
    if (repacketizer != nullptr && scrambled(packet)) {
        // An encrypted payload cannot be cleaned: from here on the PID passes as it is.
        scrambled_pids.insert(pid);
        retire(pid);
        repacketizer = nullptr;
    }
    if (repacketizer == nullptr) {
        before_packet_of(pid);
        out.append(packet, packet_size);
        return;
    }
    // A video packet may give no packet yet, or several: what the other video PIDs
    // must send before a packet of another PID goes in front of what it gives.
    const std::size_t before = out.size();
    repacketizer->take(packet);
    if (out.size() != before && other_clocks_wait(pid)) {
        out.insert_before(before, [&] { before_packet_of(pid); });
    }
}

bool transport_cleaner::other_clocks_wait(std::uint16_t pid) const
{
    return std::any_of(active.begin(), active.end(), [&](const video_repacketizer* repacketizer) {
        return repacketizer != video[pid].get() && repacketizer->holds_clock();
    });
}

void transport_cleaner::before_packet_of(std::uint16_t pid)
{
    // A clock reference goes out before the next packet of another PID.
    for (video_repacketizer* repacketizer : active) {
        if (repacketizer != video[pid].get() && repacketizer->holds_clock()) {
            repacketizer->send_clocks();
        }
    }
}

void transport_cleaner::follow_tables()
{
    const std::set<std::uint16_t> named = tables.video_pids();
    for (auto it = active_pids.begin(); it != active_pids.end();) {
        const std::uint16_t pid = *it++;
        if (!named.contains(pid)) {
            retire(pid);
        }
    }
    for (const std::uint16_t pid : named) {
        if (!active_pids.contains(pid) && !scrambled_pids.contains(pid)) {
            video[pid] = std::make_unique<video_repacketizer>(pid, out);
            active.push_back(video[pid].get());
            active_pids.insert(pid);
            cleaned_pids.insert(pid);
        }
    }
}

void transport_cleaner::retire(std::uint16_t pid)
{
    video_repacketizer* repacketizer = video[pid].get();
    if (repacketizer == nullptr) {
        return;
    }
    repacketizer->finish();
    retired_statistics.add(repacketizer->statistics());
    std::erase(active, repacketizer);
    active_pids.erase(pid);
    video[pid].reset();
}

std::uint64_t transport_cleaner::pending_bytes() const
{
    std::uint64_t pending = splitter.pending_bytes() + held.size();
    for (const video_repacketizer* repacketizer : active) {
        pending += repacketizer->pending_bytes();
    }
    return pending;
}

removal_statistics transport_cleaner::statistics() const
{
    removal_statistics total = retired_statistics;
    for (const video_repacketizer* repacketizer : active) {
        total.add(repacketizer->statistics());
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
