#pragma once

#include "platform/platform.h"

#include <string>

namespace vindrel {

// Which of the job's files a failure concerns: the words for a cause differ.
enum class file_role { source, target };

// The line that follows an error message and says what the system gave as its cause,
// with the file's name: "Hinweis: film.m2v: ...". Empty for a cause the system did not
// name, for then there is nothing true to add.
std::string failure_hint(platform::failure_cause cause, file_role role, const char* file_name);

// The hint of `format`, whose %s stands for the file's name.
std::string named_hint(const char* format, const char* file_name);

// `message` followed by the line of `hint`, when there is one.
std::string with_hint(const char* message, const std::string& hint);

} // namespace vindrel
