#include "console/console_number_style.h"

#include "console/german_numpunct.h"

#include <locale>

namespace vindrel {

void set_up_console_number_style(std::ostream& out)
{
    out.precision(1);
    out.setf(std::ios_base::fixed, std::ios_base::floatfield);
    // The locale takes ownership of the facet and deletes it with its last copy.
    out.imbue(std::locale(out.getloc(), new german_numpunct));
}

} // namespace vindrel
