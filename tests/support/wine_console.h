#pragma once

#include "support/terminal_session.h"

#include <string>
#include <vector>

namespace vindrel::testing {

// Starts a Windows program under wine in a terminal of its own. wine gives a program
// started there a console of its own whose window is that terminal, as Windows does
// for a program started by a double click.
inline terminal_session start_in_wine_console(const std::vector<std::string>& windows_command,
                                              const std::string& directory)
{
    std::vector<std::string> command{"wine"};
    command.insert(command.end(), windows_command.begin(), windows_command.end());
    // UTF-8 arguments and names reach the program as written only in a UTF-8 locale.
    return terminal_session(command, directory, {"LC_ALL=C.UTF-8", "WINEDEBUG=-all"});
}

} // namespace vindrel::testing
