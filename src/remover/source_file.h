#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <string>

namespace vindrel {

// The source stream: a regular file, or a pipe, a FIFO or a device, whose size is
// unknown until its end. It is read in full chunks, so that the chunks are the same
// however the data arrives.
class source_file {
public:
    enum class open_result { opened, cannot_open, is_directory };

    source_file() = default;
    source_file(const source_file&) = delete;
    source_file& operator=(const source_file&) = delete;
    ~source_file() { close(); }

    // A FIFO waits here for its writer. A pipe gets room for `chunk_size` bytes.
    open_result open(const std::string& name, std::uint32_t chunk_size);
    // The size of a regular file as measured at the open; 0 when unknown.
    std::uint64_t size() const { return measured_size; }
    // Why the last open or read failed, as far as the system told.
    platform::failure_cause failure() const { return last_failure; }

    // Fills `buffer` with up to `capacity` bytes, fewer only where the data ends.
    // Returns the count, or -1 when a read fails.
    long long read_chunk(std::uint8_t* buffer, std::uint32_t capacity);
    void close();

private:
    platform::file_handle file = platform::no_file;
    std::uint64_t measured_size = 0;
    platform::failure_cause last_failure = platform::failure_cause::unknown;
};

} // namespace vindrel
