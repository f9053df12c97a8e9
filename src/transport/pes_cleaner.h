#pragma once

#include "stuffing/removal_statistics.h"
#include "stuffing/stuffing_filter.h"
#include "transport/pes_figures.h"
#include "transport/pes_unit.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vindrel::transport {

class packetizer;

// Cleans the PES of one video PID. The payload of each PES goes through the stuffing
// filter, whose state carries on from one PES to the next; the header stays as it is
// but for a PES_packet_length other than 0, which becomes the new length.
//
// Where a zero run crosses from one PES into later ones, the zeros kept are the run's
// last three: the PES whose kept zeros may belong further on wait, the run's kept zeros
// taken off their ends, until the run ends; then each takes back as many of the last
// zeros as it had. A PES of nothing but zeros inside such a run waits with them. Once
// placed, they wait on until the PES in which the run ended is sure to be cleaned: one
// that passes as it came ends the run as the end of the data would, and each PES takes
// back the zeros it kept itself.
class pes_cleaner {
public:
    pes_cleaner(bool keeps_payload, packetizer& cutter);
    pes_cleaner(const pes_cleaner&) = delete;
    pes_cleaner& operator=(const pes_cleaner&) = delete;

    // A PES begins at the packet of slot `slot`; the one before has ended.
    void begin(std::uint64_t slot);
    void feed(const std::uint8_t* data, std::size_t length);
    // The data of this PID has ended, or goes on as it comes: everything goes to the packetizer.
    void finish();
    // The current PES goes on as it came: it is dropped here, and so are its figures.
    void drop_current();
    // Settles the PES that wait for a zero run with what has come so far.
    bool settle_waiting();

    bool open() const { return current_open; }
    pes_unit& current() { return *now; }
    // The oldest ended PES that waits for the zeros of a run, if any.
    const pes_unit* waiting() const { return run.empty() ? nullptr : run.front().unit.get(); }
    const removal_statistics& statistics() const { return figures.statistics(); }

private:
    struct kept_bytes {
        pes_cleaner& owner;
        void keep(const std::uint8_t* data, std::size_t length);
    };
    // An ended PES whose last zeros belong to a run that crosses into later PES.
    struct run_member {
        std::unique_ptr<pes_unit> unit;
        // The run's zeros it had in the source, those it kept (taken off its end while the
        // run lasts), and those it holds once they are placed.
        std::uint64_t source_zeros;
        std::size_t kept;
        std::size_t placed;
    };

    void close_current();
    // A PES passes as it came: what follows is another video. The filter starts anew, and a
    // zero run before it ends as at the end of the data.
    void end_video();
    std::size_t collect_header(const std::uint8_t* data, std::size_t length);
    void join_run(std::unique_ptr<pes_unit> unit, std::uint64_t source_zeros, std::size_t kept);
    // The run has ended (or must be taken as ended): its kept zeros are placed.
    void place_run();
    // Every PES of the run goes to the packetizer.
    void release_run();
    // `zeros` of the run's kept zeros go to its PES, the last ones first.
    void place_in_run(std::size_t zeros);
    void set_new_length(pes_unit& done);
    void cut_final(std::unique_ptr<pes_unit> unit);
    std::unique_ptr<pes_unit> fresh_unit();

    bool keeps_payload;
    packetizer& cutter;
    pes_figures figures;
    kept_bytes sink{*this};
    // Started anew after a PES that passed as it came: what follows is another video.
    std::optional<stuffing_filter<kept_bytes, pes_figures>> filter;
    std::unique_ptr<pes_unit> now;
    std::vector<std::unique_ptr<pes_unit>> spare;
    bool current_open = false;

    // The PES of a zero run that crosses PES, oldest first.
    std::vector<run_member> run;
    // The run has not ended yet.
    bool run_open = false;
    // Zeros at the start of the current PES's payload in the source, while the run lasts.
    std::uint64_t current_source_zeros = 0;
    // Zeros of the run placed in front of the current PES's payload.
    std::size_t moved = 0;
};

} // namespace vindrel::transport
