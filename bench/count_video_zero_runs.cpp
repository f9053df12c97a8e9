// count_video_zero_runs: the least work a stuffing remover must do on a transport stream,
// as a floor to time vindrel's analysis against.
//
//   count_video_zero_runs SOURCE [PID...]
//
// It reads SOURCE in 1 MiB chunks, looks at the PID of every 188-byte packet and counts
// the zero runs in the payloads of the video PIDs, a run carried on from one packet of a
// PID to its next. The video PIDs are those the program association and program map
// tables give stream type 1 or 2 (MPEG-1 or MPEG-2 video), or the PIDs named after
// SOURCE. It prints the packets, the video packets, the zero runs longer than three bytes
// and the zero bytes beyond the third of each such run: what a remover that knew nothing
// of start codes would take out.
//
// Left out on purpose, since they would only add work: start codes, the PES headers
// inside the payloads, tables that span packets, continuity counters, and any output.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t packet_size = 188;
constexpr std::size_t chunk_size = std::size_t{1} << 20;
constexpr std::uint8_t sync_byte = 0x47;

enum class PidKind : std::uint8_t { other, association_table, map_table, video };

struct Counts {
    std::uint64_t packets = 0;
    std::uint64_t video_packets = 0;
    std::uint64_t long_runs = 0;
    std::uint64_t beyond_three = 0;

    void end_run(std::uint64_t run)
    {
        if (run > 3) {
            ++long_runs;
            beyond_three += run - 3;
        }
    }
};

struct PidState {
    PidKind kind = PidKind::other;
    std::uint64_t run = 0; // zero bytes at the end of this PID's payloads so far
};

// One bit for each of up to 64 bytes from p on, set where the byte is zero; the bytes from
// `count` on read as not zero. Reads 64 bytes whatever `count` is.
std::uint64_t zero_bits(const std::uint8_t* p, unsigned count)
{
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (unsigned block = 0; block < 4; ++block) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * block));
        const auto mask = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        bits |= std::uint64_t{mask} << (16 * block);
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        bits |= std::uint64_t{p[i] == 0} << i;
    }
#endif
    return count < 64 ? bits & ((std::uint64_t{1} << count) - 1) : bits;
}

// Counts the zero runs of one payload; `run` comes in as the run the PID's last payload
// ended with and goes out as the one this payload ends with. The payload's bytes are taken
// 64 at a time as bits, so that a run costs a few bit operations whatever its length. A
// lone zero byte, common in coded pictures, can be neither stuffing nor part of a start
// code, so only zero bytes next to another zero byte are looked at, and the last byte,
// whose next one is not known yet, and the first, if a run comes in.
void count_zero_runs(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& run, Counts& counts)
{
    for (; p < end; p += 64) {
        const auto count = static_cast<unsigned>(std::min<std::ptrdiff_t>(end - p, 64));
        const std::uint64_t all_zeros = zero_bits(p, count);
        const std::uint64_t zeros = all_zeros & (all_zeros >> 1 | all_zeros << 1 | std::uint64_t{1} << (count - 1) |
                                                 std::uint64_t{run > 0});
        unsigned at = 0;
        while (at < count) {
            if (run > 0 || (zeros >> at & 1u)) {
                // The zero bytes from `at` on; bits beyond `count` are clear, so that is where this stops.
                const std::uint64_t rest = ~(zeros >> at);
                const auto length = static_cast<unsigned>(std::countr_zero(rest)); // 64 where all are zero
                run += length;
                at += length;
                if (at >= count) {
                    break; // the run may go on in the next bytes
                }
                counts.end_run(run);
                run = 0;
            }
            const std::uint64_t ahead = zeros >> at;
            if (ahead == 0) {
                break;
            }
            at += static_cast<unsigned>(std::countr_zero(ahead));
        }
    }
}

unsigned pid_at(const std::uint8_t* p) { return (p[0] & 0x1Fu) << 8 | p[1]; }

// The section that starts in this payload, if the payload starts one and holds all of it:
// its first byte and its end less the CRC.
bool whole_section(const std::uint8_t* payload, const std::uint8_t* end, std::uint8_t table_id,
                   const std::uint8_t*& section, const std::uint8_t*& body_end)
{
    const auto size = static_cast<std::size_t>(end - payload);
    if (size == 0 || size - 1 < std::size_t{payload[0]} + 3) {
        return false;
    }
    section = payload + 1 + payload[0];
    const std::size_t length = (section[1] & 0x0Fu) << 8 | section[2];
    if (section[0] != table_id || length < 4 || static_cast<std::size_t>(end - section) < 3 + length) {
        return false;
    }
    body_end = section + 3 + length - 4;
    return true;
}

