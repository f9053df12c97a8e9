#pragma once

#include <string>
#include <vector>

namespace vindrel::testing {

struct program_result {
    int exit_status = -1;
    std::string output;       // standard output
    std::string error_output; // standard error
};

// Runs a program with these arguments (element 0 is the invocation name) in `directory`,
// with no standard input, and waits for it.
program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const std::string& directory = ".");

} // namespace vindrel::testing
