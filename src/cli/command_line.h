#pragma once

#include <string>
#include <vector>

namespace vindrel {

// What the arguments ask for.
struct job_settings {
    std::string source_name;
    // Empty when no target name was given.
    std::string target_name;
    bool verbose = false;
    bool write_target = true;
    // More file names than a source and a target: with a wildcard the last file would
    // be overwritten and those between left out.
    bool too_many_names = false;
    // Every file name, in order: in a console window of its own, files dropped on the
    // program, each of them a source.
    std::vector<std::string> file_names;
};

// Reads the arguments after the invocation name (element 0). "-v" and "-a" are options
// only as whole arguments; everything else is a file name: the first one names the
// source, the next the target.
job_settings parse_arguments(const std::vector<std::string>& arguments);

// The target name used when none is given: "film.m2v" becomes "film.CLEANED.m2v",
// any other name gets ".CLEANED.m2v" appended.
std::string default_target_name(const std::string& source_name);

// The usage text for a call without arguments.
void print_usage(const char* invocation_name);

} // namespace vindrel
