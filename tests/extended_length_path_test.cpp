#include "platform/extended_length_path.h"

#include <gtest/gtest.h>

namespace vindrel::platform {
namespace {

TEST(extended_length_path, takes_every_full_path_past_the_old_length_limit)
{
    struct {
        std::u16string full_path;
        std::u16string extended;
    } cases[] = {
        {u"C:\\Filme\\film.m2v", u"\\\\?\\C:\\Filme\\film.m2v"},
        {u"z:\\", u"\\\\?\\z:\\"},
        {u"\\\\server\\share\\film.m2v", u"\\\\?\\UNC\\server\\share\\film.m2v"},
        // Already in a form that the system takes as it is.
        {u"\\\\?\\C:\\film.m2v", u"\\\\?\\C:\\film.m2v"},
        {u"\\\\?\\UNC\\server\\share\\film.m2v", u"\\\\?\\UNC\\server\\share\\film.m2v"},
        {u"\\\\.\\NUL", u"\\\\.\\NUL"},
        // A server whose name begins with a dot or a question mark is still a server.
        {u"\\\\.server\\share\\x", u"\\\\?\\UNC\\.server\\share\\x"},
        // No full path: nothing to extend.
        {u"film.m2v", u"film.m2v"},
        {u"C:film.m2v", u"C:film.m2v"},
        {u"\\film.m2v", u"\\film.m2v"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(extended_length_path(c.full_path) == c.extended)
            << std::string(c.full_path.begin(), c.full_path.end());
    }
}

} // namespace
} // namespace vindrel::platform
