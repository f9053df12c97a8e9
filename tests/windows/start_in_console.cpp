// Starts a program in a console as Windows gives it one, and waits for it for a limited
// time, so that a program that waits for a key nobody can press fails the test instead
// of hanging it.
//
//   start_in_console.exe shown-window|hidden-window|no-window SECONDS PROGRAM [ARGUMENT ...]
//
// shown-window: the program gets this console to itself, its window shown, as a program
//   started by a double click or by dropping files on it has. Built as a program with
//   windows of its own (start_in_console_gui.exe), the starter opens that console first,
//   and stands in for a file manager.
// hidden-window: a new console whose window is hidden (SW_HIDE), as schedulers and
//   front-ends start programs.
// no-window: a new console without a window (CREATE_NO_WINDOW), as scripted subprocess
//   calls start programs.
// The program reads and writes its console. Ends with the program's exit status, or with
// status 124 when it has not ended in time and was stopped.

#include "command_line_of.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr int timed_out_status = 124;
constexpr int usage_status = 2;

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (argc < 4 || (mode != L"shown-window" && mode != L"hidden-window" && mode != L"no-window")) {
        std::fputs("usage: start_in_console shown-window|hidden-window|no-window SECONDS PROGRAM [ARGUMENT ...]\n",
                   stderr);
        return usage_status;
    }
    const DWORD seconds = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    std::wstring command_line = command_line_of(argc, argv, 3);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Started suspended: in this console it must not look before it is its alone.
    DWORD flags = CREATE_SUSPENDED;
    if (mode == L"shown-window") {
        // Built as a program with windows of its own, the starter has no console yet.
        if (::GetConsoleWindow() == nullptr) {
            ::AllocConsole();
        }
        ::ShowWindow(::GetConsoleWindow(), SW_SHOWNORMAL);
    } else if (mode == L"hidden-window") {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        flags |= CREATE_NEW_CONSOLE;
    } else {
        flags |= CREATE_NO_WINDOW;
    }
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "start_in_console: cannot start the program (error %lu)\n", ::GetLastError());
        return usage_status;
    }
    if (mode == L"shown-window") {
        ::FreeConsole();
    }
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);
    if (::WaitForSingleObject(process.hProcess, seconds * 1000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, timed_out_status);
        std::fprintf(stderr, "start_in_console: the program has not ended within %lu s\n", seconds);
        return timed_out_status;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
