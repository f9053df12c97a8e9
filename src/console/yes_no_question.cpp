#include "console/yes_no_question.h"

#include <cctype>
#include <string>

namespace vindrel {

bool ask_yes_no(const char* question, std::FILE* answers)
{
    std::fputs(question, stdout);
    std::fflush(stdout);
    std::string answer;
    for (int c = std::fgetc(answers); c != EOF && c != '\n'; c = std::fgetc(answers)) {
        if (!std::isspace(c)) {
            answer += static_cast<char>(std::tolower(c));
        }
    }
    return answer == "j" || answer == "ja";
}

} // namespace vindrel
