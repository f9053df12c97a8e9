#include "remover/progress_display.h"

#include <algorithm>
#include <cmath>
#include <iomanip>

namespace vindrel {

namespace {

// A source that grows while it is read can deliver more than its measured size.
std::int32_t percent_read(std::uint64_t read_position, std::uint64_t file_size)
{
    const double percent = std::floor(static_cast<double>(read_position) * 100.0 / static_cast<double>(file_size));
    return static_cast<std::int32_t>(std::min(percent, 100.0));
}

} // namespace

progress_display::progress_display(std::ostream& out, millisecond_clock clock) : out(out), clock(clock) {}

void progress_display::show_first(std::uint64_t read_position, std::uint64_t size, std::int64_t removed_bytes)
{
    start_ticks = clock();
    file_size = size;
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
    position = read_position;
    removed = removed_bytes;
    removed_percent = static_cast<double>(removed) / static_cast<double>(position) * 100.0;
    const std::int64_t now = clock();
    const double seconds = static_cast<double>(now - start_ticks) / 1000.0;
    // Mebibytes per second. With no measurable time passed this is not finite.
    rate = static_cast<double>(position) / seconds * (1.0 / 1024.0) * (1.0 / 1024.0);
    if (file_size != 0 || now - shown_ticks >= unknown_size_interval_milliseconds) {
        write_line();
        shown_ticks = now;
    }
}

void progress_display::finish()
{
    if (file_size == 0 && shown_position != position) {
        write_line();
    }
}

void progress_display::write_line()
{
    out << "\rFortschritt: ";
    if (file_size != 0) {
        out << std::setw(3) << percent << '%';
    } else {
        out << position << " Bytes";
    }
    out << " / Bytes entfernt: " << std::setw(11) << removed << " (" << std::setw(3) << removed_percent
        << "%) / Leserate: ";
    // A run too fast for the millisecond clock has no measurable rate: show a dash.
    if (std::isfinite(rate)) {
        out << std::setw(5) << rate;
    } else {
        out << std::setw(5) << "-";
    }
    out << " MB/s" << std::flush;
    shown_position = position;
    line_written = true;
}

} // namespace vindrel
