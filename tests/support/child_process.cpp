/*
 * Starts a program with fork and exec and connects its standard streams to pipes, files or given
 * descriptors. The constructor makes the pipes before the fork; the child then arranges its
 * streams, limits and user in a fixed order before the exec, while the parent keeps only its own
 * pipe ends. The reading methods all collect into the same result, so finish() returns what was
 * read earlier together with the rest, and also reaps the child.
 */
#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vindrel::testing {

namespace {

// Close-on-exec keeps the test's pipe ends out of the started program, which would otherwise hold
// its own input open and never see its end.
void make_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

void close_if_open(int& descriptor)
{
    if (descriptor != -1) {
        close(descriptor);
        descriptor = -1;
    }
}

// In the child, after fork: puts `descriptor` in place of `standard`, or closes it.
void place(int descriptor, int standard)
{
    if (descriptor == -1) {
        close(standard);
    } else if (descriptor != standard) {
        // The copy dup2 makes has no close-on-exec flag, so it stays open in the started program.
        dup2(descriptor, standard);
    }
}

} // namespace

std::vector<char*> exec_arguments(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

child_process::child_process(const std::string& path, const std::vector<std::string>& arguments,
                             const child_options& options)
{
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    // A child that stops reading its input must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.input_pipe) {
        make_pipe(input);
    }
    make_pipe(output);
    make_pipe(error);
    // Done before the fork, so that no reader is left when the child makes its first write.
    if (options.output_reader_gone) {
        close_if_open(output[0]);
    }
    // Built before the fork, so the child need not allocate memory for it.
    std::vector<char*> argv = exec_arguments(arguments);
    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Comes first, so relative names of the input file, the output file and the program are
        // looked up in this directory. Exit status 126 stands for a failed directory or user
        // change, 125 for refused tracing and 127 for a failed exec.
        if (chdir(options.directory.c_str()) != 0) {
            _exit(126);
        }
        int in = input[0];
        if (options.input_descriptor != -1) {
            in = options.input_descriptor;
        } else if (!options.input_pipe) {
            in = open(options.input_file.empty() ? "/dev/null" : options.input_file.c_str(), O_RDONLY);
        }
        int out = output[1];
        if (!options.output_file.empty()) {
            out = open(options.output_file.c_str(),
                       O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC), 0666);
        } else if (options.output_descriptor != -1) {
            out = options.output_descriptor;
        }
        // Each stream is moved out of the way first, so that none overwrites another.
        in = fcntl(in, F_DUPFD_CLOEXEC, 10);
        out = fcntl(out, F_DUPFD_CLOEXEC, 10);
        const int err = fcntl(error[1], F_DUPFD_CLOEXEC, 10);
        place(options.close_input ? -1 : in, STDIN_FILENO);
        place(options.close_output ? -1 : out, STDOUT_FILENO);
        // Takes the saved `out` rather than descriptor 1, so error_to_output still works when
        // close_output has closed that one.
        place(options.close_error ? -1 : options.error_to_output ? out : err, STDERR_FILENO);
        // The test itself ignores SIGPIPE; the child starts with every signal as usual.
        std::signal(SIGPIPE, SIG_DFL);
        // Set after the output file was opened: that file gets the test's own mask, files the
        // program creates get this one.
        umask(options.umask);
        // A child ended by SIGQUIT leaves no core file behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (options.file_size_limit != 0) {
            const rlimit limit{options.file_size_limit, options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit != 0) {
            const rlimit limit{options.address_space_limit, options.address_space_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (options.descriptor_limit != 0) {
            // Descriptors the test runner left open without close-on-exec would count
            // against the limit, and the loader could not even open the libraries.
            close_range(3, ~0U, 0);
            // The limit bounds the descriptor numbers: with 4, only 0 to 3 can be used, one more
            // than the standard streams.
            const rlimit limit{options.descriptor_limit, options.descriptor_limit};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // The user changes last, because after setuid the right to change the groups is gone.
        if (options.user != -1 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.user)) != 0 ||
                                   setuid(static_cast<uid_t>(options.user)) != 0)) {
            _exit(126);
        }
        // An alarm outlasts exec but is not inherited through fork, so the child has to set it
        // itself.
        alarm(120);
        if (options.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(125);
        }
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held the writing ends of output and error, reading them would never reach
    // an end; while it held the reading end of input, a child that is gone would go unnoticed.
    close_if_open(input[0]);
    close_if_open(output[1]);
    close_if_open(error[1]);
    input_fd = input[1];
    output_fd = output[0];
    error_fd = error[0];
}

child_process::~child_process()
{
    if (!finished) {
        kill(pid, SIGKILL);
        finish();
    }
}

bool child_process::write_input(const void* data, std::size_t length)
{
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        // A pipe may take only part of the data, so the rest is written in further rounds; with
        // SIGPIPE ignored, a missing reader shows up as an error here.
        const ssize_t written = write(input_fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool child_process::wait_until_input_is_read()
{
    // A pipe tells how much it holds, but not when that changes: look again and again.
    for (;;) {
        int unread = 0;
        if (ioctl(input_fd, FIONREAD, &unread) != 0) {
            return false;
        }
        if (unread == 0) {
            return true;
        }
        // The writing end of a pipe without a reader reports an error.
        pollfd end{input_fd, POLLOUT, 0};
        // POLLERR is reported without being asked for, and the timeout of 0 makes this a look
        // rather than a wait.
        if (poll(&end, 1, 0) > 0 && (end.revents & POLLERR) != 0) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void child_process::close_input() { close_if_open(input_fd); }

bool child_process::read_some_output()
{
    char chunk[65536];
    const ssize_t count = read(output_fd, chunk, sizeof chunk);
    if (count <= 0) {
        close_if_open(output_fd);
        return false;
    }
    result.output.append(chunk, static_cast<std::size_t>(count));
    return true;
}

bool child_process::wait_for_output(const std::string& text)
{
    // Searches everything read so far, so text split over two reads is found, and text that came
    // earlier matches at once.
    while (result.output.find(text) == std::string::npos) {
        if (output_fd == -1 || !read_some_output()) {
            return false;
        }
    }
    return true;
}

void child_process::stop_reading_output_after(std::size_t length)
{
    // `length` counts from the start of the output, including what was read before. One read takes
    // up to 65536 bytes, so more than `length` may be collected.
    while (result.output.size() < length && output_fd != -1 && read_some_output()) {
    }
    close_if_open(output_fd);
}

void child_process::send_signal(int signal_number) { kill(pid, signal_number); }

program_result child_process::finish()
{
    // A child that reads its input to the end would otherwise never finish.
    close_input();
    // Reads both pipes until both are closed, so that neither can fill up and stall the child.
    pollfd fds[2] = {{output_fd, POLLIN, 0}, {error_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error_output};
    char chunk[65536];
    while (fds[0].fd != -1 || fds[1].fd != -1) {
        // poll skips entries whose descriptor is -1, which is how a closed stream, or one closed
        // before this call, drops out.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, also a mere hang-up: the read then returns 0 and the
            // stream is closed.
            if (fds[i].fd == -1 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t count = read(fds[i].fd, chunk, sizeof chunk);
            if (count > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(count));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    output_fd = error_fd = -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    finished = true;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // A child ended by a signal gets the status a shell would give: SIGKILL, number 9, becomes
    // 137.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + result.signal;
    return result;
}

} // namespace vindrel::testing
