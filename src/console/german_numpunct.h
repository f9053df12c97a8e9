#pragma once

#include <cstddef>
#include <locale>
#include <string>

namespace vindrel {

// German number punctuation: digits grouped in threes with ".", decimal comma.
class german_numpunct : public std::numpunct<char> {
public:
    german_numpunct() : std::numpunct<char>(std::size_t{0}) {}

protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // One group size of three, repeated for all higher groups.
    std::string do_grouping() const override { return "\3"; }
};

} // namespace vindrel
