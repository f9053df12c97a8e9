/*
 * Sorts the arguments into a job_settings in a single pass and derives a default target name from
 * a source name. Parsing prints nothing and reports no failure itself: an unknown option or a
 * surplus name is only recorded in the result, for the caller to act on. Each argument is compared
 * with the exact options first, then with the shape of an option, and what is left becomes a file
 * name.
 */
#include "cli/command_line.h"

#include <cstdio>
#include <string_view>

namespace vindrel {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "-V", "-h", "-va": what someone who meant an option types, and no file is called so
// but by mistake (`vindrel Krimi.ts -V` would write the stream to a file "-V").
bool looks_like_short_option(const std::string& argument, bool slash_options)
{
    // A lone "-" must stop here: the loop below would find no character to object to and call it
    // an option.
    if (argument.size() < 2) {
        return false;
    }
    if (argument[0] == '-') {
        for (std::size_t i = 1; i < argument.size(); ++i) {
            if (!is_letter(argument[i])) {
                return false;
            }
        }
        return true;
    }
    // At most two letters, so "/ab" counts as an option while "/tmp" stays a path.
    return slash_options && argument[0] == '/' &&
           (argument == "/?" || (argument.size() == 2 && is_letter(argument[1])) ||
            (argument.size() == 3 && is_letter(argument[1]) && is_letter(argument[2])));
}

} // namespace

job_settings parse_arguments(const std::vector<std::string>& arguments, const argument_context& context)
{
    job_settings job;
    // Empty names count too: an unset variable in a script must not move the
    // names after it into the places of source and target. An empty first name
    // leaves the source unnamed.
    int names = 0;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-v") {
            job.verbose = true;
        } else if (argument == "-a") {
            job.write_target = false;
        } else if (argument == "--help" || argument == "-h" || (context.slash_options && argument == "/?")) {
            job.show_help = true;
        } else if (argument == "--version") {
            // The file check rescues only short forms: "--x" is refused even if such a file
            // exists. An empty file_exists must not be called, as std::function would throw.
            job.show_version = true;
        } else if ((argument.starts_with("--") && argument.size() > 2) ||
                   (looks_like_short_option(argument, context.slash_options) &&
                    !(context.file_exists && context.file_exists(argument)))) {
            // The first one is kept, and the loop goes on, so a later "--help" is still noted.
            if (job.unknown_option.empty()) {
                job.unknown_option = argument;
            }
        } else {
            job.file_names.push_back(argument);
            // A third name leaves source and target as they are, but is still in file_names.
            if (++names > 2) {
                job.too_many_names = true;
            } else if (names == 1) {
                job.source_name = argument;
            } else {
                job.target_name = argument;
            }
        }
    }
    return job;
}

namespace {

// The extension of a transport stream's name, "" when it has none of theirs.
std::string_view transport_stream_extension(std::string_view name)
{
    // A dot in a folder name does no harm: "a.ts/film" yields ".ts/film", which matches none of
    // the three.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    std::string lower(name.substr(dot));
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    // The result points into the caller's name, not into the lowered copy, so it keeps its letter
    // case and must not outlive that name.
    return lower == ".ts" || lower == ".trp" || lower == ".tp" ? name.substr(dot) : std::string_view{};
}

} // namespace

bool has_transport_stream_extension(const std::string& name)
{
    return !transport_stream_extension(name).empty();
}

std::string default_target_name(const std::string& source_name, source_kind kind)
{
    if (kind == source_kind::transport_stream) {
        const std::string_view extension = transport_stream_extension(source_name);
        std::string target = source_name;
        if (extension.empty()) {
            return target + ".CLEANED.ts";
        }
        // "film.TS" has 7 characters, 3 of them extension: inserting at 4 gives "film.CLEANED.TS".
        return target.insert(target.size() - extension.size(), ".CLEANED");
    }
    constexpr std::string_view extension = ".m2v";
    std::string target = source_name;
    // Case matters here, unlike above: "film.M2V" becomes "film.M2V.CLEANED.m2v".
    if (target.ends_with(extension)) {
        target.insert(target.size() - extension.size(), ".CLEANED");
    } else {
        target += ".CLEANED.m2v";
    }
    return target;
}

void print_usage(const char* invocation_name)
{
    std::puts("Entfernt 'zero byte stuffing'-Bereiche aus MPEG-2-Video: aus .m2v-Dateien und");
    std::puts("aus dem Video von Aufnahmen im Transportstrom (.ts).");
    std::puts("");
    std::printf("Syntax: %s [PARAMETER] QUELLDATEI [ZIELDATEI]\n", invocation_name);
    std::puts("");
    std::puts("  QUELLDATEI = Quelldateiname");
    std::puts("  ZIELDATEI  = Zieldateiname (Vorgabe: QUELLDATEI mit Endung '.CLEANED.m2v',");
    std::puts("               bei einem Transportstrom '.CLEANED.ts')");
    std::puts("  -v         = Ausgabe von Statistiken am Ende");
    std::puts("  -a         = nur Analyse (keine Zieldatei schreiben)");
}

} // namespace vindrel
