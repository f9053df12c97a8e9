#include "remover/target_file.h"

#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <climits>
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace vindrel {

namespace {

#ifdef _WIN32

int open_for_writing(const char* name)
{
    return ::_open(name, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// Writes what one call manages of the first range; the caller goes on with the rest.
long long write_ranges(int descriptor, const io_range* ranges, std::size_t)
{
    const auto length = static_cast<unsigned>(ranges->iov_len < INT_MAX ? ranges->iov_len : INT_MAX);
    return ::_write(descriptor, ranges->iov_base, length);
}

int close_file(int descriptor) { return ::_close(descriptor); }

#else

int open_for_writing(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }

long long write_ranges(int descriptor, const io_range* ranges, std::size_t count)
{
    return ::writev(descriptor, ranges, static_cast<int>(count));
}

int close_file(int descriptor) { return ::close(descriptor); }

#endif

} // namespace

target_file::~target_file() { abandon(); }

bool target_file::open(const char* name)
{
    descriptor = open_for_writing(name);
    return descriptor != -1;
}

bool target_file::write(const std::uint8_t* data, std::size_t length)
{
    if (queued == ranges.size() && !flush()) {
        return false;
    }
    ranges[queued++] = io_range{const_cast<std::uint8_t*>(data), length};
    return !failed;
}

bool target_file::flush()
{
    io_range* next = ranges.data();
    std::size_t left = queued;
    queued = 0;
    while (left > 0 && !failed) {
        const long long written = write_ranges(descriptor, next, left);
        if (written < 0) {
            failed = errno != EINTR;
            continue;
        }
        // A short write leaves the rest of the queue, maybe from the middle of a range.
        auto remaining = static_cast<std::size_t>(written);
        while (left > 0 && remaining >= next->iov_len) {
            remaining -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + remaining;
            next->iov_len -= remaining;
        }
    }
    return !failed;
}

bool target_file::close()
{
    const bool flushed = flush();
    const bool closed = close_file(descriptor) == 0;
    descriptor = -1;
    return flushed && closed;
}

void target_file::abandon()
{
    queued = 0;
    if (descriptor != -1) {
        close_file(descriptor);
        descriptor = -1;
    }
}

} // namespace vindrel
