#include "remover/temporary_name.h"

#include <gtest/gtest.h>

#include <regex>

namespace vindrel {
namespace {

TEST(temporary_name, stands_beside_the_target_and_differs_from_run_to_run)
{
    const std::string first = temporary_name_for("dir/film.CLEANED.m2v");
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(dir/film\.CLEANED\.m2v\.vindrel-[A-Za-z0-9]{6}\.tmp)"))) << first;
    EXPECT_NE(temporary_name_for("dir/film.CLEANED.m2v"), first);
}

// Names may be 255 bytes long; the temporary file of a target with such a name must
// still fit, and its shortened name must not end in half a character.
TEST(temporary_name, of_a_long_target_name_is_shortened_between_characters)
{
    const std::string umlaut = "\xC3\x9C";
    struct {
        std::string target_name;
        std::string kept;
    } cases[] = {
        {std::string(236, 'a') + ".m2v", std::string(236, 'a')},
        {std::string(234, 'a') + umlaut + ".m2v", std::string(234, 'a') + umlaut},
        {std::string(235, 'a') + umlaut + ".m2v", std::string(235, 'a')},
    };
    for (const auto& c : cases) {
        const std::string name = temporary_name_for("dir/" + c.target_name);
        EXPECT_TRUE(std::regex_match(name, std::regex("dir/" + c.kept + R"(\.vindrel-[A-Za-z0-9]{6}\.tmp)"))) << name;
    }
}

} // namespace
} // namespace vindrel
