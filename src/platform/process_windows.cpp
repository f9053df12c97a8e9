// The process on Windows: wide arguments, the console and its control events.

#include "platform/platform.h"
#include "platform/windows_names.h"

#include <atomic>
#include <conio.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace vindrel::platform {

namespace {

// What the control handler needs, prepared beforehand. Windows runs the handler on a
// thread of its own while the main thread goes on.
const char* interruption_text = "";
std::wstring temporary_name;
std::atomic<const wchar_t*> temporary_file{nullptr};
std::atomic<bool> console_line_open{false};

UINT original_output_code_page = 0;

void restore_console() { ::SetConsoleOutputCP(original_output_code_page); }

// The text still buffered at the end goes out while the console shows UTF-8.
void flush_and_restore_console()
{
    std::fflush(stdout);
    restore_console();
}

void write_console(const char* text)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

BOOL WINAPI on_control_event(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    // The file is open in the main thread; it is deleted as its handle closes.
    if (const wchar_t* name = temporary_file.load(); name != nullptr) {
        ::DeleteFileW(name);
    }
    if (console_line_open.load()) {
        write_console("\n");
    }
    write_console(interruption_text);
    if (original_output_code_page != 0) {
        restore_console();
    }
    // The status a console program has after Ctrl-C, so that the caller sees the interruption.
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

// Files are opened as handles of their own, never as C runtime descriptors, so a closed
// standard stream cannot be taken over by a file; there is nothing to reopen.
void start_process(const char* interruption_message)
{
    interruption_text = interruption_message;
    ::SetConsoleCtrlHandler(on_control_event, TRUE);
    // Show UTF-8, and put it back as it was for whatever runs in the console next.
    original_output_code_page = ::GetConsoleOutputCP();
    if (original_output_code_page != 0 && original_output_code_page != CP_UTF8) {
        ::SetConsoleOutputCP(CP_UTF8);
        std::atexit(flush_and_restore_console);
    } else {
        original_output_code_page = 0;
    }
    // Unbuffered, the C runtime hands the console one byte per write, and a console that
    // decodes each write on its own shows every umlaut as two replacement characters.
    // Buffered, text goes out in whole pieces at each flush; the buffer holds even the two
    // longest names Windows allows, so that no character is split.
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 18);
    // Text mode would turn every line feed into a carriage return and a line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> command_line_arguments(int argc, char* argv[])
{
    // The narrow arguments went through the ANSI code page, which cannot hold most names.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_name(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

void remove_on_interruption(file_handle, const std::string& name)
{
    temporary_file.store(nullptr);
    temporary_name = wide_name(name);
    if (!temporary_name.empty()) {
        temporary_file.store(temporary_name.c_str());
    }
}

void note_console_line_open(bool open) { console_line_open.store(open); }

// Windows names no descriptors, so the only file the caller can have opened for the
// program under the target's name is the one standard output goes to.
file_handle take_caller_target(const std::string& name)
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return no_file;
    }
    const file_status target = status_of(name);
    const auto same_as_target = [&](HANDLE handle) {
        const file_status standard = status_of(reinterpret_cast<file_handle>(handle));
        return standard.type == file_type::regular && standard.identity == target.identity;
    };
    if (target.type != file_type::regular || !same_as_target(output)) {
        return no_file;
    }
    HANDLE stream = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), output, ::GetCurrentProcess(), &stream, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return no_file;
    }
    // All console text is written to standard output: to standard error from now on, or
    // nowhere when that is the stream too.
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!same_as_target(error)) {
        _dup2(_fileno(stderr), _fileno(stdout));
        ::SetStdHandle(STD_OUTPUT_HANDLE, error);
    } else {
        std::freopen("NUL", "wb", stdout);
        ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    }
    return reinterpret_cast<file_handle>(stream);
}

bool console_window_of_its_own()
{
    DWORD processes[2];
    DWORD mode = 0;
    return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

void wait_for_key()
{
    ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
    _getwch();
}

} // namespace vindrel::platform
