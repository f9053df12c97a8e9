/*
 * Turns the packets handed to it into a role for each PID: null, tables, video or other. Payloads
 * go through a section reader kept per PID; finished sections update the programmes, first from
 * the PAT, then from each PMT the PAT has named, so a PMT that comes before its programme is known
 * is ignored. Roles are not set from the tables directly: programmes add and take away references
 * to PIDs, and a role follows from the counts. PIDs whose role changed gather in a list until the
 * caller takes it.
 */
#include "transport/program_tables.h"

namespace vindrel::transport {

namespace {

constexpr std::uint8_t pat_table_id = 0x00;
constexpr std::uint8_t pmt_table_id = 0x02;
constexpr std::uint8_t mpeg1_video = 0x01;
constexpr std::uint8_t mpeg2_video = 0x02;
// Header of a long section before its first entry, and its CRC at the end.
constexpr std::size_t section_header_size = 8;
constexpr std::size_t crc_size = 4;

// The low 13 bits of two bytes, the top three being other fields: E1 00 gives 0x100.
std::uint16_t pid_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>((bytes[offset] & 0x1F) << 8 | bytes[offset + 1]);
}

std::uint16_t number_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// Reads the CRC stored in the section rather than computing one. It serves to tell a repeated
// section from a changed one.
std::uint32_t crc_of(std::span<const std::uint8_t> section)
{
    const std::size_t at = section.size() - crc_size;
    return static_cast<std::uint32_t>(section[at] << 24 | section[at + 1] << 16 | section[at + 2] << 8 |
                                      section[at + 3]);
}

// The section applies now, not only from a later switch.
bool current(std::span<const std::uint8_t> section) { return (section[5] & 0x01) != 0; }

} // namespace

program_tables::program_tables()
{
    roles.fill(role::other);
    roles[null_pid] = role::null;
    // This reference is never given back, since PID 0 is refused as a PMT PID, so PID 0 keeps its
    // role. The roles set here do not show up as changes.
    table_refs[0] = 1;
    roles[0] = role::tables;
}

void program_tables::take(const std::uint8_t* packet)
{
    const packet_layout layout = layout_of(packet);
    // A packet without payload leaves before its counter is noted, as the continuity counter does
    // not advance on such packets.
    if (!layout.valid || transport_error(packet) || layout.payload_start >= packet_size) {
        return;
    }
    const std::uint16_t pid = packet_pid(packet);
    std::unique_ptr<pid_reader>& slot = readers[pid];
    if (!slot) {
        slot = std::make_unique<pid_reader>();
    }
    pid_reader& state = *slot;
    const int counter = continuity_counter(packet);
    // The counter wraps at 16, so 0 after 15 is continuous. The first packet of a PID, with -1 as
    // its last counter, counts as continuous too.
    const bool continuous = state.last_counter == -1 || counter == ((state.last_counter + 1) & 0x0F);
    state.last_counter = counter;
    state.reader.take(packet + layout.payload_start, packet_size - layout.payload_start, unit_start(packet),
                      continuous, [&](std::span<const std::uint8_t> section) { read_section(pid, section); });
}

void program_tables::read_section(std::uint16_t pid, std::span<const std::uint8_t> section)
{
    if (!current(section)) {
        return;
    }
    if (pid == 0 && section[0] == pat_table_id) {
        read_pat(section);
    } else if (pid != 0 && section[0] == pmt_table_id) {
        read_pmt(pid, section);
    }
}

void program_tables::read_pat(std::span<const std::uint8_t> section)
{
    const int stream_id = number_at(section, 3);
    // The shift binds before the mask: a byte of 0xC7 gives version 3, its lowest bit being the
    // current flag.
    const int version = section[5] >> 1 & 0x1F;
    const int number = section[6];
    const int last = section[7];
    if (stream_id != pat.stream_id || version != pat.version || last != pat.last_section) {
        // Another transport stream, or another version: its sections are gathered anew.
        pat = pat_sections{};
        pat.stream_id = stream_id;
        pat.version = version;
        pat.last_section = last;
    } else {
        const auto known = pat.crcs.find(number);
        if (known != pat.crcs.end() && known->second == crc_of(section)) {
            return;
        }
    }
    if (number > last) {
        return;
    }
    pat.crcs[number] = crc_of(section);
    auto& entries = pat.entries[number];
    entries.clear();
    // Four bytes an entry, stopping before the CRC: a section of 16 bytes holds one entry, at
    // offset 8.
    for (std::size_t offset = section_header_size; offset + 4 <= section.size() - crc_size; offset += 4) {
        entries.emplace_back(number_at(section, offset), pid_at(section, offset + 2));
    }
    // Numbers above the last were turned away, so last + 1 different ones mean that none is
    // missing. Once the set is full, a section whose CRC changed under the same version applies at
    // once.
    if (static_cast<int>(pat.entries.size()) == last + 1) {
        apply_pat();
    }
}

