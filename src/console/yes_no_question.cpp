#include "console/yes_no_question.h"

#include "platform/platform.h"

#include <cctype>
#include <string>

namespace vindrel {

bool ask_yes_no(const char* question, std::FILE* answers)
{
    // Until the answer's line end, an interruption has to end the line itself.
    platform::note_console_line_open(true);
    // Keys pressed before the question was there were meant for something else. Discarded
    // before it shows: an answer typed as soon as it is seen must not be lost.
    platform::discard_typed_ahead_input(answers);
    std::fputs(question, stdout);
    std::fflush(stdout);
    const std::optional<std::string> line = platform::read_answer(answers);
    if (!line) {
        platform::settle_interrupted_read();
        // What follows starts on a line of its own.
        platform::end_answer_line();
    }
    platform::note_console_line_open(false);
    std::string answer;
    for (const char c : line.value_or("")) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            answer += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return answer == "j" || answer == "ja";
}

} // namespace vindrel
