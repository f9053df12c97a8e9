#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace vindrel::testing {

// A reader of MPEG transport streams written for the tests alone, so that what the
// program writes is checked by code that shares nothing with it. It reads what a check
// needs: packets, their adaptation fields, the video PIDs of the tables, and each video
// PID's data cut into PES at its unit starts.

inline constexpr std::size_t transport_packet_size = 188;
inline constexpr std::uint16_t null_pid = 0x1FFF;

struct transport_packet {
    std::size_t index = 0; // among the file's packets
    std::vector<std::uint8_t> bytes;
    std::uint16_t pid = 0;
    bool transport_error = false;
    bool unit_start = false;
    std::uint8_t continuity = 0;
    bool has_payload = false;
    bool has_adaptation = false;
    // The adaptation field from its flag byte to the end of its optional fields, without
    // the stuffing after them; empty when the packet has no field or the field says
    // nothing (flag byte 0, or length 0).
    std::vector<std::uint8_t> adaptation_content;
    // Stuffing bytes of the adaptation field, its length byte counted when the field is
    // empty (length 0 stuffs one byte).
    std::size_t adaptation_stuffing = 0;
    bool discontinuity = false;
    std::optional<std::uint64_t> pcr; // in 27 MHz units
    std::vector<std::uint8_t> payload;
};

// The packets of a file; a file that is not whole packets with their sync bytes is a
// test failure, and the result is empty then.
std::vector<transport_packet> read_packets(const std::vector<std::uint8_t>& file);

// The PIDs that the PMTs list with stream type 0x01 or 0x02 (MPEG-1 and MPEG-2 video).
// Reads every PAT and PMT section that starts and ends in one packet.
std::set<std::uint16_t> video_pids(const std::vector<transport_packet>& packets);

// A break in a PID's continuity counters: `missing` packets were lost in front of the
// packet whose payload starts at `offset` in the PID's data.
struct counter_gap {
    std::size_t offset = 0;
    int missing = 0;
    bool operator==(const counter_gap&) const = default;
};

// An adaptation field that says something, where it stood in its PID. Its PCR is kept
// apart from the rest, which may go out in a packet of its own.
struct adaptation_event {
    std::optional<std::uint64_t> pcr;
    // The field without its PCR: flag byte and the other fields; empty when it says
    // nothing else.
    std::vector<std::uint8_t> other;
    std::size_t offset = 0; // in the PID's data, where the payload after the field begins
    int unit = -1;          // the PES it belongs to, counted from 0; -1 before the first
    bool on_unit_start = false;
    std::size_t packet_index = 0; // in the file
    std::size_t pid_packet = 0;   // among the packets of its PID
};

// One video PID as a check sees it.
struct video_track {
    // Packets before the first unit start, which the program passes unchanged.
    std::vector<std::vector<std::uint8_t>> leading;
    // Whether the packets of `leading` hold payload.
    std::vector<bool> leading_payload;
    // The payload bytes from the first unit start on, PES headers included.
    std::vector<std::uint8_t> data;
    // Where each PES begins in `data`.
    std::vector<std::size_t> unit_starts;
    std::vector<counter_gap> gaps;
    // Of all the PID's packets, the leading ones included.
    std::vector<adaptation_event> events;
    // For each packet of the file, how many of this PID's data bytes came before it
    // (the data of a packet of this PID counted as coming after it).
    std::vector<std::size_t> data_before_packet;
    // Packets with a payload whose adaptation field holds stuffing (the packet is not
    // full), except the last packet of each PES.
    std::size_t short_packets = 0;
    // Packets with an adaptation field and no payload, the leading ones included.
    std::size_t field_only_packets = 0;
};

video_track read_video_track(const std::vector<transport_packet>& packets, std::uint16_t pid);

// Where the header of the PES that begins at `start` of `data` ends; 0 when the header
// is not whole.
std::size_t pes_header_length(const std::vector<std::uint8_t>& data, std::size_t start);

} // namespace vindrel::testing
