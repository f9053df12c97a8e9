#pragma once

#include "support/run_program.h"
#include "support/terminal_session.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace vindrel::testing {

// The helper of the Windows build that starts a program in one of the consoles Windows
// gives programs, and stops it when it does not end in time (status 124).
inline std::string console_starter()
{
    const char* starter = std::getenv("VINDREL_START_IN_CONSOLE");
    return starter != nullptr ? starter : "";
}

// The same helper under the name explorer.exe: what it starts, it starts as Explorer
// does on a double click or on files dropped on a program.
inline std::string explorer_stand_in()
{
    const char* starter = std::getenv("VINDREL_EXPLORER_STAND_IN");
    return starter != nullptr ? starter : "";
}

enum class starter { other_program, explorer };

// Starts a Windows program under wine in a terminal of its own, whose console it gets
// to itself with the window shown, started by the console helper or by its stand-in for
// Explorer.
inline terminal_session start_in_wine_console(const std::vector<std::string>& windows_command,
                                              const std::string& directory,
                                              starter started_by = starter::other_program)
{
    std::vector<std::string> command{"wine", started_by == starter::explorer ? explorer_stand_in() : console_starter(),
                                     "shown-window", "100"};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    // UTF-8 arguments and names reach the program as written only in a UTF-8 locale.
    return terminal_session(command, directory, {"LC_ALL=C.UTF-8", "WINEDEBUG=-all"});
}

// Runs a Windows program under wine in a console that nobody sees: "no-window" or
// "hidden-window". Status 124 when it has not ended within `seconds`.
inline program_result run_in_unseen_console(const std::string& console, int seconds,
                                            const std::vector<std::string>& windows_command,
                                            const std::string& directory)
{
    std::vector<std::string> command{"env",          "LC_ALL=C.UTF-8", "WINEDEBUG=-all", "wine", console_starter(),
                                     console,        std::to_string(seconds)};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    return run_program("/usr/bin/env", command, {directory});
}

} // namespace vindrel::testing