void program_tables::apply_pat()
{
    std::map<std::uint16_t, programme> named;
    for (const auto& [number, entries] : pat.entries) {
        for (const auto& [programme_number, pmt_pid] : entries) {
            // Programme 0 names the network information table, not a programme.
            if (programme_number == 0 || pmt_pid == 0 || pmt_pid == null_pid) {
                continue;
            }
            programme entry;
            entry.pmt_pid = pmt_pid;
            named[programme_number] = entry;
        }
    }
    // A programme that keeps its PMT PID keeps what that PMT said; the others go.
    for (auto& [number, entry] : programmes) {
        const auto kept = named.find(number);
        if (kept != named.end() && kept->second.pmt_pid == entry.pmt_pid) {
            kept->second = entry;
            continue;
        }
        count_streams(entry, -1);
        count_table_pid(entry.pmt_pid, -1);
    }
    for (auto& [number, entry] : named) {
        const auto known = programmes.find(number);
        if (known == programmes.end() || known->second.pmt_pid != entry.pmt_pid) {
            count_table_pid(entry.pmt_pid, +1);
        }
    }
    programmes = std::move(named);
    pat_applied = true;
}

void program_tables::read_pmt(std::uint16_t pid, std::span<const std::uint8_t> section)
{
    const auto found = programmes.find(number_at(section, 3));
    // Several programmes may share a PMT PID, so the section's programme number picks the entry,
    // and the PID must be the one the PAT gave it. The size check covers the 12 bytes read before
    // the streams, and the CRC.
    if (found == programmes.end() || found->second.pmt_pid != pid || section.size() < 12 + crc_size) {
        return;
    }
    programme& entry = found->second;
    if (entry.read && entry.crc == crc_of(section)) {
        return;
    }
    // The old streams must be counted off before the list is cleared, or their references would
    // stay for good. A stream in both lists may change role and back.
    count_streams(entry, -1);
    entry.streams.clear();
    const std::size_t end = section.size() - crc_size;
    // The streams start behind the programme's descriptors: with 6 bytes of them, at offset 18. A
    // length that points past the end gives no streams.
    std::size_t offset = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    while (offset + 5 <= end) {
        entry.streams.emplace_back(pid_at(section, offset + 1), section[offset]);
        offset += 5 + ((section[offset + 3] & 0x0F) << 8 | section[offset + 4]);
    }
    entry.read = true;
    entry.crc = crc_of(section);
    count_streams(entry, +1);
}

void program_tables::count_streams(const programme& entry, int step)
{
    for (const auto& [pid, type] : entry.streams) {
        // Adding and removing must see the same list, or a count would drop below 0 and wrap to
        // 65535. A PID listed twice is counted twice, both ways.
        auto& refs = type == mpeg1_video || type == mpeg2_video ? video_refs : other_refs;
        refs[pid] = static_cast<std::uint16_t>(refs[pid] + step);
        update_role(pid);
    }
}

void program_tables::count_table_pid(std::uint16_t pid, int step)
{
    table_refs[pid] = static_cast<std::uint16_t>(table_refs[pid] + step);
    update_role(pid);
}

void program_tables::update_role(std::uint16_t pid)
{
    role now = role::other;
    if (pid == null_pid) {
        now = role::null;
    } else if (table_refs[pid] != 0) {
        // A PID cannot be both: the tables win, so that they stay readable.
        now = role::tables;
    } else if (video_refs[pid] != 0 && other_refs[pid] == 0) {
        now = role::video;
    }
    if (now == roles[pid]) {
        return;
    }
    // Both lines compare with the old role, so they must come before it is overwritten.
    video_count += now == role::video ? 1 : 0;
    video_count -= roles[pid] == role::video ? 1 : 0;
    roles[pid] = now;
    changes.push_back(pid);
}

std::vector<std::uint16_t> program_tables::take_changes()
{
    // The swap leaves the list empty, so a change is handed out once. A PID may appear more than
    // once, and its role may be back to what it was.
    std::vector<std::uint16_t> taken;
    taken.swap(changes);
    return taken;
}

bool program_tables::complete() const
{
    // A PAT that names no programme does not count as complete, though the loop below would find
    // nothing unread.
    if (!pat_applied || programmes.empty()) {
        return false;
    }
    for (const auto& [number, entry] : programmes) {
        if (!entry.read) {
            return false;
        }
    }
    return true;
}

bool program_tables::any_programme_read() const
{
    for (const auto& [number, entry] : programmes) {
        if (entry.read) {
            return true;
        }
    }
    return false;
}

} // namespace vindrel::transport
