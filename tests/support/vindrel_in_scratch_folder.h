#pragma once

#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"

#include <string>
#include <vector>

namespace vindrel::testing {

// What a test that runs vindrel in a scratch folder of its own needs again and again.
// Fixtures take it beside their GoogleTest base.
class vindrel_in_scratch_folder {
protected:
    std::string path(const std::string& name) const { return scratch.path(name); }
    // Runs vindrel in the folder and waits for it.
    program_result clean(const std::vector<std::string>& arguments, unsigned long long file_size_limit = 0) const
    {
        return run_vindrel(arguments, scratch.folder().string(), file_size_limit);
    }
    // How to start vindrel in the folder; the test sets up the rest.
    child_options in_folder() const
    {
        child_options options;
        options.directory = scratch.folder().string();
        return options;
    }

    scratch_directory scratch;
};

} // namespace vindrel::testing
