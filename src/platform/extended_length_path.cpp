/*
 * Chooses the prefix from the first four characters at most, without asking the system; a path
 * that fits no case comes back unchanged.
 */
#include "platform/extended_length_path.h"

namespace vindrel::platform {

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

} // namespace

std::u16string extended_length_path(std::u16string_view full_path)
{
    const std::u16string path(full_path);
    // "C:x" lacks the separator and is relative to the drive's current folder, so it gets no
    // prefix.
    if (path.size() >= 3 && is_letter(path[0]) && path[1] == u':' && is_separator(path[2])) {
        return u"\\\\?\\" + path;
    }
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1])) {
        // "\\?\" and "\\.\" are in a form of their own already.
        if ((path[2] == u'?' || path[2] == u'.') && (path.size() == 3 || is_separator(path[3]))) {
            return path;
        }
        return u"\\\\?\\UNC\\" + path.substr(2);
    }
    return path;
}

} // namespace vindrel::platform
