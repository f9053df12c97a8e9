#include "support/terminal_session.h"

#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vindrel::testing {

namespace {

using steady = std::chrono::steady_clock;
constexpr auto longest_wait = std::chrono::minutes(1);
constexpr auto read_interval = std::chrono::milliseconds(100);

// Skips the control sequence that begins with the escape character at `text[i]` and
// returns the index after it.
std::size_t after_control_sequence(const std::string& text, std::size_t i)
{
    if (i + 1 >= text.size()) {
        return text.size();
    }
    const char kind = text[i + 1];
    i += 2;
    if (kind == '[') {
        // Parameters and intermediates, then one final byte from '@' to '~'.
        while (i < text.size() && (text[i] < '@' || text[i] > '~')) {
            ++i;
        }
        return std::min(i + 1, text.size());
    }
    if (kind == ']') {
        // An operating system command, such as a window title, ends with BEL or ESC '\'.
        while (i < text.size() && text[i] != '\a' && text[i] != '\x1b') {
            ++i;
        }
        return std::min(i + (i < text.size() && text[i] == '\x1b' ? 2 : 1), text.size());
    }
    if (kind == '(' || kind == ')' || kind == '#' || kind == '%') {
        return std::min(i + 1, text.size());
    }
    return i;
}

} // namespace

std::string visible_text(const std::string& text)
{
    std::string visible;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x1B) {
            i = after_control_sequence(text, i);
            continue;
        }
        if (byte > ' ' && byte != 0x7F) {
            visible.push_back(text[i]);
        }
        ++i;
    }
    return visible;
}

terminal_session::terminal_session(const std::vector<std::string>& command, const std::string& directory,
                                   const std::vector<std::string>& environment, unsigned short columns)
{
    terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    const int follower = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (follower < 0 || tcgetattr(follower, &settings) != 0) {
        throw std::runtime_error("cannot set up the pseudo-terminal");
    }
    cfmakeraw(&settings);
    tcsetattr(follower, TCSANOW, &settings);
    const winsize size{50, columns, 0, 0};
    ioctl(follower, TIOCSWINSZ, &size);

    std::vector<char*> argv = exec_arguments(command);

    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // A session of its own with the terminal as its controlling terminal, as a shell
        // in a terminal window gives the programs it starts.
        setsid();
        ioctl(follower, TIOCSCTTY, 0);
        for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            dup2(follower, standard);
        }
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        for (const std::string& entry : environment) {
            putenv(const_cast<char*>(entry.c_str()));
        }
        // The test ignores SIGPIPE; the child starts with every signal as usual.
        std::signal(SIGPIPE, SIG_DFL);
        alarm(120);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(follower);
}

terminal_session::~terminal_session()
{
    if (!finished) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(terminal);
}

bool terminal_session::read_for(std::chrono::milliseconds time)
{
    pollfd terminal_ready{terminal, POLLIN, 0};
    const int ready = poll(&terminal_ready, 1, static_cast<int>(time.count()));
    if (ready < 0 && errno == EINTR) {
        return true;
    }
    if (ready <= 0) {
        return ready == 0;
    }
    char chunk[4096];
    const ssize_t count = read(terminal, chunk, sizeof chunk);
    if (count <= 0) {
        // Every program on the terminal has closed it.
        std::this_thread::sleep_for(time);
        return false;
    }
    output.append(chunk, static_cast<std::size_t>(count));
    return true;
}

bool terminal_session::ended()
{
    if (finished) {
        return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return false;
    }
    finished = true;
    exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool terminal_session::wait_for_text(const std::string& text)
{
    // The console may draw the last text after the program has ended, so the end alone
    // does not stop the search; a terminal that nobody holds any more does.
    const std::string wanted = visible_text(text);
    const auto deadline = steady::now() + longest_wait;
    while (shown().find(wanted) == std::string::npos) {
        if (steady::now() >= deadline || (!read_for(read_interval) && ended())) {
            return shown().find(wanted) != std::string::npos;
        }
    }
    return true;
}

bool terminal_session::ends_within(std::chrono::milliseconds time)
{
    const auto deadline = steady::now() + time;
    while (!ended()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
        if (left.count() <= 0) {
            return false;
        }
        read_for(std::min(read_interval, left));
    }
    return true;
}

void terminal_session::type(const std::string& keys)
{
    if (write(terminal, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        throw std::runtime_error("cannot type into the pseudo-terminal");
    }
}

void terminal_session::press_ctrl_c() { kill(-pid, SIGINT); }

int terminal_session::wait_for_end()
{
    return ends_within(std::chrono::duration_cast<std::chrono::milliseconds>(longest_wait)) ? exit_status : -1;
}

std::string terminal_session::shown() const { return visible_text(output); }

} // namespace vindrel::testing
