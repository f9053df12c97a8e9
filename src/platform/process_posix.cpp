// The process on POSIX systems: standard descriptors, signals, arguments, console.

#include "platform/platform.h"

#include "platform/caller_descriptors_posix.h"
#include "platform/posix_calls.h"
#include "platform/posix_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>
#include <string_view>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace vindrel::platform {

namespace {

// What the interruption handler needs, prepared beforehand: it may only make
// async-signal-safe calls, so it formats and allocates nothing.
const char* interruption_text = "";
std::size_t interruption_text_length = 0;
std::string temporary_name;
std::atomic<int> temporary_folder{-1};
std::atomic<const char*> temporary_file{nullptr};
// Which file the temporary file is: another one that has taken its name meanwhile stays.
std::atomic<std::uint64_t> temporary_device{0};
std::atomic<std::uint64_t> temporary_inode{0};
volatile std::sig_atomic_t console_line_open = 0;
// Set once the result is in its place, and once an interruption has come after that.
volatile std::sig_atomic_t job_done = 0;
volatile std::sig_atomic_t interrupted_when_done = 0;

static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads this pointer");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads this descriptor");
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the signal handler reads this identity");

// Removes the temporary file, provided its name still denotes the file that was created
// under it. Makes only async-signal-safe calls.
void remove_temporary_file()
{
    const char* name = temporary_file.load();
    if (name == nullptr) {
        return;
    }
    const int folder = temporary_folder.load();
    struct stat now {};
    if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(now.st_dev) == temporary_device.load() &&
        static_cast<std::uint64_t>(now.st_ino) == temporary_inode.load()) {
        ::unlinkat(folder, name, 0);
    }
}

void write_fully(int descriptor, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(descriptor, text, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

extern "C" void on_interruption(int signal_number)
{
    // The result is in its place: the run goes on to its report. Should that be stuck
    // on a console nobody reads, a second interruption ends it at once, as the success
    // it is.
    if (job_done) {
        if (interrupted_when_done) {
            ::_exit(0);
        }
        interrupted_when_done = 1;
        return;
    }
    remove_temporary_file();
    if (console_line_open) {
        write_fully(STDOUT_FILENO, "\n", 1);
    }
    write_fully(STDOUT_FILENO, interruption_text, interruption_text_length);
    // Back at its default action and raised again, the signal ends the process as soon
    // as the handler returns, so that the caller, a shell loop for instance, sees the
    // interruption for what it is.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
}

// Gives each closed standard descriptor an end of a pipe whose other end is closed:
// reading it finds the end of the data at once, and writing it fails, just as with the
// closed descriptor. (The null device would swallow a stream written to /dev/stdout
// and report success.)
void fill_closed_standard_descriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        int ends[2];
        if ((::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) || ::pipe(ends) != 0) {
            continue;
        }
        const int kept = descriptor == STDIN_FILENO ? ends[0] : ends[1];
        const int other = descriptor == STDIN_FILENO ? ends[1] : ends[0];
        // The pipe may have taken the closed descriptor itself for either end.
        if (kept != descriptor) {
            ::dup2(kept, descriptor);
            ::close(kept);
        }
        if (other != descriptor) {
            ::close(other);
        }
    }
}

bool same_file(const struct stat& file, int descriptor)
{
    struct stat other {};
    return ::fstat(descriptor, &other) == 0 && file.st_dev == other.st_dev && file.st_ino == other.st_ino;
}

// The name as the system reads it, for comparing it with the names of descriptors: made
// absolute with the working folder, without repeated slashes and "." parts. A ".." part
// stays, for the link before it may lead elsewhere; so does a name ending in "/" or
// "/.", which only a folder can have.
std::string plain_absolute_name(const std::string& name)
{
    if (name.empty() || name.ends_with('/') || name == "." || name.ends_with("/.")) {
        return name;
    }
    std::string whole = name;
    if (!name.starts_with('/')) {
        char working_folder[PATH_MAX];
        if (::getcwd(working_folder, sizeof working_folder) == nullptr) {
            return name;
        }
        whole = std::string(working_folder) + '/' + name;
    }
    std::string plain;
    for (std::size_t start = 0; start < whole.size();) {
        const std::size_t end = std::min(whole.find('/', start), whole.size());
        const std::string_view part(whole.data() + start, end - start);
        if (!part.empty() && part != ".") {
            plain += '/';
            plain += part;
        }
        start = end + 1;
    }
    return plain;
}

// The number at the end of a descriptor's name, written as the system reads it (no
// leading zero); -1 when it is none.
int descriptor_number(std::string_view number)
{
    if (number.empty() || number.size() >= 8 || number.find_first_not_of("0123456789") != std::string_view::npos ||
        (number.size() > 1 && number.front() == '0')) {
        return -1;
    }
    return std::stoi(std::string(number));
}

// The descriptor a name stands for: the standard streams under their names in /dev, and
// /dev/fd/N and /proc/self/fd/N (also under the process's number, or the thread's own
// folder), however spelt. -1 for any other name.
int descriptor_named(const std::string& name)
{
    const std::string plain = plain_absolute_name(name);
    if (plain == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (plain == "/dev/stderr") {
        return STDERR_FILENO;
    }
    const std::string own_number = std::to_string(::getpid());
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), "/proc/" + own_number + "/fd/"}) {
        if (plain.starts_with(folder)) {
            return descriptor_number(std::string_view(plain).substr(folder.size()));
        }
    }
    return -1;
}

