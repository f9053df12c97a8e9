#pragma once

// Name conversions shared by the Windows side of the platform layer.

#include "platform/extended_length_path.h"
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

// The full path of a name, the folder's included: ReplaceFileW in some implementations
// finds the folder only in a name that has one.
inline std::wstring full_path(const std::string& name)
{
    const std::wstring wide = wide_name(name);
    std::wstring full(32768, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return wide;
    }
    full.resize(length);
    return full;
}

// The full path in the form that no length limit applies to. The temporary file's name
// is longer than the target's, and where long paths are not enabled (the default) only
// this form reaches it when the target's path is near the 260 characters of the others.
inline std::wstring full_path_of_any_length(const std::string& name)
{
    const std::wstring full = full_path(name);
    const std::u16string extended = extended_length_path(std::u16string(full.begin(), full.end()));
    return {extended.begin(), extended.end()};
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
