#pragma once

#include "support/run_program.h"
#include "support/vindrel_binary.h"

#include <filesystem>
#include <string>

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

// Puts the Windows build into `directory` as vindrel.exe, for command lines that name it.
inline void copy_windows_executable(const std::filesystem::path& directory)
{
    std::filesystem::copy_file(windows_executable(), directory / "vindrel.exe");
}

} // namespace vindrel::testing
