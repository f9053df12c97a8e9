#pragma once

#include "support/run_program.h"
#include "support/vindrel_binary.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vindrel::testing {

// Runs a command line in cmd under wine, in `directory`, with no console: standard
// output and error are pipes the test reads. cmd ends with the status of the line's
// last program.
inline program_result run_in_wine_cmd(const std::string& command_line, const std::string& directory)
{
    // UTF-8 arguments and names reach the programs as written only in a UTF-8 locale.
    return run_program("/usr/bin/env", {"env", "LC_ALL=C.UTF-8", "WINEDEBUG=-all", "wine", "cmd", "/c", command_line},
                       {directory});
}

// The helper of the Windows build that runs a program with real pipes for its standard
// input and output; empty when there is none.
inline std::string pipe_runner()
{
    const char* runner = std::getenv("VINDREL_PIPE_THROUGH_EXE");
    return runner != nullptr ? runner : "";
}

// Runs a Windows program under wine in `directory` with pipes for its standard input and
// output, as a pipeline in cmd or PowerShell gives it: the file `input` flows into the
// one, the other flows into the file `output`; the program's standard error is the
// result's error output.
inline program_result run_between_pipes(const std::string& input, const std::string& output,
                                        const std::vector<std::string>& windows_command,
                                        const std::string& directory)
{
    std::vector<std::string> command{"env",         "LC_ALL=C.UTF-8", "WINEDEBUG=-all", "wine",
                                     pipe_runner(), input,            output};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    return run_program("/usr/bin/env", command, {directory});
}

// Puts the Windows build into `directory` as vindrel.exe, for command lines that name it.
inline void copy_windows_executable(const std::filesystem::path& directory)
{
    std::filesystem::copy_file(windows_executable(), directory / "vindrel.exe");
}

} // namespace vindrel::testing
