#pragma once

#include <string>
#include <string_view>

namespace vindrel::platform {

// The form of a full Windows path that the system takes as it is, of any length up to
// 32767 characters, whether long paths are enabled or not: "C:\x" becomes "\\?\C:\x",
// "\\server\share\x" becomes "\\?\UNC\server\share\x". A path in that form already, a
// device path ("\\.\NUL") and a path that is not a full one stay as they are. The path
// must be normalised (as GetFullPathNameW gives it): the long form skips that step.
std::u16string extended_length_path(std::u16string_view full_path);

} // namespace vindrel::platform
