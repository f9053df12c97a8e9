#pragma once

#include "stuffing/removal_statistics.h"
#include "transport/transport_cleaner.h"

#include <cstdint>
#include <ostream>

namespace vindrel {

struct report_figures {
    std::uint64_t file_size = 0;
    std::int64_t duration_milliseconds = 0;
    bool verbose = false;
    // The size of the target, written or, for an analysis, as it would be.
    std::uint64_t target_size = 0;
    // For a transport stream: what it gave besides the video's stuffing.
    const transport::transport_figures* transport = nullptr;
};

// Ends the progress line and prints the summary: source size, size after removal and
// duration; when verbose, also the table of stuffing removed per slice start code
// value with a totals row, and the least and most removed from one picture, and for a
// transport stream the null packets left out, the bytes saved by the new packets and
// the video PIDs cleaned, so that everything removed adds up to the two sizes.
void write_final_report(std::ostream& out, const report_figures& figures, const removal_statistics& statistics);

} // namespace vindrel
