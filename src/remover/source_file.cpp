#include "remover/source_file.h"

#include <algorithm>

namespace vindrel {

source_file::open_result source_file::open(const std::string& name, std::uint32_t chunk_size)
{
    // Looked at before the open, because Windows opens no folder for reading.
    if (platform::status_of(name).type == platform::file_type::directory) {
        return open_result::is_directory;
    }
    file = platform::open_for_reading(name, chunk_size);
    if (file == platform::no_file) {
        last_failure = platform::last_failure_cause();
        return open_result::cannot_open;
    }
    const platform::file_status status = platform::status_of(file);
    if (status.type == platform::file_type::directory) {
        return open_result::is_directory;
    }
    // A file the caller has read in part is read on from there.
    measured_size = status.size - std::min(status.size, platform::read_position(file));
    return open_result::opened;
}

long long source_file::read_chunk(std::uint8_t* buffer, std::uint32_t capacity)
{
    // A pipe hands over what its writer has written so far, often much less than asked.
    std::uint32_t filled = 0;
    while (filled < capacity) {
        const long long count = platform::read_some(file, buffer + filled, capacity - filled);
        if (count < 0) {
            last_failure = platform::last_failure_cause();
            return -1;
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::uint32_t>(count);
    }
    return filled;
}

void source_file::close()
{
    if (file != platform::no_file) {
        platform::close_file(file);
        file = platform::no_file;
    }
}

} // namespace vindrel
