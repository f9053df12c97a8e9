#include "console/yes_no_question.h"

#include "platform/platform.h"

#include <cctype>
#include <string>

namespace vindrel {

bool ask_yes_no(const char* question, std::FILE* answers)
{
    // Until the answer's line end, an interruption has to end the line itself.
    platform::note_console_line_open(true);
    std::fputs(question, stdout);
    std::fflush(stdout);
    std::string answer;
    int c = std::fgetc(answers);
    for (; c != EOF && c != '\n'; c = std::fgetc(answers)) {
        if (!std::isspace(c)) {
            answer += static_cast<char>(std::tolower(c));
        }
    }
    if (c == EOF) {
        platform::settle_interrupted_read();
    }
    platform::note_console_line_open(false);
    return answer == "j" || answer == "ja";
}

} // namespace vindrel
