/*
 * Follows the PAT and PMTs of a transport stream to keep a current set of the PIDs that carry
 * MPEG-1 or MPEG-2 video. Packets go to a section reader per PID, and the sections that come out
 * update the programme map: the PAT decides which programmes exist and where their PMTs lie, and a
 * PMT fills in the video PIDs of its programme. Either change rebuilds the video set from the
 * whole map. A PMT counts only once a PAT has named it.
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

std::uint16_t pid_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    // A PID has 13 bits, so the top three bits of the first byte are masked off: 0xE1 0x00 gives
    // 0x0100.
    return static_cast<std::uint16_t>((bytes[offset] & 0x1F) << 8 | bytes[offset + 1]);
}

std::uint16_t number_at(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

// The section applies now, not only from a later switch.
bool current(std::span<const std::uint8_t> section) { return (section[5] & 0x01) != 0; }

} // namespace

void program_tables::take(const std::uint8_t* packet)
{
    const packet_layout layout = layout_of(packet);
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
    // The counter has four bits and wraps, so 0 after 15 is continuous; with no earlier counter
    // there is nothing to contradict.
    const bool continuous = state.last_counter == -1 || counter == ((state.last_counter + 1) & 0x0F);
    state.last_counter = counter;
    state.reader.take(packet + layout.payload_start, packet_size - layout.payload_start, unit_start(packet),
                      continuous, [&](std::span<const std::uint8_t> section) {
                          // A section announced for later is dropped here, before its version or
                          // entries can replace those in force.
                          if (!current(section)) {
                              return;
                          }
                          if (pid == 0 && section[0] == pat_table_id) {
                              read_pat(section);
                          } else if (pid != 0 && section[0] == pmt_table_id) {
                              read_pmt(pid, section);
                          }
                      });
}

void program_tables::read_pat(std::span<const std::uint8_t> section)
{
    const int version = section[5] >> 1 & 0x1F;
    // A repeated PAT of the same version changes nothing, which spares the map and the video set a
    // rebuild.
    if (pat_read && version == pat_version) {
        return;
    }
    std::map<std::uint16_t, programme> named;
    for (std::size_t offset = section_header_size; offset + 4 <= section.size() - crc_size; offset += 4) {
        const std::uint16_t number = number_at(section, offset);
        // Programme 0 names the network information table, not a programme.
        if (number == 0) {
            continue;
        }
        const std::uint16_t pmt_pid = pid_at(section, offset + 2);
        programme entry;
        entry.pmt_pid = pmt_pid;
        // A programme that keeps its PMT keeps what that PMT said.
        const auto known = programmes.find(number);
        if (known != programmes.end() && known->second.pmt_pid == pmt_pid) {
            // The whole entry is carried over, video PIDs and read mark included, so complete()
            // need not wait for that PMT again.
            entry = known->second;
        }
        named[number] = entry;
    }
    // Replacing the map drops the programmes that the new PAT no longer names. The table PIDs must
    // be rebuilt before collect_video(), which removes them from the video set.
    programmes = std::move(named);
    table_pids.clear();
    table_pid_set.reset();
    for (const auto& [number, entry] : programmes) {
        table_pids.insert(entry.pmt_pid);
        table_pid_set.set(entry.pmt_pid);
    }
    pat_read = true;
    pat_version = version;
    collect_video();
}

void program_tables::read_pmt(std::uint16_t pid, std::span<const std::uint8_t> section)
{
    const auto found = programmes.find(number_at(section, 3));
    // Several programmes may share one PMT PID, so the number selects the entry and the PID must
    // then match what the PAT said. The smallest accepted section has 16 bytes: 12 up to the
    // descriptors and 4 of CRC.
    if (found == programmes.end() || found->second.pmt_pid != pid || section.size() < 12 + crc_size) {
        return;
    }
    programme& entry = found->second;
    // Each PMT replaces the list, so a stream it no longer names disappears.
    entry.video.clear();
    const std::size_t end = section.size() - crc_size;
    // The 12-bit length at byte 10 covers the programme descriptors; if it is 6, the first stream
    // entry begins at 18.
    std::size_t offset = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    while (offset + 5 <= end) {
        const std::uint8_t stream_type = section[offset];
        if (stream_type == mpeg1_video || stream_type == mpeg2_video) {
            entry.video.push_back(pid_at(section, offset + 1));
        }
        // An entry is 5 bytes plus its descriptors, so a descriptor length of 3 moves on by 8. A
        // length that runs past the end just stops the loop.
        offset += 5 + ((section[offset + 3] & 0x0F) << 8 | section[offset + 4]);
    }
    entry.read = true;
    collect_video();
}

void program_tables::collect_video()
{
    current_video.clear();
    for (const auto& [number, entry] : programmes) {
        current_video.insert(entry.video.begin(), entry.video.end());
    }
    // A PID cannot be both: the tables win, so that they stay readable.
    current_video.erase(0);
    for (const std::uint16_t pid : table_pids) {
        current_video.erase(pid);
    }
    current_video.erase(null_pid);
}

bool program_tables::complete() const
{
    if (!pat_read) {
        return false;
    }
    for (const auto& [number, entry] : programmes) {
        if (!entry.read) {
            return false;
        }
    }
    // A PAT without programmes also counts as complete, although any_programme_read() is then
    // false.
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
