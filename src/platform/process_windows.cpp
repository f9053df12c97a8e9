// The process on Windows: wide arguments, the console and its control events.

#include "platform/platform.h"
#include "platform/windows_names.h"

#include <atomic>
#include <conio.h>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

#include <tlhelp32.h>

namespace vindrel::platform {

namespace {

// What the control handler needs, prepared beforehand. Windows runs the handler on a
// thread of its own while the main thread goes on.
const char* interruption_text = "";
std::wstring temporary_name;
std::atomic<const wchar_t*> temporary_file{nullptr};
std::atomic<bool> console_line_open{false};
// In a console window of its own: the prompt an interruption waits with, and the main
// thread, which stands still meanwhile.
std::atomic<const char*> closing_prompt{nullptr};
HANDLE main_thread = nullptr;
// Set once the job is over, with its status; and once an interruption is being handled.
std::atomic<bool> job_over{false};
std::atomic<DWORD> job_status{0};
std::atomic<bool> interrupted{false};
// Set as the handling of an interruption begins.
HANDLE interruption_begun = nullptr;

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

void end_process(DWORD status)
{
    if (original_output_code_page != 0) {
        restore_console();
    }
    ::TerminateProcess(::GetCurrentProcess(), status);
}

// Reads the console itself, not through the C runtime, whose locks the stopped main
// thread may hold.
void wait_for_key_press()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    ::FlushConsoleInputBuffer(input);
    INPUT_RECORD record{};
    DWORD count = 0;
    while (::ReadConsoleInputW(input, &record, 1, &count) &&
           !(count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)) {
    }
}

// A line the stopped main thread was reading, the answer to a question, would take
// every key up to an Enter; an Enter of our own ends it. Where Ctrl-C has ended that
// read already, the Enter stays in the input and is thrown away with it.
void end_pending_line_read()
{
    INPUT_RECORD enter[2]{};
    for (int i = 0; i < 2; ++i) {
        enter[i].EventType = KEY_EVENT;
        enter[i].Event.KeyEvent.bKeyDown = i == 0;
        enter[i].Event.KeyEvent.wRepeatCount = 1;
        enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    ::WriteConsoleInputW(::GetStdHandle(STD_INPUT_HANDLE), enter, 2, &written);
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
    // Once the job is over only the wait for a key is cut short: the job's status stands.
    if (job_over.load()) {
        end_process(job_status.load());
        return TRUE;
    }
    // Another Ctrl-C, or closing the window, while the message waits for a key.
    if (interrupted.exchange(true)) {
        end_process(STATUS_CONTROL_C_EXIT);
        return TRUE;
    }
    ::SetEvent(interruption_begun);
    // The file is open in the main thread; it is deleted as its handle closes.
    if (const wchar_t* name = temporary_file.load(); name != nullptr) {
        ::DeleteFileW(name);
    }
    // Closing the window or ending the session leaves a process only a few seconds.
    const char* prompt = closing_prompt.load();
    const bool wait = prompt != nullptr && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT);
    if (wait) {
        // The job stands still while the message is read.
        ::SuspendThread(main_thread);
        end_pending_line_read();
    }
    if (console_line_open.load()) {
        write_console("\n");
    }
    write_console(interruption_text);
    if (wait) {
        write_console(prompt);
        wait_for_key_press();
    }
    // The status a console program has after Ctrl-C, so that the caller sees the interruption.
    end_process(STATUS_CONTROL_C_EXIT);
    return TRUE;
}

} // namespace

// Files are opened as handles of their own, never as C runtime descriptors, so a closed
// standard stream cannot be taken over by a file; there is nothing to reopen.
void start_process(const char* interruption_message)
{
    interruption_text = interruption_message;
    interruption_begun = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

bool slash_begins_options() { return true; }

file_handle create_temporary_file(file_handle, const std::string& name, bool& name_taken)
{
    // Named before the file exists, so that no moment passes in which an interruption
    // would leave it behind.
    temporary_file.store(nullptr);
    temporary_name = full_path_of_any_length(name);
    temporary_file.store(temporary_name.c_str());
    // Sharing deletion lets an interruption remove the file while it is still open.
    const HANDLE file = ::CreateFileW(temporary_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    name_taken = file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
    if (file == INVALID_HANDLE_VALUE) {
        forget_temporary_file();
    }
    return reinterpret_cast<file_handle>(file);
}

void forget_temporary_file() { temporary_file.store(nullptr); }

void note_console_line_open(bool open) { console_line_open.store(open); }

// The console ends a read at Ctrl-C with no data, and only then starts the handler on a
// thread of its own. Once the handler has begun, it stops or ends this thread.
void settle_interrupted_read()
{
    if (::WaitForSingleObject(interruption_begun, 500) == WAIT_OBJECT_0) {
        ::Sleep(INFINITE);
    }
}

void discard_typed_ahead_input(std::FILE* answers)
{
    DWORD mode = 0;
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(answers)));
    if (::GetConsoleMode(input, &mode)) {
        ::FlushConsoleInputBuffer(input);
    }
}

