#pragma once

// Name conversions shared by the Windows side of the platform layer.

#include "platform/utf16.h"

#include <string>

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

} // namespace vindrel::platform
