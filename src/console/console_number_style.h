#pragma once

#include <ostream>

namespace vindrel {

// Makes `out` print numbers the German way for good: "1.234.567" and "12,3",
// floating-point values fixed with one decimal. Widths stay minimums.
void set_up_console_number_style(std::ostream& out);

} // namespace vindrel
