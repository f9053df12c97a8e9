#pragma once

// Name conversions shared by the Windows side of the platform layer.

#include "platform/utf16.h"

#include <optional>
#include <string>
#include <windows.h>

namespace vindrel::platform {

// A UTF-8 name as the wide text the Windows file functions take.
inline std::wstring wide_name(const std::string& name)
{
    const std::u16string utf16 = utf8_to_utf16(name);
    return {utf16.begin(), utf16.end()};
}

inline std::string utf8_name(const wchar_t* name)
{
    const std::wstring wide(name);
    return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

// Windows has no names for the standard streams. These three stand for them, as on
// POSIX systems, so that the same pipelines work in cmd and PowerShell: the standard
// handle that a name stands for (STD_INPUT_HANDLE and so on), or nothing for any
// other name.
inline std::optional<DWORD> standard_stream_named(const std::string& name)
{
    if (name == "/dev/stdin") {
        return STD_INPUT_HANDLE;
    }
    if (name == "/dev/stdout") {
        return STD_OUTPUT_HANDLE;
    }
    if (name == "/dev/stderr") {
        return STD_ERROR_HANDLE;
    }
    return std::nullopt;
}

} // namespace vindrel::platform
