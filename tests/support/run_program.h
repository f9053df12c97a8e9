#pragma once

#include <string>
#include <vector>

namespace vindrel::testing {

struct program_result {
    // The exit status, or 128 plus the number of the signal that ended the program.
    int exit_status = -1;
    // The signal that ended the program, 0 when it exited.
    int signal = 0;
    std::string output;       // standard output
    std::string error_output; // standard error
};

struct run_options {
    std::string directory = ".";
    // When not 0, files the program writes cannot grow beyond this many bytes.
    unsigned long long file_size_limit = 0;
};

// Runs a program with these arguments (element 0 is the invocation name), with no
// standard input, and waits for it. A program that hangs is killed after two minutes.
program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const run_options& options = {});

// The console text without the blanks with which a progress line clears the rest of a
// longer one before it, so that a test can compare what the lines say.
std::string without_clearing_blanks(const std::string& text);

} // namespace vindrel::testing
