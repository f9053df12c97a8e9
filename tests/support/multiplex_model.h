#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vindrel::testing {

// A transport stream as the rule checks read it, with no test framework behind it, so
// that a fuzzer can run the same checks: its packets, which PIDs the tables call
// cleanable video at each packet, each such PID cut into PES, and what the cleaning
// should make of that PID's video.

struct model_packet {
    std::size_t index = 0; // among the file's packets
    const std::uint8_t* bytes = nullptr;
    std::uint16_t pid = 0;
    bool error = false;
    bool unit_start = false;
    bool scrambled = false;
    bool has_payload = false;
    std::uint8_t counter = 0;
    // The adaptation field from its flag byte to the end of its optional fields; empty
    // when there is none or it says nothing.
    std::vector<std::uint8_t> field;
    bool field_readable = true;
    std::optional<std::uint64_t> pcr;
    bool discontinuity = false;
    std::size_t payload_start = 188;
    // Same counter and bytes as the packet with payload before it on its PID.
    bool duplicate = false;
};

// The packets of a file; nothing when it is not whole packets with sync bytes.
std::optional<std::vector<model_packet>> read_model_packets(const std::vector<std::uint8_t>& file);

// For each packet, the PIDs that the tables read before it call MPEG-1 or MPEG-2 video
// with no programme calling them anything else. Packets before the first tables that
// name a programme are judged by those tables, as the cleaner holds them back until then.
std::vector<std::set<std::uint16_t>> cleanable_video(const std::vector<model_packet>& packets);

// An adaptation field's content apart from its PCR, and where it stood.
struct field_event {
    std::optional<std::uint64_t> pcr;
    std::vector<std::uint8_t> other; // flag byte and fields without the PCR; empty when only a PCR
    int unit = -1;                   // the PES, counted from 0; -1 before the first
    bool on_unit_start = false;
    std::size_t packet = 0;
};

struct model_pes {
    std::size_t start = 0, header_end = 0, end = 0; // in the track's data
    std::vector<std::size_t> packets;               // file indices of its packets, adaptation-only ones too
    bool cleaned = false;                           // false: it passes as it came
};

// One video PID, duplicates left out.
struct model_track {
    std::uint16_t pid = 0;
    std::vector<std::size_t> leading;     // packets before the first PES start
    std::vector<std::uint8_t> data;       // payloads from the first PES start on
    std::vector<std::size_t> data_packet; // for each byte of data, the file index of its packet
    std::vector<model_pes> pes;
    std::vector<field_event> events;
    // Breaks in the counters: missing packets and the data offset of the packet after them.
    std::vector<std::pair<std::size_t, int>> gaps;
    // For each gap, the file index of the packet whose counter showed it.
    std::vector<std::size_t> gap_packets;
    // Data offsets of packets with the discontinuity indicator, where the counters may break.
    std::vector<std::size_t> discontinuities;
    // For each of them, the file index of its packet.
    std::vector<std::size_t> discontinuity_packets;
    std::size_t duplicates = 0;
    // For each file packet: data bytes of this PID in front of it.
    std::vector<std::size_t> data_before;
};

// `cleanable` from cleanable_video(); a PES is cleaned when its PID was cleanable video
// at every packet of it and no packet of the PID up to its end was scrambled.
model_track read_model_track(const std::vector<model_packet>& packets,
                             const std::vector<std::set<std::uint16_t>>& cleanable, std::uint16_t pid);

// What the cleaning should make of a track: its data with the stuffing gone from the
// video of every run of cleaned PES (zero runs in slice data keep three zeros) and
// each bounded cleaned PES's length set anew. A run that keeps its last three zeros
// gives `kept_before`; one that keeps its first three gives `kept_before_at_most`: a
// place in the target between the two is right.
struct model_cleaning {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> unit_starts;
    std::vector<std::size_t> kept_before;         // size data + 1 of the source
    std::vector<std::size_t> kept_before_at_most; // the same
    std::vector<std::size_t> source_of;           // for each byte of `data`, its offset in the source's data
    std::uint64_t removed = 0;
};

model_cleaning clean_model_track(const model_track& track);

// The track read from the target with the PES marks of its source: the same PES are
// cleaned or passed.
model_track read_target_track(const std::vector<model_packet>& packets, const model_track& source);

std::string hex_of(const std::uint8_t* data, std::size_t length);

} // namespace vindrel::testing
