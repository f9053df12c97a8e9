#include "cli/source_kind_guess.h"

#include "platform/platform.h"
#include "remover/source_start.h"

#include <cstdint>

namespace vindrel {

source_kind guess_source_kind(const std::string& source_name)
{
    const platform::file_status status = platform::status_of(source_name);
    if (status.type == platform::file_type::other) {
        return has_transport_stream_extension(source_name) ? source_kind::transport_stream
                                                           : source_kind::elementary_stream;
    }
    if (status.type != platform::file_type::regular) {
        return source_kind::elementary_stream;
    }
    const platform::file_handle file = platform::open_for_reading(source_name, 0);
    if (file == platform::no_file) {
        return source_kind::elementary_stream;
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
    return recognise_start(start, filled).kind == start_kind::transport_stream ? source_kind::transport_stream
                                                                               : source_kind::elementary_stream;
}

} // namespace vindrel
