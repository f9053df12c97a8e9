#pragma once

// Between the POSIX platform files: the descriptors a caller hands the process.

#include <string>

namespace vindrel::platform {

// The descriptor a source name stands for: standard input, output or error under their
// names in /dev, /dev/fd/N or /proc/self/fd/N. -1 for any other name.
int caller_source_descriptor(const std::string& name);

} // namespace vindrel::platform