// The C runtime would take Ctrl-Z for the end of the stream and keep answering every later
// question with it; the console itself gives each line as typed.
std::optional<std::string> read_answer(std::FILE* answers)
{
    const HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(answers)));
    DWORD mode = 0;
    if (!::GetConsoleMode(input, &mode)) {
        std::string line;
        int c = std::fgetc(answers);
        for (; c != EOF && c != '\n'; c = std::fgetc(answers)) {
            line += static_cast<char>(c);
        }
        std::clearerr(answers);
        return c == EOF ? std::nullopt : std::optional<std::string>(line);
    }
    std::wstring line;
    wchar_t piece[256];
    DWORD count = 0;
    // Ctrl-C ends the read with nothing, or with a failure.
    while (::ReadConsoleW(input, piece, 256, &count, nullptr) && count > 0) {
        line.append(piece, count);
        if (line.back() == L'\n') {
            line.pop_back();
            if (!line.empty() && line.back() == L'\r') {
                line.pop_back();
            }
            // Ctrl-Z and Enter: the end of input.
            if (line.starts_with(L'\x1a')) {
                return std::nullopt;
            }
            return utf8_name(line.c_str());
        }
    }
    return std::nullopt;
}

// The console echoes Ctrl-Z and the Enter that sends it, which ends the line already.
void end_answer_line()
{
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &screen) ||
        screen.dwCursorPosition.X != 0) {
        std::fputs("\n", stdout);
    }
}

// Of the caller's files, Windows has names only for the standard streams.
bool names_caller_file(const std::string& name) { return standard_stream_named(name).has_value(); }

void end_for_lack_of_memory(const char* message)
{
    std::fflush(stdout);
    if (const wchar_t* name = temporary_file.load(); name != nullptr) {
        ::DeleteFileW(name);
    }
    if (console_line_open.load()) {
        write_console("\n");
    }
    write_console(message);
    if (original_output_code_page != 0) {
        restore_console();
    }
    ::ExitProcess(1);
}

// A control event still ends the process here, done or not.
bool complete_job(const std::function<bool()>& final_step) { return final_step(); }

namespace {

// Whether two handles stand for one kernel object, such as the one pipe that standard
// output and error share after `2>&1 |`. Windows 10 and later can tell; elsewhere
// (and under wine) the answer is no.
bool same_kernel_object(HANDLE one, HANDLE other)
{
    using compare_function = BOOL(WINAPI*)(HANDLE, HANDLE);
    static const auto compare = reinterpret_cast<compare_function>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
    return compare != nullptr && compare(one, other);
}

} // namespace

// A file the caller opened for the program is one of the standard streams: named by
// /dev/stdin, /dev/stdout or /dev/stderr, or standard output redirected to the
// target's name.
file_handle take_caller_target(const std::string& name)
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const auto same_file = [](HANDLE one, HANDLE other) {
        if (one == other || same_kernel_object(one, other)) {
            return true;
        }
        const file_status first = status_of(reinterpret_cast<file_handle>(one));
        const file_status second = status_of(reinterpret_cast<file_handle>(other));
        return first.type == file_type::regular && second.type == file_type::regular &&
               first.identity == second.identity;
    };
    HANDLE chosen = nullptr;
    if (const auto stream = standard_stream_named(name)) {
        chosen = ::GetStdHandle(*stream);
    } else if (const file_status target = status_of(name); target.type == file_type::regular) {
        const file_status standard = status_of(reinterpret_cast<file_handle>(output));
        if (standard.type == file_type::regular && standard.identity == target.identity) {
            chosen = output;
        }
    }
    // A console is refused as a target under any name.
    if (chosen == nullptr || chosen == INVALID_HANDLE_VALUE || is_terminal(reinterpret_cast<file_handle>(chosen))) {
        return no_file;
    }
    HANDLE stream = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), chosen, ::GetCurrentProcess(), &stream, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return no_file;
    }
    // All console text is written to standard output: to standard error from now on, or
    // nowhere when that is the stream too.
    if (output != nullptr && output != INVALID_HANDLE_VALUE && same_file(chosen, output)) {
        const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
        if (!same_file(chosen, error)) {
            _dup2(_fileno(stderr), _fileno(stdout));
            ::SetStdHandle(STD_OUTPUT_HANDLE, error);
        } else {
            std::freopen("NUL", "wb", stdout);
            ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
        }
    }
    return reinterpret_cast<file_handle>(stream);
}