// Every signal whose default action ends the process and that can be caught, but those
// that report a fault of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGSYS, SIGABRT): after such a fault nothing in memory can be trusted, not even the
// name of the file to remove, and the core dump is to show the state the fault left.
// SIGPIPE and SIGXFSZ are ignored instead, so that they become failed writes.
sigset_t interruption_signals()
{
    constexpr int named_signals[] = {
        SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
        SIGPOLL,
#endif
#ifdef SIGPWR
        SIGPWR,
#endif
#ifdef SIGSTKFLT
        SIGSTKFLT,
#endif
    };
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal_number : named_signals) {
        sigaddset(&signals, signal_number);
    }
#ifdef SIGRTMIN
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&signals, signal_number);
    }
#endif
    return signals;
}

void handle_interruptions()
{
    struct sigaction action {};
    action.sa_handler = on_interruption;
    // Once the job is done the handler returns, and the report goes on where it was.
    action.sa_flags = SA_RESTART;
    action.sa_mask = interruption_signals();
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (sigismember(&action.sa_mask, signal_number) != 1) {
            continue;
        }
        struct sigaction previous {};
        // A signal ignored by whoever started the program (nohup, a background job of a
        // shell without job control) stays ignored.
        if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signal_number, &action, nullptr);
    }
}

} // namespace

void start_process(const char* interruption_message)
{
    fill_closed_standard_descriptors();
    interruption_text = interruption_message;
    interruption_text_length = std::strlen(interruption_message);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    handle_interruptions();
}

std::vector<std::string> command_line_arguments(int argc, char* argv[]) { return {argv, argv + argc}; }

bool slash_begins_options() { return false; }

int caller_source_descriptor(const std::string& name)
{
    return plain_absolute_name(name) == "/dev/stdin" ? STDIN_FILENO : descriptor_named(name);
}

bool names_caller_file(const std::string& name) { return caller_source_descriptor(name) != -1; }

file_handle create_temporary_file(file_handle folder, const std::string& name, bool& name_taken)
{
    // Held back from the create to the note of what was created, an interruption finds
    // either no file or one it knows.
    const sigset_t held = interruption_signals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    forget_temporary_file();
    // The name within the folder, which stays valid when the folder is renamed.
    temporary_name = name_in_folder(name);
    int file = ::openat(descriptor(folder), temporary_name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    name_taken = file == -1 && errno == EEXIST;
    struct stat created {};
    if (file != -1 && ::fstat(file, &created) != 0) {
        ::unlinkat(descriptor(folder), temporary_name.c_str(), 0);
        ::close(file);
        file = -1;
    }
    if (file != -1) {
        temporary_folder.store(descriptor(folder));
        temporary_device.store(static_cast<std::uint64_t>(created.st_dev));
        temporary_inode.store(static_cast<std::uint64_t>(created.st_ino));
        temporary_file.store(temporary_name.c_str());
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return file;
}

void forget_temporary_file() { temporary_file.store(nullptr); }

void note_console_line_open(bool open) { console_line_open = open ? 1 : 0; }

// A signal is handled before the read it interrupts returns.
void settle_interrupted_read() {}

void discard_typed_ahead_input(std::FILE* answers)
{
    if (::isatty(::fileno(answers)) == 1) {
        __fpurge(answers);
        ::tcflush(::fileno(answers), TCIFLUSH);
    }
}

std::optional<std::string> read_answer(std::FILE* answers)
{
    std::string line;
    int c = std::fgetc(answers);
    for (; c != EOF && c != '\n'; c = std::fgetc(answers)) {
        line += static_cast<char>(c);
    }
    if (c == EOF) {
        // Ctrl-D ends this answer only.
        std::clearerr(answers);
        return std::nullopt;
    }
    return line;
}

// A terminal echoes nothing for the end of input.
void end_answer_line() { std::fputs("\n", stdout); }

void end_for_lack_of_memory(const char* message)
{
    // No interruption is to remove or print anything meanwhile.
    const sigset_t held = interruption_signals();
    ::sigprocmask(SIG_BLOCK, &held, nullptr);
    std::fflush(stdout);
    if (!job_done) {
        remove_temporary_file();
    }
    if (console_line_open) {
        write_fully(STDOUT_FILENO, "\n", 1);
    }
    write_fully(STDOUT_FILENO, message, std::strlen(message));
    ::_exit(1);
}

bool complete_job(const std::function<bool()>& final_step)
{
    const sigset_t held = interruption_signals();
    sigset_t previous;
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    const bool completed = final_step();
    if (completed) {
        job_done = 1;
    }
    // An interruption that came meanwhile takes effect here.
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return completed;
}

file_handle take_caller_target(const std::string& name)
{
    struct stat target {};
    if (::stat(name.c_str(), &target) != 0) {
        return no_file;
    }
    int descriptor = descriptor_named(name);
    if (descriptor == -1 && same_file(target, STDOUT_FILENO)) {
        descriptor = STDOUT_FILENO; // standard output redirected to the target's name
    }
    // A terminal is refused as a target under any name.
    if (descriptor == -1 || !same_file(target, descriptor) || ::isatty(descriptor) == 1) {
        return no_file;
    }
    const int stream = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (stream == -1) {
        return no_file;
    }
    // All console text is written to standard output.
    if (same_file(target, STDOUT_FILENO)) {
        if (!same_file(target, STDERR_FILENO)) {
            ::dup2(STDERR_FILENO, STDOUT_FILENO);
        } else if (const int null_device = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_device != -1) {
            ::dup2(null_device, STDOUT_FILENO);
            ::close(null_device);
        }
    }
    return stream;
}

// A terminal on a POSIX system belongs to the shell and stays open after the program ends.
bool console_window_of_its_own() { return false; }

// Never called: without a window of its own there is nothing to keep open.
void keep_window_open_with(const char*) {}
void wait_for_key_to_close(int) {}

bool person_can_answer() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

int console_width()
{
    winsize size{};
    if (::isatty(STDOUT_FILENO) != 1 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

} // namespace vindrel::platform
