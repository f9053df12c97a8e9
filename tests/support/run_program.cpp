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

} // namespace vindrel::testing
