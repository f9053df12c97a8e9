/*
 * Computes, independently of the program under test, what removing stuffing from a transport
 * stream's video should give. The stream is first cut into packets, then the tables in it settle,
 * packet by packet, which PIDs may be cleaned. From both, one PID's payloads are joined into a
 * single byte string with PES bounds, counter gaps and adaptation field events, and that string is
 * finally cut down by the regions the reference detector reports. A second stream can be read with
 * the decisions made for the first, so the two compare PES by PES. Packets point into the caller's
 * file buffer, which must outlive them unchanged.
 */
#include "support/multiplex_model.h"

#include "support/reference_detector.h"
#include "support/region_listener.h"

#include <algorithm>
#include <cstdio>

namespace vindrel::testing {

namespace {

constexpr std::size_t packet_bytes = 188;

// Reads an adaptation field after its length byte. A field whose flags announce more
// than its length holds is still sound as a packet: its payload starts where the length
// says, and the field goes on as it came, all of it, with no clock read from it.
void read_field(model_packet& packet, const std::uint8_t* field, std::size_t length)
{
    // A length of 0 means the field has no flags byte; reading field[0] would take the byte that
    // follows the field.
    if (length == 0) {
        return;
    }
    const std::uint8_t flags = field[0];
    std::size_t used = 1;
    // The clock is a 33-bit base times 300 plus a 9-bit extension. It is read only when all six
    // bytes lie inside the field, so the shortest length that gives one is 7.
    if ((flags & 0x10) && used + 6 <= length) {
        const std::uint64_t base = (std::uint64_t{field[used]} << 25) | (std::uint64_t{field[used + 1]} << 17) |
                                   (std::uint64_t{field[used + 2]} << 9) | (std::uint64_t{field[used + 3]} << 1) |
                                   (field[used + 4] >> 7);
        packet.pcr = base * 300 + (((field[used + 4] & 0x01u) << 8) | field[used + 5]);
    }
    // The position advances by what the flags announce even when the field is too short, so from
    // here on it may lie beyond the length.
    used += (flags & 0x10) ? 6 : 0;
    used += (flags & 0x08) ? 6 : 0;
    used += (flags & 0x04) ? 1 : 0;
    for (const std::uint8_t announced : {std::uint8_t{0x02}, std::uint8_t{0x01}}) {
        if (flags & announced) {
            // Private data and the extension each begin with their own length byte. When that byte
            // would lie outside the field it is not read, and length + 1 makes the final min keep
            // the whole field. With length 10, flags 0x02 and field[1] = 3, used becomes 5 and the
            // five bytes of stuffing behind are dropped.
            used = used >= length ? length + 1 : used + 1 + field[used];
        }
    }
    packet.discontinuity = (flags & 0x80) != 0;
    // With no flag set the field is plain stuffing; it stays empty here, and read_track then
    // records no event for it.
    if (flags != 0) {
        packet.field.assign(field, field + std::min(used, length));
    }
}

// The section that starts in a packet and ends in it; empty when there is none.
std::vector<std::uint8_t> section_in(const model_packet& packet)
{
    if (!packet.unit_start || !packet.has_payload || packet.payload_start >= packet_bytes) {
        return {};
    }
    const std::uint8_t* payload = packet.bytes + packet.payload_start;
    const std::size_t size = packet_bytes - packet.payload_start;
    // The first payload byte says how many bytes to skip before the section begins.
    const std::size_t start = 1 + std::size_t{payload[0]};
    if (start + 3 > size) {
        return {};
    }
    // The 12-bit length counts what follows it, hence the 3: a length of 13 is a section of 16
    // bytes, such as a PAT with one programme.
    const std::size_t length = 3 + (((payload[start + 1] & 0x0Fu) << 8) | payload[start + 2]);
    // Twelve bytes are the eight of the header and the four of the CRC. The callers index the
    // header and subtract 4 from the size without further checks, and rely on this minimum.
    if (start + length > size || length < 12) {
        return {};
    }
    return {payload + start, payload + start + length};
}

// Where the video bytes of a PES begin. Byte 8 holds the length of the optional part, so a value
// of 5 gives a 14-byte header. A PES too short for that byte counts as header throughout, leaving
// no video in it.
std::size_t pes_header_end(const std::vector<std::uint8_t>& data, std::size_t start, std::size_t end)
{
    if (start + 9 > end) {
        return end;
    }
    return std::min(end, start + 9 + data[start + 8]);
}

// A PES start code and the whole header behind it.
bool readable_header(const std::vector<std::uint8_t>& data, const model_pes& pes)
{
    return pes.start + 9 <= pes.end && data[pes.start] == 0 && data[pes.start + 1] == 0 &&
           data[pes.start + 2] == 1 && pes.start + 9 + data[pes.start + 8] <= pes.end;
}

// Reads a PID's packets into a track. A packet without payload belongs to the PES in
// progress.
model_track read_track(const std::vector<model_packet>& packets, std::uint16_t pid)
{
    model_track track;
    track.pid = pid;
    int previous_counter = -1;
    bool discontinuity_pending = false;
    bool started = false;
    for (const model_packet& packet : packets) {
        // One entry for each packet of the stream, other PIDs and duplicates included, so this
        // must come before any continue; it can then be indexed by packet index.
        track.data_before.push_back(track.data.size());
        if (packet.pid != pid || packet.duplicate) {
            track.duplicates += packet.pid == pid ? 1 : 0;
            continue;
        }
        // A packet can announce a payload and have no room for it: a field of 183 bytes puts the
        // payload start at 188.
        const bool payload = packet.has_payload && packet.payload_start < packet_bytes;
        started = started || (packet.unit_start && payload);
        if (started && payload && packet.unit_start) {
            // The end of one PES is the start of the next, so together they cover the data without
            // holes. The end and header end of the new one are filled in later.
            if (!track.pes.empty()) {
                track.pes.back().end = track.data.size();
            }
            track.pes.push_back({track.data.size(), 0, 0, {}, false});
        }
        if (!packet.field.empty()) {
            field_event event;
            event.pcr = packet.pcr;
            event.other = packet.field;
            // The clock is kept apart from the rest of the field: its flag is cleared and its six
            // bytes behind the flags are cut out. A field that held only a clock shrinks to a
            // single 0x00 and is then emptied, so that it compares as carrying nothing else.
            if (packet.pcr) {
                event.other[0] &= ~0x10;
                event.other.erase(event.other.begin() + 1, event.other.begin() + 7);
            }
            if (event.other == std::vector<std::uint8_t>{0x00}) {
                event.other.clear();
            }
            event.unit = static_cast<int>(track.pes.size()) - 1; // -1 before the first PES
            event.on_unit_start = packet.unit_start && payload;
            event.packet = packet.index;
            track.events.push_back(std::move(event));
        }
        // Packets before the first PES give events but no data, and leave the previous counter at
        // -1, so the first PES does not open with a false gap.
        if (!started) {
            track.leading.push_back(packet.index);
            continue;
        }
        // A discontinuity flagged on a packet without payload, whose counter stays that of
        // the packet before, shows in the counter of the next packet with payload.
        if (!packet.has_payload && packet.discontinuity) {
            discontinuity_pending = true;
        }
        if (packet.discontinuity) {
            track.discontinuities.push_back(track.data.size());
            track.discontinuity_packets.push_back(packet.index);
        }
        // This asks for the announced payload, not for payload bytes, because the counter also
        // advances on a packet whose field fills it.
        if (packet.has_payload) {
            if (previous_counter >= 0 && !packet.discontinuity && !discontinuity_pending) {
                // Counters wrap at 16: after 14, a 1 gives (1 - 14 - 1) & 15 = 2, the lost 15 and
                // 0. A repeated counter on a packet with other bytes reads as 15 missing.
                const int missing = (packet.counter - previous_counter - 1) & 0x0F;
                if (missing != 0) {
                    track.gaps.emplace_back(track.data.size(), missing);
                    track.gap_packets.push_back(packet.index);
                }
            }
            previous_counter = packet.counter;
            discontinuity_pending = false;
        }
        track.pes.back().packets.push_back(packet.index);
        if (!payload) {
            continue;
        }
        track.data.insert(track.data.end(), packet.bytes + packet.payload_start, packet.bytes + packet_bytes);
        // Runs parallel to the data: for each byte, the index of the packet it came in.
        track.data_packet.insert(track.data_packet.end(), packet_bytes - packet.payload_start, packet.index);
    }
    if (!track.pes.empty()) {
        track.pes.back().end = track.data.size();
    }
    // Done last, since a header may be spread over several packets and needs the final end of its
    // PES.
    for (model_pes& pes : track.pes) {
        pes.header_end = pes_header_end(track.data, pes.start, pes.end);
    }
    return track;
}

} // namespace

// Gives nothing when the size is not a multiple of 188 or a packet lacks its sync byte; an empty
// file gives an empty list.
std::optional<std::vector<model_packet>> read_model_packets(const std::vector<std::uint8_t>& file)
{
    if (file.size() % packet_bytes != 0) {
        return std::nullopt;
    }
    std::vector<model_packet> packets;
    packets.reserve(file.size() / packet_bytes);
    std::map<std::uint16_t, const model_packet*> last_with_payload;
    for (std::size_t at = 0; at < file.size(); at += packet_bytes) {
        const std::uint8_t* p = file.data() + at;
        if (p[0] != 0x47) {
            return std::nullopt;
        }
        model_packet packet;
        packet.index = packets.size();
        packet.bytes = p;
        packet.error = (p[1] & 0x80) != 0;
        packet.unit_start = (p[1] & 0x40) != 0;
        packet.pid = static_cast<std::uint16_t>(((p[1] & 0x1Fu) << 8) | p[2]);
        packet.scrambled = (p[3] & 0xC0) != 0;
        packet.has_payload = (p[3] & 0x10) != 0;
        packet.counter = p[3] & 0x0F;
        packet.payload_start = 4;
        if (p[3] & 0x20) {
            const std::size_t length = p[4];
            // 5 + 183 is the whole packet. A longer field cannot be real, so nothing is read from
            // it and the payload is put at the packet's end, which gives the track no bytes.
            if (length > 183) {
                packet.field_readable = false;
                packet.payload_start = packet_bytes;
            } else {
                read_field(packet, p + 5, length);
                packet.payload_start = 5 + length;
            }
        }
        packets.push_back(std::move(packet));
    }
    // A second pass, because it keeps pointers to packets and the vector must no longer grow. The
    // comparison is with the last payload packet of the same PID, whatever other PIDs lie between,
    // and a third copy counts as a duplicate too.
    for (model_packet& packet : packets) {
        if (!packet.has_payload) {
            continue;
        }
        const model_packet*& last = last_with_payload[packet.pid];
        packet.duplicate = last != nullptr && last->counter == packet.counter &&
                           std::equal(packet.bytes, packet.bytes + packet_bytes, last->bytes);
        last = &packet;
    }
    return packets;
}

// For each packet, the video PIDs that may be cleaned according to the tables before it; a table
// takes effect from the packet after its own. The exception is the first time a PAT entry and its
// PMT are both known: that result is also written back over all packets so far.
std::vector<std::set<std::uint16_t>> cleanable_video(const std::vector<model_packet>& packets)
{
    // The PAT: its sections of the current transport_stream_id and version.
    int pat_key = -1;
    std::map<int, std::vector<std::pair<std::uint16_t, std::uint16_t>>> pat_sections; // programme, PMT PID
    // Each PMT PID's streams, per programme.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::vector<std::pair<std::uint8_t, std::uint16_t>>> pmts;
    std::vector<std::set<std::uint16_t>> result;
    result.reserve(packets.size());
    std::set<std::uint16_t> current;
    std::size_t judged = 0;
    bool named = false;
    const auto evaluate = [&] {
        std::set<std::uint16_t> video, other;
        bool any = false;
        for (const auto& [number, section] : pat_sections) {
            for (const auto& [programme, pmt_pid] : section) {
                // Both the PMT's PID and its programme number must match the PAT entry. PMTs are
                // stored whether or not a PAT lists them yet, so the two tables may arrive in
                // either order.
                const auto found = pmts.find({pmt_pid, programme});
                if (found == pmts.end()) {
                    continue;
                }
                any = true;
                for (const auto& [type, pid] : found->second) {
                    (type == 0x01 || type == 0x02 ? video : other).insert(pid);
                }
            }
        }
        current.clear();
        // Types 1 and 2 are MPEG video. A PID that one programme calls video and another calls
        // something else, say type 0x04, is in both sets and drops out.
        std::set_difference(video.begin(), video.end(), other.begin(), other.end(),
                            std::inserter(current, current.end()));
        if (any && !named) {
            named = true;
            // What the cleaner held back is judged by the first tables that name a programme.
            for (std::size_t i = 0; i < judged; ++i) {
                result[i] = current;
            }
        }
    };
    for (const model_packet& packet : packets) {
        result.push_back(current);
        ++judged;
        const std::vector<std::uint8_t> section = section_in(packet);
        if (section.empty() || packet.error) {
            continue;
        }
        if (packet.pid == 0 && section[0] == 0x00) {
            // Joins transport_stream_id and the 5-bit version: id 1 with version 3 gives 35. A
            // change of either discards the sections gathered so far. The key cannot be negative,
            // so the first PAT always differs from -1.
            const int key = (section[3] << 8 | section[4]) << 5 | ((section[5] >> 1) & 0x1F);
            if (key != pat_key) {
                pat_key = key;
                pat_sections.clear();
            }
            // Filed by section number: a repeated section replaces its own entries and leaves
            // those of the others.
            auto& entries = pat_sections[section[6]];
            entries.clear();
            for (std::size_t at = 8; at + 4 <= section.size() - 4; at += 4) {
                const auto programme = static_cast<std::uint16_t>((section[at] << 8) | section[at + 1]);
                // Programme 0 points to the network information, not to a PMT.
                if (programme != 0) {
                    entries.emplace_back(
                        programme, static_cast<std::uint16_t>(((section[at + 2] & 0x1Fu) << 8) | section[at + 3]));
                }
            }
            evaluate();
        } else if (section[0] == 0x02) {
            const auto programme = static_cast<std::uint16_t>((section[3] << 8) | section[4]);
            auto& streams = pmts[{packet.pid, programme}];
            streams.clear();
            const std::size_t info_length = ((section[10] & 0x0Fu) << 8) | section[11];
            // The loop stops in front of the CRC. An info length that is too large skips it
            // altogether, and a descriptor length that is too large ends it.
            for (std::size_t at = 12 + info_length; at + 5 <= section.size() - 4;) {
                streams.emplace_back(section[at],
                                     static_cast<std::uint16_t>(((section[at + 1] & 0x1Fu) << 8) | section[at + 2]));
                at += 5 + (((section[at + 3] & 0x0Fu) << 8) | section[at + 4]);
            }
            evaluate();
        }
    }
    return result;
}

model_track read_model_track(const std::vector<model_packet>& packets,
                             const std::vector<std::set<std::uint16_t>>& cleanable, std::uint16_t pid)
{
    model_track track = read_track(packets, pid);
    bool scrambled = false;
    std::size_t scanned = 0;
    for (model_pes& pes : track.pes) {
        bool video = true;
        for (const std::size_t index : pes.packets) {
            // One packet outside the permitted stretch is enough to pass the whole PES, so a table
            // change in its middle leaves it untouched.
            video = video && cleanable[index].count(pid) != 0;
        }
        // Scrambling anywhere up to this PES's last packet: from its PES on, nothing is cleaned.
        const std::size_t last = pes.packets.empty() ? 0 : pes.packets.back();
        // The position carries over between PES and the flag is not reset, so the stream is walked
        // once and scrambling holds for all later PES. Packets before the first PES and duplicates
        // count as well.
        for (; scanned <= last && scanned < packets.size(); ++scanned) {
            scrambled = scrambled || (packets[scanned].pid == pid && packets[scanned].scrambled);
        }
        // A PES whose header cannot be read (no start code, or cut short) cannot be parsed
        // by a receiver either: it passes as it came.
        pes.cleaned = video && !scrambled && !pes.packets.empty() && readable_header(track.data, pes);
    }
    return track;
}

// Takes the decisions from the source track instead of judging the tables again. PES are paired by
// position; surplus ones stay marked as not cleaned.
model_track read_target_track(const std::vector<model_packet>& packets, const model_track& source)
{
    model_track track = read_track(packets, source.pid);
    for (std::size_t u = 0; u < std::min(track.pes.size(), source.pes.size()); ++u) {
        track.pes[u].cleaned = source.pes[u].cleaned;
    }
    return track;
}

model_cleaning clean_model_track(const model_track& track)
{
    const std::size_t size = track.data.size();
    std::vector<bool> kept(size, true), kept_first(size, true);
    model_cleaning cleaning;
    // Each run of cleaned PES is one video; a PES that passes ends it.
    for (std::size_t u = 0; u < track.pes.size();) {
        if (!track.pes[u].cleaned) {
            ++u;
            continue;
        }
        std::vector<std::uint8_t> video;
        std::vector<std::size_t> offsets;
        for (; u < track.pes.size() && track.pes[u].cleaned; ++u) {
            for (std::size_t at = track.pes[u].header_end; at < track.pes[u].end; ++at) {
                video.push_back(track.data[at]);
                // The joined video leaves out PES headers, so its positions are not those of the
                // track. This table leads back, and lets a region reach across a header without
                // touching the header's bytes.
                offsets.push_back(at);
            }
        }
        reference_detector detector;
        region_listener listener;
        detector.scan(video.data(), static_cast<std::uint32_t>(video.size()), listener);
        detector.finish(listener);
        for (const auto& [start, length] : listener.regions) {
            for (std::size_t i = 0; i < length; ++i) {
                // The same number of bytes is taken out in two placements, three bytes apart: a
                // region at 10 of length 4 clears video bytes 7 to 10 in one mask and 10 to 13 in
                // the other. The output is built from the first; the second only feeds the other
                // count.
                kept[offsets[start - 3 + i]] = false;
                kept_first[offsets[start + i]] = false;
            }
            cleaning.removed += length;
        }
    }
    for (const auto& [mask, before] :
         {std::pair{&kept, &cleaning.kept_before}, std::pair{&kept_first, &cleaning.kept_before_at_most}}) {
        // Running totals with one entry more than there are bytes: a mask of kept, removed, kept
        // gives 0, 1, 1, 2. Entry i is the number of bytes kept before source byte i, and the last
        // entry is the total.
        before->push_back(0);
        for (const bool stays : *mask) {
            before->push_back(before->back() + (stays ? 1 : 0));
        }
    }
    for (const model_pes& pes : track.pes) {
        const std::size_t start = cleaning.data.size();
        cleaning.unit_starts.push_back(start);
        for (std::size_t at = pes.start; at < pes.end; ++at) {
            if (kept[at]) {
                cleaning.data.push_back(track.data[at]);
                cleaning.source_of.push_back(at);
            }
        }
        // A length field of zero marks an unbounded PES and must stay zero.
        const bool bounded = pes.start + 6 <= pes.end && (track.data[pes.start + 4] | track.data[pes.start + 5]);
        if (pes.cleaned && bounded) {
            // The length counts the bytes behind the first six: a PES of 2000 bytes that loses 100
            // gets 1894, written as 07 66. Header bytes are not removed, so the field is still at
            // offset 4. It is computed from the bytes present, even when none were taken out.
            const std::size_t length = cleaning.data.size() - start - 6;
            cleaning.data[start + 4] = static_cast<std::uint8_t>(length >> 8);
            cleaning.data[start + 5] = static_cast<std::uint8_t>(length);
        }
    }
    return cleaning;
}

std::string hex_of(const std::uint8_t* data, std::size_t length)
{
    std::string text;
    // Room for a space, two digits and the terminating zero.
    char digits[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, " %02x", data[i]);
        text += digits;
    }
    return text;
}

} // namespace vindrel::testing
