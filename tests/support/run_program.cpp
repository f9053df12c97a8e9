/*
 * Runs a child process to its end in a given folder, and strips padding blanks from captured
 * console text.
 */
#include "support/run_program.h"

#include "support/child_process.h"

namespace vindrel::testing {

program_result run_program(const std::string& path, const std::vector<std::string>& arguments,
                           const run_options& options)
{
    child_options child;
    child.directory = options.directory;
    child.file_size_limit = options.file_size_limit;
    return child_process(path, arguments, child).finish();
}

std::string without_clearing_blanks(const std::string& text)
{
    std::string kept;
    // Blanks are held back until the next character shows whether they are padding: "ab  \r"
    // becomes "ab\r", while "a b" and blanks at the end of the text stay.
    std::size_t blanks = 0;
    for (const char c : text) {
        if (c == ' ') {
            ++blanks;
            continue;
        }
        if (c != '\r' && c != '\n') {
            kept.append(blanks, ' ');
        }
        blanks = 0;
        kept.push_back(c);
    }
    kept.append(blanks, ' ');
    return kept;
}

} // namespace vindrel::testing
