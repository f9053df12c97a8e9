#pragma once

// Parts of file names, shared by the POSIX side of the platform layer.

#include <string>

namespace vindrel::platform {

// The folder that holds `path`.
inline std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of `path`: the file's name within its folder.
inline std::string name_in_folder(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace vindrel::platform
