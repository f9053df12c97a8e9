/*
 * Takes a transport stream apart in stages: read_packets() splits the bytes into packets,
 * video_pids() finds the video PIDs in their tables, and read_video_track() gathers one PID's
 * payload, counter gaps and adaptation fields. The later stages work on the packet list from the
 * first, in file order, and keep nothing between calls. Malformed packets are reported as
 * GoogleTest failures rather than exceptions, so a caller may go on with an empty list while the
 * test already counts as failed.
 */
#include "support/transport_reader.h"

#include <gtest/gtest.h>

namespace vindrel::testing {

namespace {

// Splits an adaptation field (after its length byte) into what it says and its stuffing.
void read_adaptation(transport_packet& packet, const std::uint8_t* field, std::size_t length)
{
    // A field of length 0 has no flag byte to read; its length byte is itself the one byte of
    // stuffing.
    if (length == 0) {
        packet.adaptation_stuffing = 1;
        return;
    }
    // The optional fields follow the flag byte in a fixed order, so `used` must step over each one
    // present to find the next.
    const std::uint8_t flags = field[0];
    std::size_t used = 1;
    if (flags & 0x10) {
        const std::uint64_t base = (std::uint64_t{field[used]} << 25) | (std::uint64_t{field[used + 1]} << 17) |
                                   (std::uint64_t{field[used + 2]} << 9) | (std::uint64_t{field[used + 3]} << 1) |
                                   (field[used + 4] >> 7);
        const std::uint64_t extension = ((field[used + 4] & 0x01u) << 8) | field[used + 5];
        packet.pcr = base * 300 + extension;
        used += 6;
    }
    if (flags & 0x08) {
        used += 6; // OPCR
    }
    if (flags & 0x04) {
        used += 1; // splice countdown
    }
    // Private data and the extension start with a length byte of their own, which is read only if
    // it lies inside the field.
    if ((flags & 0x02) && used < length) {
        used += 1 + field[used]; // private data
    }
    if ((flags & 0x01) && used < length) {
        used += 1 + field[used]; // extension
    }
    // On failure this returns from this function alone: read_packets() still keeps the packet,
    // with a PCR perhaps set but the discontinuity flag, content and stuffing at their defaults.
    ASSERT_LE(used, length) << "adaptation field overruns its length in packet " << packet.index;
    packet.discontinuity = (flags & 0x80) != 0;
    if (flags != 0) {
        packet.adaptation_content.assign(field, field + used);
    }
    packet.adaptation_stuffing = length - used;
    for (std::size_t i = used; i < length; ++i) {
        EXPECT_EQ(field[i], 0xFF) << "adaptation field stuffing in packet " << packet.index;
    }
}

// The section in a packet with a unit start, when it ends in that packet; empty if not.
std::vector<std::uint8_t> section_in(const transport_packet& packet)
{
    if (!packet.unit_start || packet.payload.empty()) {
        return {};
    }
    // The first payload byte points past the tail of an earlier section, so a pointer of 0 puts
    // the start at 1. Later sections in the same packet are not looked at.
    const std::size_t start = 1 + packet.payload[0];
    if (start + 3 > packet.payload.size()) {
        return {};
    }
    // The 12-bit length counts what follows the first three bytes: 13 means a section of 16.
    const std::size_t length = 3 + (((packet.payload[start + 1] & 0x0Fu) << 8) | packet.payload[start + 2]);
    if (start + length > packet.payload.size()) {
        return {};
    }
    return {packet.payload.begin() + static_cast<std::ptrdiff_t>(start),
            packet.payload.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

} // namespace

std::vector<transport_packet> read_packets(const std::vector<std::uint8_t>& file)
{
    std::vector<transport_packet> packets;
    if (file.size() % transport_packet_size != 0) {
        ADD_FAILURE() << "a transport stream of " << file.size() << " bytes is not whole packets";
        return packets;
    }
    for (std::size_t at = 0; at < file.size(); at += transport_packet_size) {
        const std::uint8_t* p = file.data() + at;
        transport_packet packet;
        packet.index = packets.size();
        packet.bytes.assign(p, p + transport_packet_size);
        if (p[0] != 0x47) {
            ADD_FAILURE() << "no sync byte at packet " << packet.index;
            return {};
        }
        packet.transport_error = (p[1] & 0x80) != 0;
        packet.unit_start = (p[1] & 0x40) != 0;
        packet.pid = static_cast<std::uint16_t>(((p[1] & 0x1Fu) << 8) | p[2]);
        packet.has_adaptation = (p[3] & 0x20) != 0;
        packet.has_payload = (p[3] & 0x10) != 0;
        packet.continuity = p[3] & 0x0F;
        std::size_t payload_start = 4;
        if (packet.has_adaptation) {
            const std::size_t length = p[4];
            // 183 is what remains after the header and the length byte. The limit keeps
            // `payload_start` at 188 or below, so the payload range cannot run backwards; at 183
            // the payload is empty even if the header announces one.
            if (length > 183) {
                ADD_FAILURE() << "adaptation field of " << length << " bytes in packet " << packet.index;
                return {};
            }
            read_adaptation(packet, p + 5, length);
            payload_start = 5 + length;
        }
        if (packet.has_payload) {
            packet.payload.assign(p + payload_start, p + transport_packet_size);
        }
        packets.push_back(std::move(packet));
    }
    return packets;
}

std::set<std::uint16_t> video_pids(const std::vector<transport_packet>& packets)
{
    // Grows as PATs are read, so a PMT counts only after a PAT that names its PID. PIDs from
    // earlier PATs stay in the set.
    std::set<std::uint16_t> pmt_pids;
    std::set<std::uint16_t> videos;
    for (const transport_packet& packet : packets) {
        const std::vector<std::uint8_t> section = section_in(packet);
        // 12 bytes are a PAT without entries, and also reach the descriptor length of a PMT at
        // bytes 10 and 11. The check also keeps `size() - 4` below from wrapping.
        if (section.size() < 12) {
            continue;
        }
        if (packet.pid == 0 && section[0] == 0x00) {
            // Entries of four bytes run from byte 8 up to the CRC: a section of 16 bytes holds
            // just one, at 8.
            for (std::size_t at = 8; at + 4 <= section.size() - 4; at += 4) {
                const int programme = (section[at] << 8) | section[at + 1];
                // Programme 0 gives the network PID, not a PMT.
                if (programme != 0) {
                    pmt_pids.insert(static_cast<std::uint16_t>(((section[at + 2] & 0x1Fu) << 8) | section[at + 3]));
                }
            }
        } else if (pmt_pids.count(packet.pid) && section[0] == 0x02) {
            const std::size_t info_length = ((section[10] & 0x0Fu) << 8) | section[11];
            for (std::size_t at = 12 + info_length; at + 5 <= section.size() - 4;) {
                const std::uint8_t type = section[at];
                const auto pid = static_cast<std::uint16_t>(((section[at + 1] & 0x1Fu) << 8) | section[at + 2]);
                if (type == 0x01 || type == 0x02) {
                    videos.insert(pid);
                }
                // Each stream entry is five bytes plus its descriptors, whose length must be
                // skipped to reach the next entry.
                at += 5 + (((section[at + 3] & 0x0Fu) << 8) | section[at + 4]);
            }
        }
    }
    return videos;
}

std::size_t pes_header_length(const std::vector<std::uint8_t>& data, std::size_t start)
{
    if (start + 9 > data.size()) {
        return 0;
    }
    // Byte 8 counts the header bytes after it: 5 for a PTS alone, so that header is 14 bytes long.
    const std::size_t length = 9 + data[start + 8];
    return start + length <= data.size() ? length : 0;
}

video_track read_video_track(const std::vector<transport_packet>& packets, std::uint16_t pid)
{
    video_track track;
    int previous_counter = -1;
    bool started = false;
    // The packet with payload that came last, for the short-packet count: whether it
    // was short, and whether it ended its PES is known only from the packet after it.
    bool previous_short = false;
    std::size_t pid_packets = 0;
    for (const transport_packet& packet : packets) {
        // Done before the PID is checked, so that the list has an entry for each packet of the
        // file and can be looked up by packet index.
        track.data_before_packet.push_back(track.data.size());
        if (packet.pid != pid) {
            continue;
        }
        started = started || (packet.unit_start && packet.has_payload);
        if (!started) {
            track.leading.push_back(packet.bytes);
        }
        if (packet.has_payload) {
            bool gap = false;
            if (previous_counter >= 0 && !packet.discontinuity) {
                // From 14 to 1 this gives 2, for the lost 15 and 0. A repeated counter gives 15,
                // and a loss of 16 packets gives 0.
                const int missing = (packet.continuity - previous_counter - 1) & 0x0F;
                if (missing != 0) {
                    track.gaps.push_back({track.data.size(), missing});
                    gap = true;
                }
            }
            previous_counter = packet.continuity;
            // After a gap the lost packets may have held the end of the PES, so the short packet
            // before it is not counted.
            if (previous_short && !packet.unit_start && !gap) {
                ++track.short_packets;
            }
        }
        if (!packet.adaptation_content.empty()) {
            adaptation_event event;
            event.pcr = packet.pcr;
            event.other = packet.adaptation_content;
            if (packet.pcr) {
                // The PCR comes first among the optional fields, so its six bytes stand right
                // behind the flag byte. A flag byte of 0x50 becomes 0x40; a field with a PCR alone
                // becomes a single 0x00 and is then emptied.
                event.other[0] &= ~0x10;
                event.other.erase(event.other.begin() + 1, event.other.begin() + 7);
            }
            if (event.other == std::vector<std::uint8_t>{0x00}) {
                event.other.clear();
            }
            // The payload is appended further down, so the size here is still the offset where it
            // will begin.
            event.offset = track.data.size();
            // A packet that opens a PES has not yet been added to `unit_starts`, so its number is
            // the current size; other packets belong to the one before. With no PES yet, that
            // gives -1.
            event.unit = static_cast<int>(track.unit_starts.size()) - (packet.unit_start && packet.has_payload ? 0 : 1);
            event.on_unit_start = packet.unit_start;
            event.packet_index = packet.index;
            event.pid_packet = pid_packets;
            track.events.push_back(std::move(event));
        }
        ++pid_packets;
        if (!packet.has_payload) {
            track.field_only_packets += packet.has_adaptation ? 1 : 0;
        }
        if (!started) {
            track.leading_payload.push_back(packet.has_payload);
            continue;
        }
        // Leaves `previous_short` alone, so a packet with only a field between two payloads does
        // not hide a short one.
        if (!packet.has_payload) {
            continue;
        }
        if (packet.unit_start) {
            track.unit_starts.push_back(track.data.size());
        }
        previous_short = packet.adaptation_stuffing > 0;
        track.data.insert(track.data.end(), packet.payload.begin(), packet.payload.end());
    }
    return track;
}

} // namespace vindrel::testing
