#pragma once

#include <cstdio>

namespace vindrel {

// Asks `question` on the console and reads the answer from `answers`. Only "j" or "ja"
// (any letter case) is a yes; an empty line, anything else and the end of the input are
// a no, so that nothing is lost by a hasty Enter. Only an answer typed after the question
// counts: what was typed ahead on the console is thrown away.
bool ask_yes_no(const char* question, std::FILE* answers = stdin);

} // namespace vindrel
