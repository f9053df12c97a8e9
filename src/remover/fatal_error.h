#pragma once

#include <stdexcept>

namespace vindrel {

// A failure that ends the job. Its text is the complete German message for the user;
// the program prints it and exits with status 1.
class fatal_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vindrel
