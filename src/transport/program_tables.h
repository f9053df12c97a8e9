#pragma once

#include "transport/packet.h"
#include "transport/section_reader.h"

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace vindrel::transport {

// What the programme association table (PAT) and the programme map tables (PMT)
// say: which PIDs carry tables and which carry MPEG-1 or MPEG-2 video. The tables
// may change at any time; a change shows in `video_pids` after the section that made it.
class program_tables {
public:
    // Whether the PID carries the PAT or a PMT that the PAT names.
    bool carries_tables(std::uint16_t pid) const { return pid == 0 || table_pid_set[pid]; }
    // A packet of a PID that carries tables.
    void take(const std::uint8_t* packet);

    // Every programme the PAT names has been described by its PMT.
    bool complete() const;
    // A PAT and at least one PMT have been read.
    bool any_programme_read() const;
    // The video PIDs of all programmes that the current PAT names.
    const std::set<std::uint16_t>& video_pids() const { return current_video; }

private:
    struct programme {
        std::uint16_t pmt_pid = 0;
        bool read = false;
        std::vector<std::uint16_t> video;
    };
    struct pid_reader {
        section_reader reader;
        int last_counter = -1;
    };

    void read_pat(std::span<const std::uint8_t> section);
    void read_pmt(std::uint16_t pid, std::span<const std::uint8_t> section);
    void collect_video();

    bool pat_read = false;
    int pat_version = -1;
    std::map<std::uint16_t, programme> programmes;
    std::set<std::uint16_t> table_pids;
    // The same, to be looked up for every packet.
    std::bitset<pid_count> table_pid_set;
    std::map<std::uint16_t, std::unique_ptr<pid_reader>> readers;
    std::set<std::uint16_t> current_video;
};

} // namespace vindrel::transport
