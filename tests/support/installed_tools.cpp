/*
 * Searches the PATH folders in order and returns the first entry that access reports as
 * executable.
 */
#include "support/installed_tools.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace vindrel::testing {

std::string find_tool(const std::string& name)
{
    // An unset PATH reads as empty text, so the loop never runs.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(path, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return "";
}

} // namespace vindrel::testing