namespace {

// A console started without a window (CREATE_NO_WINDOW) or with a hidden one (SW_HIDE), as
// schedulers and scripts start programs in, is nobody's to look at. Whether the window is
// shown is its own style: IsWindowVisible also asks whether the desktop is shown, which
// wine without a display never has.
bool console_window_shown()
{
    const HWND window = ::GetConsoleWindow();
    return window != nullptr && (::GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

// Programs with windows of their own that start console programs for other reasons
// than a person's double click or drop: script hosts (a script is no person at the
// window, and waits for the program), terminals (the person is at a prompt, or the
// terminal keeps the window itself) and the Task Scheduler (whose runs nobody may be
// watching). Console programs such as cmd, PowerShell and cscript need no list.
bool starts_programs_for_others(const std::wstring& name)
{
    static constexpr const wchar_t* others[] = {
        L"wscript.exe",  L"mshta.exe",          L"WindowsTerminal.exe", L"OpenConsole.exe", L"conhost.exe",
        L"mintty.exe",   L"ConEmu.exe",         L"ConEmu64.exe",        L"svchost.exe",     L"taskeng.exe",
        L"taskhostw.exe"};
    for (const wchar_t* other : others) {
        if (::CompareStringOrdinal(name.c_str(), -1, other, -1, TRUE) == CSTR_EQUAL) {
            return true;
        }
    }
    return false;
}

// Whether the program file at `path` runs in the GUI subsystem, with windows of its own
// and no console, as the subsystem field of its PE header says.
bool runs_with_windows(const std::wstring& path)
{
    constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const auto read_at = [file](LONG offset, void* data, DWORD length) {
        DWORD read = 0;
        LARGE_INTEGER position{};
        position.QuadPart = offset;
        return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
               ::ReadFile(file, data, length, &read, nullptr) && read == length;
    };
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    // The subsystem stands at the same place in the optional headers of 32-bit and
    // 64-bit programs.
    static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem));
    constexpr LONG subsystem_offset =
        sizeof signature + sizeof(IMAGE_FILE_HEADER) + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem);
    WORD subsystem = 0;
    const bool known = read_at(0, &dos, sizeof dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && dos.e_lfanew > 0 &&
                       read_at(dos.e_lfanew, &signature, sizeof signature) && signature == IMAGE_NT_SIGNATURE &&
                       read_at(dos.e_lfanew + subsystem_offset, &subsystem, sizeof subsystem);
    ::CloseHandle(file);
    return known && subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

// Whether the process that started this one is a file manager, which starts a program on
// a double click and on files dropped on it: a program with windows of its own (Explorer,
// Total Commander, Directory Opus and the like) that is none of those that start
// programs for other reasons. The process must have been started before this one: a
// parent that has ended may have left its number to another program.
bool started_by_a_file_manager()
{
    const DWORD own_id = ::GetCurrentProcessId();
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    DWORD parent_id = 0;
    bool found = false;
    for (bool more = ::Process32FirstW(snapshot, &entry); more && !found; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == own_id) {
            parent_id = entry.th32ParentProcessID;
            found = true;
        }
    }
    ::CloseHandle(snapshot);
    const HANDLE parent = found ? ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent_id) : nullptr;
    if (parent == nullptr) {
        return false;
    }
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    FILETIME parent_start{}, own_start{}, unused{};
    const bool known = ::QueryFullProcessImageNameW(parent, 0, path.data(), &length) &&
                       ::GetProcessTimes(parent, &parent_start, &unused, &unused, &unused) &&
                       ::GetProcessTimes(::GetCurrentProcess(), &own_start, &unused, &unused, &unused);
    ::CloseHandle(parent);
    if (!known || ::CompareFileTime(&parent_start, &own_start) > 0) {
        return false;
    }
    path.resize(length);
    return !starts_programs_for_others(path.substr(path.find_last_of(L"\\/") + 1)) && runs_with_windows(path);
}

// Whether the starter asked for the console window to be hidden, as schedulers and
// front-ends do. A window that is merely not shown may be a terminal's tab: Windows
// Terminal as the default terminal gives a double-clicked program a console whose
// window is never visible.
bool started_hidden()
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ::GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE;
}

} // namespace

bool console_window_of_its_own()
{
    // A file manager gives the program a console of its own, whatever the window looks
    // like. Any other starter (cmd's start, a script, a front-end, a scheduler) gets what
    // its command line says, even where it opens a console just for this program.
    DWORD processes[2];
    DWORD mode = 0;
    return ::GetConsoleProcessList(processes, 2) == 1 && ::GetConsoleWindow() != nullptr && !started_hidden() &&
           ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) && started_by_a_file_manager();
}

void keep_window_open_with(const char* prompt)
{
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &main_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    closing_prompt.store(prompt);
}

void wait_for_key_to_close(int status)
{
    job_status.store(static_cast<DWORD>(status));
    job_over.store(true);
    std::fputs(closing_prompt.load(), stdout);
    std::fflush(stdout);
    ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE));
    _getwch();
}

// A console answers GetConsoleMode; a file, a pipe or NUL does not. A question in a
// console that nobody sees would keep a scheduled job waiting for ever.
bool person_can_answer()
{
    DWORD mode = 0;
    return console_window_shown() && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

// Lines wrap at the width of the screen buffer, which may be wider than the window.
int console_width()
{
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
        return 0;
    }
    return screen.dwSize.X;
}

} // namespace vindrel::platform
