#include "remover/progress_display.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>

namespace vindrel {

namespace {

std::int32_t percent_read(std::uint64_t read_position, std::uint64_t file_size)
{
    return static_cast<std::int32_t>(
        std::floor(static_cast<double>(read_position) * 100.0 / static_cast<double>(file_size)));
}

} // namespace

progress_display::progress_display(std::ostream& out, millisecond_clock clock, console_width_query console_width)
    : out(out), clock(clock), console_width(console_width)
{
}

void progress_display::show_first(std::uint64_t read_position, std::uint64_t size, std::int64_t removed_bytes)
{
    start_ticks = clock();
    file_size = size;
    note_growth(read_position);
    position = first_position = read_position;
    removed = removed_bytes;
    if (file_size != 0) {
        percent = percent_read(read_position, file_size);
    }
    write_line();
    shown_ticks = start_ticks;
}

void progress_display::update(std::uint64_t read_position, std::int64_t removed_bytes)
{
    note_growth(read_position);
    if (file_size != 0) {
        const std::int32_t new_percent = percent_read(read_position, file_size);
        if (new_percent == percent) {
            return;
        }
        percent = new_percent;
    } else if (read_position == first_position) {
        // The end of the first chunk: nothing has changed since the first line.
        return;
    }
    const std::int64_t now = take_figures(read_position, removed_bytes);
    if (file_size != 0 || now - shown_ticks >= unknown_size_interval_milliseconds) {
        write_line();
        shown_ticks = now;
    }
}

void progress_display::finish(std::uint64_t read_position, std::int64_t removed_bytes)
{
    // A stuffing region that ran to the end of the data is counted only now, and a
    // source of one chunk had no chunk end that counted.
    if (read_position != position || removed_bytes != removed) {
        take_figures(read_position, removed_bytes);
    }
    if (position != shown_position || removed != shown_removed) {
        write_line();
    }
}

void progress_display::note_growth(std::uint64_t read_position)
{
    // A file that grows while it is read would stay at 100 % for the rest of the run.
    if (read_position > file_size) {
        file_size = 0;
    }
}

std::int64_t progress_display::take_figures(std::uint64_t read_position, std::int64_t removed_bytes)
{
    position = read_position;
    removed = removed_bytes;
    removed_percent = static_cast<double>(removed) / static_cast<double>(position) * 100.0;
    const std::int64_t now = clock();
    const double seconds = static_cast<double>(now - start_ticks) / 1000.0;
    // Mebibytes per second. With no measurable time passed this is not finite.
    rate = static_cast<double>(position) / seconds * (1.0 / 1024.0) * (1.0 / 1024.0);
    return now;
}

void progress_display::compose_parts()
{
    // The numbers in the console's own style.
    piece.copyfmt(out);
    piece.str("");
    const auto take = [this](std::string& part) {
        part = piece.str();
        piece.str("");
    };
    if (file_size != 0) {
        piece << "Fortschritt: " << std::setw(3) << percent << '%';
        take(parts[0]);
        piece << " / Bytes entfernt: ";
    } else {
        // Shorter labels, so that a count of gigabytes read still fits 80 columns.
        piece << "Fortschritt: " << position << " Bytes";
        take(parts[0]);
        piece << " / entfernt: ";
    }
    piece << std::setw(11) << removed;
    take(parts[1]);
    piece << " (" << std::setw(3) << removed_percent << "%)";
    take(parts[2]);
    piece << (file_size != 0 ? " / Leserate: " : " / ");
    // A run too fast for the millisecond clock has no measurable rate: show a dash.
    if (std::isfinite(rate)) {
        piece << std::setw(5) << rate;
    } else {
        piece << std::setw(5) << "-";
    }
    piece << " MB/s";
    take(parts[3]);
}

void progress_display::write_line()
{
    compose_parts();
    // A terminal wraps a line that reaches its last column, and every rewrite would then
    // scroll a new line. The line is ASCII: its length in bytes is its width.
    const int width = console_width();
    const std::size_t room = width > 0 ? static_cast<std::size_t>(width) - 1 : std::numeric_limits<std::size_t>::max();
    std::size_t kept = part_count;
    std::size_t length = 0;
    for (const std::string& part : parts) {
        length += part.size();
    }
    while (kept > 0 && length > room) {
        --kept;
        length -= parts[kept].size();
    }
    out << '\r';
    for (std::size_t i = 0; i < kept; ++i) {
        out << parts[i];
    }
    // Blanks over what a longer line before left, as far as the terminal has room.
    const std::size_t cleared = std::min(shown_length, room);
    if (cleared > length) {
        out << std::string(cleared - length, ' ');
    }
    out << std::flush;
    shown_length = length;
    shown_position = position;
    shown_removed = removed;
    line_written = true;
}

} // namespace vindrel
