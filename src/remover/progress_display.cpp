#include "remover/progress_display.h"

#include <cmath>
#include <iomanip>

namespace vindrel {

namespace {

std::int32_t percent_read(std::uint64_t read_position, std::uint64_t file_size)
{
    return static_cast<std::int32_t>(
        std::floor(static_cast<double>(read_position) * 100.0 / static_cast<double>(file_size)));
}

} // namespace

progress_display::progress_display(std::ostream& out, millisecond_clock clock) : out(out), clock(clock) {}

void progress_display::show_first(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed)
{
    start_ticks = clock();
    last_percent = percent_read(read_position, file_size);
    write_line(removed, 0.0);
}

void progress_display::update(std::uint64_t read_position, std::uint64_t file_size, std::int64_t removed)
{
    const std::int32_t percent = percent_read(read_position, file_size);
    if (percent == last_percent) {
        return;
    }
    last_percent = percent;
    removed_percent = static_cast<double>(removed) / static_cast<double>(read_position) * 100.0;
    const double seconds = static_cast<double>(elapsed_milliseconds()) / 1000.0;
    // Mebibytes per second. With no measurable time passed this is not finite.
    const double rate = static_cast<double>(read_position) / seconds * (1.0 / 1024.0) * (1.0 / 1024.0);
    write_line(removed, rate);
}

void progress_display::write_line(std::int64_t removed, double rate)
{
    out << "\rFortschritt: " << std::setw(3) << last_percent << "% / Bytes entfernt: " << std::setw(11) << removed
        << " (" << std::setw(3) << removed_percent << "%) / Leserate: ";
    // A run too fast for the millisecond clock has no measurable rate: show a dash.
    if (std::isfinite(rate)) {
        out << std::setw(5) << rate;
    } else {
        out << std::setw(5) << "-";
    }
    out << " MB/s" << std::flush;
}

} // namespace vindrel
