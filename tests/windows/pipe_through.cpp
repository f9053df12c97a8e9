// Runs a program with real pipes for its standard input and output, as a pipeline in
// cmd or PowerShell gives it on Windows (wine's cmd joins a pipeline with temporary
// files instead):
//
//   pipe_through.exe INPUT OUTPUT PROGRAM [ARGUMENT ...]
//
// The bytes of the file INPUT go into the program's standard input through one pipe,
// and what the program writes to its standard output comes out of another into the file
// OUTPUT; with OUTPUT "-", standard output is this one's, as standard error always is.
// Ends with the program's exit status, or with status 2 when the program cannot be
// started.

#include "command_line_of.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int usage_status = 2;

// Copies everything from one handle to the other until the reading end is over.
void copy_all(HANDLE from, HANDLE to)
{
    char piece[65536];
    DWORD read = 0;
    while (::ReadFile(from, piece, sizeof piece, &read, nullptr) && read > 0) {
        DWORD written = 0;
        if (!::WriteFile(to, piece, read, &written, nullptr) || written != read) {
            return;
        }
    }
}

// A handle the program inherits.
HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc < 4) {
        std::fputs("usage: pipe_through INPUT OUTPUT PROGRAM [ARGUMENT ...]\n", stderr);
        return usage_status;
    }
    const bool own_output = std::wstring(argv[2]) == L"-";
    const HANDLE input = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output = own_output ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                                     : ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    HANDLE program_input = nullptr, feed = nullptr, drain = nullptr, program_output = nullptr;
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
        !::CreatePipe(&program_input, &feed, nullptr, 0) ||
        (!own_output && !::CreatePipe(&drain, &program_output, nullptr, 0))) {
        std::fprintf(stderr, "pipe_through: cannot open the files or the pipes (error %lu)\n", ::GetLastError());
        return usage_status;
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(program_input);
    startup.hStdOutput = inheritable(own_output ? output : program_output);
    startup.hStdError = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    std::wstring command_line = command_line_of(argc, argv, 3);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process)) {
        std::fprintf(stderr, "pipe_through: cannot start the program (error %lu)\n", ::GetLastError());
        return usage_status;
    }
    // Only the program holds its ends now, so that each pipe ends when its writer does.
    for (const HANDLE end : {program_input, program_output, startup.hStdInput, startup.hStdOutput}) {
        if (end != nullptr) {
            ::CloseHandle(end);
        }
    }
    std::thread feeder([&] {
        copy_all(input, feed);
        ::CloseHandle(feed);
    });
    if (!own_output) {
        copy_all(drain, output);
        ::CloseHandle(output);
    }
    // The feeder ends when the program has read everything, or with the program, whose
    // end of the pipe is the only one.
    feeder.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
