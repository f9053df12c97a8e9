#pragma once

#include "stuffing/removal_statistics.h"
#include "transport/cleaned_output.h"
#include "transport/output_queue.h"
#include "transport/packet_splitter.h"
#include "transport/packet_writer.h"
#include "transport/program_tables.h"
#include "transport/video_pid.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace vindrel::transport {

// What a transport stream gave besides the video's stuffing.
struct transport_figures {
    std::uint64_t null_packets = 0;
    // Every PID whose video was cleaned, in ascending order.
    std::vector<std::uint16_t> video_pids;
};

// Cleans a transport stream fed in chunks of any size: the MPEG-1/2 video of every
// programme loses its stuffing and is cut into packets anew, null packets are left
// out, every other packet passes byte for byte, and everything keeps the source's
// order: a packet of another PID stays between the same video packets.
//
// Until the tables have named the video, packets are held back (up to `hold_limit`
// bytes), so that a recording cut without tables at its start is cleaned from its
// first PES start. Where video waits for later bytes (the new length of a PES, zeros
// that may belong to the next PES), what came meanwhile waits with it, up to
// `wait_limit` bytes of the source in all; beyond that the oldest PES held goes its
// way. The result of each call is appended to output(), which the caller takes and
// empties before the bytes of the chunk change: it may refer to them.
class transport_cleaner {
public:
    // Enough for the tables of every broadcast: they repeat at least every second or so.
    static constexpr std::size_t default_hold_limit = 8 * 1024 * 1024;
    // Enough for the longest PES of a whole multiplex to end while the rest waits.
    static constexpr std::size_t default_wait_limit = 8 * 1024 * 1024;

    enum class verdict {
        // Still holding the start back, waiting for the tables.
        waiting,
        cleaning,
        // The tables name no MPEG-1 or MPEG-2 video.
        no_video,
        // No PAT with a PMT within the bound, or before the end.
        no_tables,
    };

    explicit transport_cleaner(std::size_t hold_limit = default_hold_limit, output_mode mode = output_mode::bytes,
                               std::size_t wait_limit = default_wait_limit);
    transport_cleaner(const transport_cleaner&) = delete;
    transport_cleaner& operator=(const transport_cleaner&) = delete;

    void clean(const std::uint8_t* data, std::size_t length);
    // The data has ended: everything held goes out.
    void finish();
    verdict state() const { return current_verdict; }

    cleaned_output& output() { return out; }
    // Bytes taken in whose result has not yet gone to output().
    std::uint64_t pending_bytes() const;
    // The stuffing removed from all video PIDs.
    removal_statistics statistics() const;
    transport_figures figures() const;

    // Where the splitter hands out packets and lost bytes.
    // Kept small, to be inlined into the splitter's loop: most packets only pass through here.
    void packet(const std::uint8_t* packet)
    {
        if (current_verdict != verdict::cleaning) {
            packet_before_tables(packet);
        } else if (packet_pid(packet) == null_pid) {
            // Most of a padded recording: nothing to decide, so tested before anything else.
            ++null_packets;
        } else {
            process(packet, false);
        }
    }
    void unaligned(const std::uint8_t* data, std::size_t length);

private:
    // A piece of the held start: a packet or bytes between packets.
    struct held_piece {
        std::size_t offset;
        std::size_t length;
    };

    // A packet before cleaning has begun: while the tables are awaited, it is held.
    void packet_before_tables(const std::uint8_t* packet);
    void hold(const std::uint8_t* data, std::size_t length);
    void decide(bool at_end);
    void release_start();
    void process(const std::uint8_t* packet, bool tables_read);
    // Something other than a packet of `pid` goes out next.
    void before_other(int pid);
    void follow_tables();
    void retire(std::uint16_t pid);
    void keep_wait_bounded();

    std::size_t hold_limit;
    std::size_t wait_limit;
    bool keeps_bytes;
    verdict current_verdict = verdict::waiting;
    packet_splitter splitter;
    program_tables tables;
    cleaned_output out;
    packet_writer writer;
    output_queue queue;
    std::vector<std::uint8_t> held;
    std::vector<held_piece> held_pieces;
    const std::uint8_t* chunk = nullptr;
    std::size_t chunk_length = 0;

    std::vector<std::unique_ptr<video_pid>> video;
    std::vector<video_pid*> active;
    // Video PIDs whose PES's first packet, or a packet with a clock, must end before the
    // next packet that passes.
    std::vector<video_pid*> clock_waiters;
    // The PIDs in clock_waiters, so that a packet needs no search to tell.
    std::bitset<pid_count> listed_waiters;
    // PIDs whose packets are scrambled: their payload cannot be cleaned.
    std::bitset<pid_count> scrambled_pids;
    // How far the counters of each PID's passed packets move on from the source's.
    std::vector<std::uint8_t> counter_shifts;
    std::set<std::uint16_t> cleaned_pids;
    removal_statistics retired_statistics;
    std::uint64_t null_packets = 0;
};

} // namespace vindrel::transport
