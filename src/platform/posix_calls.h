#pragma once

// System calls as the POSIX side of the platform layer makes them.

#include "platform/platform.h"

#include <cerrno>

namespace vindrel::platform {

inline int descriptor(file_handle file) { return static_cast<int>(file); }

// Repeats a call that a signal interrupted before it could do anything.
template <class Call>
auto retry_interrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

} // namespace vindrel::platform
