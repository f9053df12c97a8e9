#pragma once

#include "remover/millisecond_clock.h"

#include <cstdint>
#include <ostream>

namespace vindrel {

// The console line that tells how far the scan has got: how much was read, the bytes
// removed, their share and the read rate. Each line begins with a carriage return and
// overwrites the one before.
//
// With a known size the line shows the percentage read, and a new line is written only
// when the whole percentage changes, so a run writes at most 101 of them. A stream from
// a pipe has no size until its end: then the line shows the bytes read, at most a few
// times a second, and its last state when the data ends.
class progress_display {
public:
    // Time between two lines when the size is unknown.
    static constexpr std::int64_t unknown_size_interval_milliseconds = 250;

    explicit progress_display(std::ostream& out, millisecond_clock clock = wall_clock_milliseconds);

    // Starts the clock and writes the first line, before the first byte is scanned.
    // `file_size` is 0 when the size is unknown.
    void show_first(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed);
    // At a chunk end.
    void update(std::uint64_t read_position, std::int64_t removed);
    // The data has ended: a line that is behind what was read is written.
    void finish();

    // Milliseconds since the first line.
    std::int64_t elapsed_milliseconds() const { return clock() - start_ticks; }
    // Whether a line stands on the console without a line end yet.
    bool line_open() const { return line_written; }

    // Removed bytes as a percentage of the bytes read, as computed at the last update
    // that counted: one that changed the percentage, or with an unknown size any after
    // the first chunk. It stays 0 for a stream of one chunk.
    double removed_percent = 0.0;

private:
    void write_line();

    std::ostream& out;
    millisecond_clock clock;
    std::int64_t start_ticks = 0;
    std::uint64_t file_size = 0;
    bool line_written = false;

    // The figures of the newest line, shown or not.
    std::int32_t percent = -1;
    std::uint64_t position = 0;
    std::int64_t removed = 0;
    double rate = 0.0;

    // With an unknown size: the position of the first line, and when and where the last
    // line was written.
    std::uint64_t first_position = 0;
    std::uint64_t shown_position = 0;
    std::int64_t shown_ticks = 0;
};

} // namespace vindrel
