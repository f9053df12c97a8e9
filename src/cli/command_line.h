#pragma once

#include <functional>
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
    // "--help" (or "-h") and "--version" ask for the usage text or the banner line
    // instead of a run.
    bool show_help = false;
    bool show_version = false;
    // The first other argument that looks like an option: a misspelt or foreign option
    // must not become a file name that is written to.
    std::string unknown_option{};
    // Every file name, in order: in a console window of its own, files dropped on the
    // program, each of them a source.
    std::vector<std::string> file_names;
};

// What the arguments are read against.
struct argument_context {
    // Whether a file of this name exists; none does when not given.
    std::function<bool(const std::string&)> file_exists{};
    // Whether "/x", "/xy" and "/?" are options too, as on Windows.
    bool slash_options = false;
};

// Reads the arguments after the invocation name (element 0). "-v" and "-a" are options
// only as whole arguments, and so are "-h", "--help" and "--version" (and "/?" where
// slashes begin options). Any other argument longer than "--" that begins with "--" is
// an unknown option, and so is one that looks like a short option: "-" and letters, or
// where slashes begin options "/" and one or two letters, unless a file of that name
// exists. Everything else, "-" and "--" included, is a file name: the first one names
// the source, the next the target.
job_settings parse_arguments(const std::vector<std::string>& arguments, const argument_context& context = {});

// What a source holds, as far as its default target name depends on it.
enum class source_kind { elementary_stream, transport_stream };

// Whether the name ends in an extension of transport streams: ".ts", ".trp" or ".tp",
// in any case.
bool has_transport_stream_extension(const std::string& name);

// The target name used when none is given. For an elementary stream "film.m2v" becomes
// "film.CLEANED.m2v", any other name gets ".CLEANED.m2v" appended; for a transport
// stream "film.ts" becomes "film.CLEANED.ts" (".TS", ".trp" and ".tp" alike, as
// written), any other name gets ".CLEANED.ts" appended.
std::string default_target_name(const std::string& source_name, source_kind kind = source_kind::elementary_stream);

// The usage text, for a call without arguments and for "--help".
void print_usage(const char* invocation_name);

} // namespace vindrel
