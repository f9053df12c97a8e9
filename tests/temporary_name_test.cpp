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

} // namespace
} // namespace vindrel
