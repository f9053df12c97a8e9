#pragma once

#include <string>

namespace vindrel::testing {

// The full path of a program on PATH, or "" when it is not installed.
std::string find_tool(const std::string& name);

} // namespace vindrel::testing
