#pragma once

#include "support/run_program.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace vindrel::testing {

// The arguments as the exec functions take them, ended by a null pointer; they point
// into `arguments`, which must outlive them.
std::vector<char*> exec_arguments(const std::vector<std::string>& arguments);

// How a child's standard streams and limits are set up.
struct child_options {
    std::string directory = ".";
    // When not 0, files the child writes cannot grow beyond this many bytes.
    unsigned long long file_size_limit = 0;
    // When not 0, the child's memory (its address space) cannot grow beyond this many bytes.
    unsigned long long address_space_limit = 0;
    // Standard input: the null device, a file, a pipe the test writes to, or this descriptor.
    std::string input_file;
    bool input_pipe = false;
    int input_descriptor = -1;
    // Standard output: a pipe the test reads, unless it goes to this file (created or
    // truncated like ">", or appended to like ">>") or to this descriptor.
    std::string output_file;
    bool append_output = false;
    int output_descriptor = -1;
    // Standard error goes where standard output goes, like "2>&1".
    bool error_to_output = false;
    // Standard streams the child starts without.
    bool close_input = false;
    bool close_output = false;
    bool close_error = false;
    // The reader of standard output goes away before the child writes anything.
    bool output_reader_gone = false;
    // When not 0, the child can have no more than this many descriptors open.
    unsigned long long descriptor_limit = 0;
    // When not -1, the child runs as this user, with the group of the same number and no
    // other groups (the test runs as root).
    long user = -1;
    mode_t umask = 022;
    // The child asks to be traced by the test (ptrace) and stops at its exec.
    bool traced = false;
};

// A program running beside the test, with its standard output and error read into
// strings. A child that hangs is killed after two minutes.
class child_process {
public:
    child_process(const std::string& path, const std::vector<std::string>& arguments,
                  const child_options& options = {});
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    pid_t id() const { return pid; }
    // Writes to the child's standard input pipe; false once the child has closed it.
    bool write_input(const void* data, std::size_t length);
    // Waits until the child has read everything written to its standard input so far,
    // so that the next write reaches it in a read of its own. False once the child has
    // closed the pipe.
    bool wait_until_input_is_read();
    void close_input();
    // Reads standard output until it holds `text` (true) or ends (false).
    bool wait_for_output(const std::string& text);
    // Standard output as far as it has been read.
    const std::string& output() const { return result.output; }
    // Reads and throws away standard output, `length` bytes, then closes the pipe.
    void stop_reading_output_after(std::size_t length);
    void send_signal(int signal_number);
    // Reads both streams to their end and waits for the child.
    program_result finish();

private:
    bool read_some_output();

    pid_t pid = -1;
    int input_fd = -1;
    int output_fd = -1;
    int error_fd = -1;
    bool finished = false;
    program_result result;
};

} // namespace vindrel::testing
