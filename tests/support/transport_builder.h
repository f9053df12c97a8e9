#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vindrel::testing {

// Writes transport streams packet by packet, for the cases an encoder and its
// multiplexer do not make: fields, PIDs and PES boundaries exactly where a test wants
// them. Continuity counters are kept per PID.
class transport_builder {
public:
    struct programme {
        std::uint16_t number;
        std::uint16_t pmt_pid;
        std::uint16_t pcr_pid;
        // Stream type and PID of each elementary stream.
        std::vector<std::pair<std::uint8_t, std::uint16_t>> streams;
    };

    // A PAT and one PMT per programme.
    transport_builder& tables(const std::vector<programme>& programmes);
    // One packet. `adaptation` is what its adaptation field says (flag byte and fields,
    // see the helpers below); the field is stuffed to fill the packet when the payload
    // is shorter than the room left. A packet without payload keeps its counter.
    transport_builder& packet(std::uint16_t pid, bool unit_start, const std::vector<std::uint8_t>& payload,
                              const std::vector<std::uint8_t>& adaptation = {});
    transport_builder& null_packets(int count);
    // Packets lost in transmission: the PID's counter moves on by `count`.
    transport_builder& lose(std::uint16_t pid, int count);

    // Packs a PES into packets: `adaptation` gives the fields of chosen packets, counted
    // from 0; each packet takes as much of the PES as fits beside its field.
    transport_builder& pes(std::uint16_t pid, const std::vector<std::uint8_t>& pes_bytes,
                           const std::map<std::size_t, std::vector<std::uint8_t>>& adaptation = {});

    std::vector<std::uint8_t> bytes;

private:
    std::map<std::uint16_t, std::uint8_t> counters;
};

// A PES with a PTS: a video PES (stream_id E0) or, with 0xC0, a sound PES. Bounded ones
// state their length; unbounded ones say 0, as video PES in transport streams may.
std::vector<std::uint8_t> pes_packet(std::uint8_t stream_id, std::uint64_t pts,
                                     const std::vector<std::uint8_t>& payload, bool bounded);

// A PSI section behind a pointer field of 0, its length and CRC filled in; `body`
// follows the length field. For tables that tables() does not write.
std::vector<std::uint8_t> psi_section(std::uint8_t table_id, const std::vector<std::uint8_t>& body);

// Adaptation field contents: the flag byte with the fields it announces.
std::vector<std::uint8_t> pcr_field(std::uint64_t pcr_27mhz, std::uint8_t other_flags = 0);
std::vector<std::uint8_t> private_data_field(const std::vector<std::uint8_t>& data, std::uint8_t other_flags = 0);
inline const std::vector<std::uint8_t> random_access_field{0x40};

} // namespace vindrel::testing
