#include "remover/target_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vindrel {

target_file::~target_file() { abandon(); }

bool target_file::open(const char* name)
{
    descriptor = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return descriptor != -1;
}

bool target_file::write(const std::uint8_t* data, std::size_t length)
{
    if (queued == ranges.size() && !flush()) {
        return false;
    }
    ranges[queued++] = iovec{const_cast<std::uint8_t*>(data), length};
    return !failed;
}

bool target_file::flush()
{
    iovec* next = ranges.data();
    std::size_t left = queued;
    queued = 0;
    while (left > 0 && !failed) {
        const ssize_t written = ::writev(descriptor, next, static_cast<int>(left));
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
    const bool closed = ::close(descriptor) == 0;
    descriptor = -1;
    return flushed && closed;
}

void target_file::abandon()
{
    queued = 0;
    if (descriptor != -1) {
        ::close(descriptor);
        descriptor = -1;
    }
}

} // namespace vindrel
