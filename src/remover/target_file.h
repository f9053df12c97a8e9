#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
namespace vindrel {
// Windows has no gathered write; the ranges go out one by one.
struct io_range {
    void* iov_base;
    std::size_t iov_len;
};
} // namespace vindrel
#else
#include <sys/uio.h>
namespace vindrel {
using io_range = iovec;
} // namespace vindrel
#endif

namespace vindrel {

// The target file, written with gathered writes. The kept ranges of a chunk are
// queued as pointers into the chunk buffer and go out together in one system call
// at the chunk end: no copy, and no call per range. A clean recording has a kept
// range per picture, and one call for each of them would cost more than the copying.
class target_file {
public:
    target_file() = default;
    target_file(const target_file&) = delete;
    target_file& operator=(const target_file&) = delete;
    ~target_file();

    // Creates or truncates the file; false if that fails.
    bool open(const char* name);
    bool is_open() const { return descriptor != -1; }

    // Queues `length` bytes at `data`; they must stay unchanged until the next flush.
    // Returns false if a write has failed.
    bool write(const std::uint8_t* data, std::size_t length);
    // Writes everything queued. Returns false if a write has failed.
    bool flush();
    // Flushes and closes. Returns false if a write or the close has failed.
    bool close();
    // Closes without writing what is still queued, for a job that has failed.
    void abandon();

private:
    int descriptor = -1;
    bool failed = false;
    std::size_t queued = 0;
    std::array<io_range, 64> ranges{};
};

} // namespace vindrel
