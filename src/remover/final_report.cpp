#include "remover/final_report.h"

#include <cstdio>
#include <iomanip>
#include <string_view>

namespace vindrel {

namespace {

constexpr std::string_view table_header = "Slice|Bildzeilen|Gesamt Bytes|  Min. Bytes|  Max. Bytes|  # Bereiche\n";
constexpr std::string_view underscore_line =
    "____________________________________________________________________\n";

// " 0x05    65-  80": the slice start code value and the 16 picture lines it covers,
// in plain digits.
void write_slice_row_prefix(std::ostream& out, int code)
{
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, " 0x%02X  %4d-%4d", code, 16 * code - 15, 16 * code);
    out << prefix;
}

void write_table(std::ostream& out, const removal_statistics& statistics, std::uint64_t file_size)
{
    // The share of the whole source, so that it agrees with the bytes beside it and
    // with the summary line.
    const double removed_percent =
        static_cast<double>(statistics.removed_bytes()) / static_cast<double>(file_size) * 100.0;
    if (statistics.removed_bytes() != 0) {
        out << '\n' << table_header;
    }
    // Codes 1..175, then the totals entry 0. A gap in the codes gets one empty line;
    // the totals row always stands under the underscore line.
    int previous = 0;
    for (int i = 1; i <= removal_statistics::slice_entries; ++i) {
        const int code = i % removal_statistics::slice_entries;
        const region_stats& row = statistics.slice_stats[code];
        if (row.total == 0) {
            continue;
        }
        if (previous != code - 1) {
            out << (code == 0 ? underscore_line : "\n");
        }
        if (code == 0) {
            out << "Gesamt: " << std::setw(5) << removed_percent << "% =";
        } else {
            write_slice_row_prefix(out, code);
        }
        out << ' ' << std::setw(12) << row.total << ' ' << std::setw(12) << row.minimum << ' ' << std::setw(12)
            << row.maximum << ' ' << std::setw(12) << row.count << '\n'
            << std::flush;
        previous = code;
    }
}

void write_picture_line(std::ostream& out, const region_stats& pictures)
{
    out << "\nPicture:" << std::string_view("                      ");
    // A stream without a picture start code has no picture figures.
    if (pictures.empty()) {
        out << std::setw(12) << "-" << ' ' << std::setw(12) << "-";
    } else {
        out << std::setw(12) << pictures.minimum << ' ' << std::setw(12) << pictures.maximum;
    }
    out << '\n' << std::flush;
}

// "Transportstrom: 12 Nullpakete (2.256 Bytes) ausgelassen, Neupaketierung 1.104 Bytes
// weniger, Video-PID 0x0100 bereinigt": with the table's total these are the bytes
// between the two sizes of the summary.
void write_transport_line(std::ostream& out, const report_figures& figures, const removal_statistics& statistics)
{
    const transport::transport_figures& transport = *figures.transport;
    const auto null_bytes = static_cast<std::int64_t>(transport.null_packets * transport::packet_size);
    const std::int64_t packets_saved = static_cast<std::int64_t>(figures.file_size - figures.target_size) -
                                       statistics.removed_bytes() - null_bytes;
    out << "\nTransportstrom: " << transport.null_packets << " Nullpakete (" << null_bytes
        << " Bytes) ausgelassen, Neupaketierung " << (packets_saved < 0 ? -packets_saved : packets_saved)
        << (packets_saved < 0 ? " Bytes mehr, " : " Bytes weniger, ")
        << (transport.video_pids.size() == 1 ? "Video-PID " : "Video-PIDs ");
    for (std::size_t i = 0; i < transport.video_pids.size(); ++i) {
        char pid[16];
        std::snprintf(pid, sizeof pid, "%s0x%04X", i == 0 ? "" : ", ", transport.video_pids[i]);
        out << pid;
    }
    out << " bereinigt\n" << std::flush;
}

} // namespace

void write_final_report(std::ostream& out, const report_figures& figures, const removal_statistics& statistics)
{
    const std::uint64_t kept_size = figures.target_size;
    const double seconds = static_cast<double>(figures.duration_milliseconds) / 1000.0;
    out << "\nDateigroesse: " << figures.file_size << " Bytes => " << kept_size << " Bytes / Dauer: " << seconds
        << " s\n"
        << std::flush;
    if (!figures.verbose) {
        return;
    }
    write_table(out, statistics, figures.file_size);
    write_picture_line(out, statistics.picture_stats);
    if (figures.transport != nullptr) {
        write_transport_line(out, figures, statistics);
    }
}

} // namespace vindrel
