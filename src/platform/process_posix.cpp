// The process on POSIX systems: standard descriptors, signals, arguments, console.

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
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
volatile std::sig_atomic_t console_line_open = 0;

static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads this pointer");
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads this descriptor");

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
    if (const char* name = temporary_file.load(); name != nullptr) {
        ::unlinkat(temporary_folder.load(), name, 0);
    }
    if (console_line_open) {
        write_fully(STDOUT_FILENO, "\n", 1);
    }
    write_fully(STDOUT_FILENO, interruption_text, interruption_text_length);
    // The action went back to the default as this handler was entered. Raised again,
    // the signal ends the process as soon as the handler returns, so that the caller,
    // a shell loop for instance, sees the interruption for what it is.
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

// The descriptor a name stands for: the standard streams under their names in /dev, and
// /dev/fd/N and /proc/self/fd/N. -1 for any other name.
int descriptor_named(const std::string& name)
{
    if (name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string_view number = std::string_view(name).substr(std::min(name.size(), folder.size()));
        if (name.starts_with(folder) && !number.empty() && number.size() < 8 &&
            number.find_first_not_of("0123456789") == std::string_view::npos) {
            return std::stoi(std::string(number));
        }
    }
    return -1;
}

void handle_interruptions()
{
    struct sigaction action {};
    action.sa_handler = on_interruption;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (const int signal_number : signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (const int signal_number : signals) {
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

void remove_on_interruption(file_handle folder, const std::string& name)
{
    temporary_file.store(nullptr);
    // The name within the folder, which stays valid when the folder is renamed.
    temporary_name = name.substr(name.rfind('/') + 1);
    temporary_folder.store(static_cast<int>(folder));
    if (folder != no_file && !temporary_name.empty()) {
        temporary_file.store(temporary_name.c_str());
    }
}

void note_console_line_open(bool open) { console_line_open = open ? 1 : 0; }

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

void wait_for_key()
{
    char key = 0;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
}

} // namespace vindrel::platform
