#pragma once

#include "transport/packet.h"
#include "transport/section_reader.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

namespace vindrel::transport {

// What the programme association table (PAT) and the programme map tables (PMT)
// say each PID carries. A section is read only when it differs from the one read
// before it (another CRC); the tables may change at any time, a PAT may come in
// several sections, programmes may come and go. A PID is video to be cleaned only
// while some programme lists it as MPEG-1 or MPEG-2 video and none as anything else.
class program_tables {
public:
    enum class role : std::uint8_t { other, tables, video, null };

    program_tables();

    role role_of(std::uint16_t pid) const { return roles[pid]; }
    bool carries_tables(std::uint16_t pid) const { return roles[pid] == role::tables; }
    // A packet of a PID that carries tables.
    void take(const std::uint8_t* packet);

    // The PAT names at least one programme, and each has been described by its PMT.
    bool complete() const;
    // A PAT and at least one PMT have been read.
    bool any_programme_read() const;
    bool any_video() const { return video_count != 0; }
    // The PIDs whose role changed since the last call.
    std::vector<std::uint16_t> take_changes();

private:
    struct programme {
        std::uint16_t pmt_pid = 0;
        bool read = false;
        std::uint32_t crc = 0;
        // PID and stream type of each elementary stream.
        std::vector<std::pair<std::uint16_t, std::uint8_t>> streams;
    };
    struct pid_reader {
        section_reader reader;
        int last_counter = -1;
    };
    // The sections of the PAT being gathered: one version of one transport stream.
    struct pat_sections {
        int version = -1;
        int stream_id = -1;
        int last_section = -1;
        std::map<int, std::uint32_t> crcs;
        std::map<int, std::vector<std::pair<std::uint16_t, std::uint16_t>>> entries;
    };

    void read_section(std::uint16_t pid, std::span<const std::uint8_t> section);
    void read_pat(std::span<const std::uint8_t> section);
    void apply_pat();
    void read_pmt(std::uint16_t pid, std::span<const std::uint8_t> section);
    void count_streams(const programme& entry, int step);
    void count_table_pid(std::uint16_t pid, int step);
    void update_role(std::uint16_t pid);

    pat_sections pat;
    bool pat_applied = false;
    std::map<std::uint16_t, programme> programmes;
    std::map<std::uint16_t, std::unique_ptr<pid_reader>> readers;
    // How many programmes list each PID as video, as something else, and as their PMT.
    std::array<std::uint16_t, pid_count> video_refs{};
    std::array<std::uint16_t, pid_count> other_refs{};
    std::array<std::uint16_t, pid_count> table_refs{};
    std::array<role, pid_count> roles{};
    std::size_t video_count = 0;
    std::vector<std::uint16_t> changes;
};

} // namespace vindrel::transport