void read_association_table(const std::uint8_t* payload, const std::uint8_t* end, std::array<PidState, 8192>& pids)
{
    const std::uint8_t* section;
    const std::uint8_t* body_end;
    if (!whole_section(payload, end, 0x00, section, body_end)) {
        return;
    }
    for (const std::uint8_t* entry = section + 8; body_end - entry >= 4; entry += 4) {
        const unsigned program = entry[0] << 8 | entry[1];
        PidState& pid = pids[pid_at(entry + 2)];
        if (program != 0 && pid.kind == PidKind::other) {
            pid.kind = PidKind::map_table;
        }
    }
}

void read_map_table(const std::uint8_t* payload, const std::uint8_t* end, std::array<PidState, 8192>& pids)
{
    const std::uint8_t* section;
    const std::uint8_t* body_end;
    if (!whole_section(payload, end, 0x02, section, body_end) || body_end - section < 12) {
        return;
    }
    const auto size = static_cast<std::size_t>(body_end - section);
    for (std::size_t at = 12 + ((section[10] & 0x0Fu) << 8 | section[11]); at + 5 <= size;) {
        const std::uint8_t* const entry = section + at;
        PidState& pid = pids[pid_at(entry + 1)];
        if ((entry[0] == 0x01 || entry[0] == 0x02) && pid.kind == PidKind::other) {
            pid.kind = PidKind::video; // stream type MPEG-1 or MPEG-2 video
        }
        at += 5 + ((entry[3] & 0x0Fu) << 8 | entry[4]);
    }
}

void count_packet(const std::uint8_t* packet, std::array<PidState, 8192>& pids, Counts& counts)
{
    ++counts.packets;
    PidState& pid = pids[pid_at(packet + 1)];
    if (pid.kind == PidKind::other) {
        return;
    }
    const unsigned field_control = packet[3] >> 4 & 0x3u;
    if ((field_control & 0x1u) == 0) {
        return; // no payload
    }
    const std::uint8_t* payload = packet + 4;
    if (field_control & 0x2u) {
        payload += 1 + packet[4];
    }
    const std::uint8_t* const end = packet + packet_size;
    if (payload >= end) {
        return;
    }
    const bool unit_start = packet[1] & 0x40u;
    switch (pid.kind) {
    case PidKind::video:
        ++counts.video_packets;
        count_zero_runs(payload, end, pid.run, counts);
        break;
    case PidKind::association_table:
        if (unit_start) {
            read_association_table(payload, end, pids);
        }
        break;
    case PidKind::map_table:
        if (unit_start) {
            read_map_table(payload, end, pids);
        }
        break;
    case PidKind::other:
        break;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: count_video_zero_runs SOURCE [PID...]\n");
        return 2;
    }
    static std::array<PidState, 8192> pids;
    if (argc > 2) {
        for (int i = 2; i < argc; ++i) {
            char* rest;
            const unsigned long pid = std::strtoul(argv[i], &rest, 0);
            if (*rest != '\0' || pid >= pids.size()) {
                std::fprintf(stderr, "count_video_zero_runs: not a PID: %s\n", argv[i]);
                return 2;
            }
            pids[pid].kind = PidKind::video;
        }
    } else {
        pids[0].kind = PidKind::association_table;
    }
    const int source = open(argv[1], O_RDONLY);
    if (source < 0) {
        std::perror(argv[1]);
        return 1;
    }

    // A packet cut by the end of a chunk moves to the front, ahead of the next chunk. The
    // slack behind the chunk is for the zero search, which reads up to 63 bytes beyond a
    // payload's end.
    std::vector<std::uint8_t> storage(packet_size + chunk_size + 64);
    std::uint8_t* const buffer = storage.data();
    std::size_t held = 0;
    Counts counts;
    for (;;) {
        const ssize_t got = read(source, buffer + held, chunk_size);
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        if (got == 0) {
            break;
        }
        held += static_cast<std::size_t>(got);
        std::size_t at = 0;
        while (held - at >= packet_size) {
            if (buffer[at] != sync_byte) {
                ++at; // out of step: look for the next sync byte
                continue;
            }
            count_packet(buffer + at, pids, counts);
            at += packet_size;
        }
        std::memmove(buffer, buffer + at, held - at);
        held -= at;
    }
    close(source);
    for (const PidState& pid : pids) {
        counts.end_run(pid.run); // zero bytes at the very end
    }
    std::printf("packets: %llu\nvideo packets: %llu\nzero runs longer than three: %llu\n"
                "zero bytes beyond three: %llu\n",
                static_cast<unsigned long long>(counts.packets), static_cast<unsigned long long>(counts.video_packets),
                static_cast<unsigned long long>(counts.long_runs),
                static_cast<unsigned long long>(counts.beyond_three));
    return 0;
}
