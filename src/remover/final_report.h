#pragma once

#include "stuffing/removal_statistics.h"

#include <cstdint>
#include <ostream>

namespace vindrel {

struct report_figures {
    std::uint64_t file_size = 0;
    std::int64_t duration_milliseconds = 0;
    bool verbose = false;
};

// Ends the progress line and prints the summary: source size, size after removal and
// duration; when verbose, also the table of stuffing removed per slice start code
// value with a totals row, and the least and most removed from one picture.
void write_final_report(std::ostream& out, const report_figures& figures, const removal_statistics& statistics);

} // namespace vindrel
