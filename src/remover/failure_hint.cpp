/*
 * Turns the cause of a failed file operation into a German hint that names the file, and joins it
 * to a message. Cause and role choose a format, which named_hint fills in. An empty string means
 * no hint throughout, so with_hint takes failure_hint's result unchecked.
 */
#include "remover/failure_hint.h"

#include <cstdio>
#include <vector>

namespace vindrel {

namespace {

// The words for a cause; %s stands for the file's name.
const char* hint_format(platform::failure_cause cause, file_role role)
{
    using platform::failure_cause;
    const bool source = role == file_role::source;
    switch (cause) {
    case failure_cause::no_permission:
        return source ? "Hinweis: %s: Keine Leseberechtigung für die Datei."
                      : "Hinweis: %s: Keine Schreibberechtigung für die Datei oder ihren Ordner.";
    case failure_cause::not_found:
        // A target that does not exist yet is made; only its folder can be missing.
        return source ? "Hinweis: %s: Datei oder Ordner nicht gefunden."
                      : "Hinweis: %s: Der Ordner für die Zieldatei existiert nicht.";
    case failure_cause::is_directory:
        return "Hinweis: %s ist ein Ordner, keine Datei.";
    case failure_cause::no_space:
        return "Hinweis: %s: Kein Platz mehr auf dem Datenträger.";
    case failure_cause::read_only:
        return "Hinweis: %s: Der Datenträger ist schreibgeschützt (nur lesbar eingebunden).";
    case failure_cause::in_use:
        return "Hinweis: %s: Die Datei ist von einem anderen Programm geöffnet.";
    case failure_cause::unknown:
        break;
    }
    // Null makes failure_hint return an empty string instead of formatting.
    return nullptr;
}

} // namespace

std::string failure_hint(platform::failure_cause cause, file_role role, const char* file_name)
{
    const char* format = hint_format(cause, role);
    return format == nullptr ? std::string() : named_hint(format, file_name);
}

// The format must take exactly one argument, a %s; percent signs in the file name itself are
// printed unchanged.
std::string named_hint(const char* format, const char* file_name)
{
    // This call only measures, without the ending zero: "%s!" with "a.txt" gives 6, so the buffer
    // needs 7 and the string keeps 6.
    const int length = std::snprintf(nullptr, 0, format, file_name);
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), format, file_name);
    return std::string(text.data(), static_cast<std::size_t>(length));
}

std::string with_hint(const char* message, const std::string& hint)
{
    // Without a hint no line break is added.
    return hint.empty() ? std::string(message) : std::string(message) + "\n" + hint;
}

} // namespace vindrel
