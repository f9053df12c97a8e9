#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vindrel::testing {

// A row of a table of cases that names itself: GoogleTest prints it by its name, and
// case_name makes the name the test's. A table in an unnamed namespace brings the
// printer in with `using vindrel::testing::operator<<;`, where GoogleTest finds it.
template <class Case>
concept named_case = requires(const Case& c) { std::string(c.name); };

template <named_case Case>
std::ostream& operator<<(std::ostream& out, const Case& c)
{
    return out << c.name;
}

inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

} // namespace vindrel::testing
