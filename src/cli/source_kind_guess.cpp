#include "cli/source_kind_guess.h"

#include "platform/platform.h"
#include "remover/source_start.h"

#include <cstdint>

namespace vindrel {

source_kind guess_source_kind(const std::string& source_name)
{
    // Without content to look at, the name is all there is: a recording that is missing,
    // unreadable or empty is still announced with the target a recording gets.
    const source_kind by_name =
        has_transport_stream_extension(source_name) ? source_kind::transport_stream : source_kind::elementary_stream;
    if (platform::status_of(source_name).type != platform::file_type::regular) {
        return by_name;
    }
    const platform::file_handle file = platform::open_for_reading(source_name, 0);
    if (file == platform::no_file) {
        return by_name;
    }
    // As much as the run looks at to tell what the source is.
    std::uint8_t start[recognition_length];
    std::size_t filled = 0;
    while (filled < sizeof start) {
        const long long count = platform::read_some(file, start + filled, sizeof start - filled);
        if (count <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    platform::close_file(file);
    if (filled == 0) {
        return by_name;
    }
    return recognise_start(start, filled).kind == start_kind::transport_stream ? source_kind::transport_stream
                                                                               : source_kind::elementary_stream;
}

} // namespace vindrel
