#pragma once

#include "remover/millisecond_clock.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

namespace vindrel {

// Reads the width in columns of the terminal that the line goes to; 0 when it goes to
// no terminal (a file, a pipe) and must keep all its parts.
using console_width_query = int (*)();

// The console line that tells how far the scan has got: how much was read, the bytes
// removed, their share and the read rate. Each line begins with a carriage return and
// overwrites the one before; blanks clear what a longer line before it left behind.
//
// With a known size the line shows the percentage read, and a new line is written only
// when the whole percentage changes, so a run writes at most 101 of them. A stream from
// a pipe has no size until its end, and a file that grows has passed the size it had:
// then the line shows the bytes read, at most a few times a second. Once the data has
// ended, a last line shows the final figures if the line on the console does not.
//
// On a terminal the line stays clear of the last column, where the terminal would wrap
// it onto a new line: a line too wide drops its least useful parts, the rate first.
class progress_display {
public:
    // Time between two lines when the size is unknown.
    static constexpr std::int64_t unknown_size_interval_milliseconds = 250;

    progress_display(std::ostream& out, millisecond_clock clock, console_width_query console_width);

    // Starts the clock and writes the first line, before the first byte is scanned.
    // `file_size` is 0 when the size is unknown.
    void show_first(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed);
    // At a chunk end.
    void update(std::uint64_t read_position, std::int64_t removed);
    // The data has ended and every stuffing region is counted: a line that is behind the
    // final figures is brought up to them.
    void finish(std::uint64_t read_position, std::int64_t removed);

    // Milliseconds since the first line.
    std::int64_t elapsed_milliseconds() const { return clock() - start_ticks; }
    // Whether a line stands on the console without a line end yet.
    bool line_open() const { return line_written; }

private:
    // Once more has been read than the size measured at the start, the size is unknown.
    void note_growth(std::uint64_t read_position);
    // Takes the figures of a chunk end, with the share removed and the rate up to now;
    // returns the clock reading.
    std::int64_t take_figures(std::uint64_t read_position, std::int64_t removed_bytes);
    void write_line();
    // The parts of the line, most useful first, each with the blank or slash that leads
    // into it, so that any number of them from the first on makes a line.
    void compose_parts();

    std::ostream& out;
    millisecond_clock clock;
    console_width_query console_width;
    std::int64_t start_ticks = 0;
    // 0 when the size is unknown, or no longer true because the source has grown.
    std::uint64_t file_size = 0;
    bool line_written = false;

    // The figures of the newest line, shown or not.
    std::int32_t percent = -1;
    std::uint64_t position = 0;
    std::int64_t removed = 0;
    // Removed bytes as a percentage of the bytes read; 0 until a chunk end counts.
    double removed_percent = 0.0;
    double rate = 0.0;

    // What the console shows: the figures of the last line written and its length.
    std::uint64_t shown_position = 0;
    std::int64_t shown_removed = 0;
    std::size_t shown_length = 0;
    std::int64_t shown_ticks = 0;
    // With an unknown size: the position of the first line.
    std::uint64_t first_position = 0;

    static constexpr std::size_t part_count = 4;
    std::string parts[part_count];
    std::ostringstream piece;
};

} // namespace vindrel
