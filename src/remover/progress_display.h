#pragma once

#include "remover/millisecond_clock.h"

#include <cstdint>
#include <ostream>

namespace vindrel {

// The console line that tells how far the scan has got: percentage read, bytes
// removed, their share and the read rate. Each line begins with a carriage return
// and overwrites the one before; a line is written only when the whole percentage
// changes, so a run writes at most 101 of them.
class progress_display {
public:
    explicit progress_display(std::ostream& out, millisecond_clock clock = wall_clock_milliseconds);

    // Starts the clock and writes the first line, before the first byte is scanned.
    void show_first(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed);
    // At a chunk end: writes a new line if the whole percentage has changed.
    void update(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed);

    // Milliseconds since the first line.
    std::int64_t elapsed_milliseconds() const { return clock() - start_ticks; }
    // Whether a line stands on the console without a line end yet.
    bool line_open() const { return last_percent != -1; }

    // Removed bytes as a percentage of the bytes read, as the last line computed it.
    double removed_percent = 0.0;

private:
    void write_line(std::int64_t removed, double rate);

    std::ostream& out;
    millisecond_clock clock;
    std::int32_t last_percent = -1;
    std::int64_t start_ticks = 0;
};

} // namespace vindrel
