#pragma once

// The command line that starts a program with the given arguments, each quoted so that
// the program's command-line parser gives it back as it is.

#include <string>

inline std::wstring quoted_argument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring result = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote gets one of its own.
        result.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }
    // Doubled before the closing quote, which they would escape otherwise.
    result.append(2 * backslashes, L'\\');
    return result + L"\"";
}

// The arguments from `first` on, the program's name first.
inline std::wstring command_line_of(int argc, wchar_t* argv[], int first)
{
    std::wstring command_line;
    for (int i = first; i < argc; ++i) {
        command_line += (i > first ? L" " : L"") + quoted_argument(argv[i]);
    }
    return command_line;
}
