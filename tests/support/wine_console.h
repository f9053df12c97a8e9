#pragma once

#include "support/run_program.h"
#include "support/terminal_session.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace vindrel::testing {

// The helpers of the Windows build that start a program in one of the consoles Windows
// gives programs, and stop it when it does not end in time (status 124). The starter is
// a console program, as cmd, PowerShell and front-ends run from them are; a program with
// windows of its own, as file managers are; or the latter under the name of a script
// host.
enum class starter { console_program, file_manager, script_host };

inline std::string console_starter(starter started_by = starter::console_program)
{
    const char* variable = started_by == starter::console_program ? "VINDREL_START_IN_CONSOLE"
                           : started_by == starter::file_manager  ? "VINDREL_START_IN_CONSOLE_GUI"
                                                                  : "VINDREL_SCRIPT_HOST_STAND_IN";
    const char* path = std::getenv(variable);
    return path != nullptr ? path : "";
}

// Starts a Windows program under wine in a terminal of its own, whose console it gets
// to itself with the window shown, started by one of the starters.
inline terminal_session start_in_wine_console(const std::vector<std::string>& windows_command,
                                              const std::string& directory,
                                              starter started_by = starter::console_program)
{
    std::vector<std::string> command{"wine", console_starter(started_by), "shown-window", "100"};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    // UTF-8 arguments and names reach the program as written only in a UTF-8 locale.
    return terminal_session(command, directory, {"LC_ALL=C.UTF-8", "WINEDEBUG=-all"});
}

// Runs a Windows program under wine in a console that nobody sees: "no-window" or
// "hidden-window". Status 124 when it has not ended within `seconds`.
inline program_result run_in_unseen_console(const std::string& console, int seconds,
                                            const std::vector<std::string>& windows_command,
                                            const std::string& directory,
                                            starter started_by = starter::console_program)
{
    std::vector<std::string> command{"env",   "LC_ALL=C.UTF-8", "WINEDEBUG=-all", "wine", console_starter(started_by),
                                     console, std::to_string(seconds)};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    return run_program("/usr/bin/env", command, {directory});
}

} // namespace vindrel::testing
