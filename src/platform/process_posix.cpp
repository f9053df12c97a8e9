// The process on POSIX systems: standard descriptors, signals, arguments, console.

#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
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
std::atomic<const char*> temporary_file{nullptr};
volatile std::sig_atomic_t console_line_open = 0;

static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler reads this pointer");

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
        ::unlink(name);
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

// Gives each closed standard descriptor the null device.
void open_closed_standard_descriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor is the closed one, since the lower ones are open by now.
        const int null_device = ::open("/dev/null", O_RDWR);
        if (null_device != -1 && null_device != descriptor) {
            ::dup2(null_device, descriptor);
            ::close(null_device);
        }
    }
}

void handle_interruptions()
{
    struct sigaction action {};
    action.sa_handler = on_interruption;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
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
    open_closed_standard_descriptors();
    interruption_text = interruption_message;
    interruption_text_length = std::strlen(interruption_message);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    handle_interruptions();
}

std::vector<std::string> command_line_arguments(int argc, char* argv[]) { return {argv, argv + argc}; }

void remove_on_interruption(const std::string& name)
{
    temporary_file.store(nullptr);
    temporary_name = name;
    if (!temporary_name.empty()) {
        temporary_file.store(temporary_name.c_str());
    }
}

void note_console_line_open(bool open) { console_line_open = open ? 1 : 0; }

file_handle take_standard_output_for(const std::string& name)
{
    struct stat target {};
    struct stat output {};
    if (::stat(name.c_str(), &target) != 0 || ::fstat(STDOUT_FILENO, &output) != 0 ||
        target.st_dev != output.st_dev || target.st_ino != output.st_ino) {
        return no_file;
    }
    const int stream = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (stream == -1) {
        return no_file;
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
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
