#pragma once

#include "stuffing/removal_statistics.h"
#include "transport/cleaned_output.h"
#include "transport/packet_splitter.h"
#include "transport/program_tables.h"
#include "transport/video_repacketizer.h"

#include <array>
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
// out, every other packet passes byte for byte and in its order.
//
// Until the tables have named the video, packets are held back (up to `hold_limit`
// bytes), so that a recording cut without tables at its start is cleaned from its
// first PES start. The result of each call is appended to output(), which the
// caller empties.
class transport_cleaner {
public:
    // Enough for the tables of every broadcast: they repeat at least every second or so.
    static constexpr std::size_t default_hold_limit = 8 * 1024 * 1024;

    enum class verdict {
        // Still holding the start back, waiting for the tables.
        waiting,
        cleaning,
        // The tables name no MPEG-1 or MPEG-2 video.
        no_video,
        // No PAT with a PMT within the bound, or before the end.
        no_tables,
    };

    explicit transport_cleaner(std::size_t hold_limit = default_hold_limit, output_mode mode = output_mode::bytes);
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
    void packet(const std::uint8_t* packet);
    void unaligned(const std::uint8_t* data, std::size_t length);

private:
    // A piece of the held start: a packet or bytes between packets.
    struct held_piece {
        std::size_t offset;
        std::size_t length;
    };

    void hold(const std::uint8_t* data, std::size_t length);
    void decide(bool at_end);
    void release();
    void process(const std::uint8_t* packet, bool tables_read);
    // Whether a video PID other than `pid` holds a clock reference.
    bool other_clocks_wait(std::uint16_t pid) const;
    // A packet of `pid` is about to go out: the clocks of the other PIDs go first.
    void before_packet_of(std::uint16_t pid);
    void follow_tables();
    void retire(std::uint16_t pid);

    std::size_t hold_limit;
    verdict current_verdict = verdict::waiting;
    packet_splitter splitter;
    program_tables tables;
    cleaned_output out;
    std::vector<std::uint8_t> held;
    std::vector<held_piece> held_pieces;

    std::vector<std::unique_ptr<video_repacketizer>> video;
    std::vector<video_repacketizer*> active;
    std::set<std::uint16_t> active_pids;
    // PIDs whose packets are scrambled: their payload cannot be cleaned.
    std::set<std::uint16_t> scrambled_pids;
    std::set<std::uint16_t> cleaned_pids;
    removal_statistics retired_statistics;
    std::uint64_t null_packets = 0;
};

} // namespace vindrel::transport
