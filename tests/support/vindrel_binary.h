#pragma once

#include "support/child_process.h"
#include "support/run_program.h"

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace vindrel::testing {

inline const std::string banner = "vindrel v" VINDREL_VERSION " - (c) 2026 die vindrel-Entwickler\n\n";

// The program under test: the one built beside the tests, unless VINDREL_PROGRAM names
// another, such as a script that runs the Windows build under wine.
inline std::string vindrel_program()
{
    const char* other = std::getenv("VINDREL_PROGRAM");
    return other != nullptr && *other != '\0' ? other : VINDREL_BINARY;
}

// Whether the program under test is the Windows build, run under wine.
inline bool testing_windows_build()
{
    const char* platform = std::getenv("VINDREL_PROGRAM_PLATFORM");
    return platform != nullptr && std::string(platform) == "windows";
}

// The .exe of the Windows build, for tests that start it under wine themselves.
inline std::string windows_executable()
{
    const char* exe = std::getenv("VINDREL_EXE");
    return exe != nullptr ? exe : "";
}

// Runs vindrel with these arguments in `directory`.
inline program_result run_vindrel(const std::vector<std::string>& arguments, const std::string& directory = ".",
                                  unsigned long long file_size_limit = 0)
{
    std::vector<std::string> argv{vindrel_program()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(vindrel_program(), argv, {directory, file_size_limit});
}

// Starts vindrel with these arguments beside the test.
inline child_process start_vindrel(const std::vector<std::string>& arguments, const child_options& options = {})
{
    std::vector<std::string> argv{vindrel_program()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return child_process(vindrel_program(), argv, options);
}

// The output from the summary line on, after the progress lines.
inline std::string report_part(const std::string& output)
{
    const auto start = output.find("\nDateigroesse: ");
    return start == std::string::npos ? std::string() : output.substr(start + 1);
}

// The report with the duration of the run, the one figure that differs from run to run,
// masked: runs over the same bytes give the same text.
inline std::string report_without_duration(const std::string& output)
{
    return std::regex_replace(report_part(output), std::regex("Dauer: [0-9.]+,[0-9] s"), "Dauer: masked");
}

} // namespace vindrel::testing
