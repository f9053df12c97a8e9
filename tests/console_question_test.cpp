/*
 * Feeds typed answers to ask_yes_no through a temporary file in place of a keyboard and compares
 * each result with the one its table row expects.
 */
#include "console/yes_no_question.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vindrel {
namespace {

struct answer_case {
    const char* typed;
    bool yes;
};

class yes_no_answers : public ::testing::TestWithParam<answer_case> {};

// "No" is the default: only a clear yes replaces a file.
TEST_P(yes_no_answers, only_j_or_ja_means_yes)
{
    std::FILE* answers = std::tmpfile();
    ASSERT_NE(answers, nullptr);
    std::fputs(GetParam().typed, answers);
    // Writing left the position at the end of the file; without going back, the read would not
    // find the answer.
    std::rewind(answers);
    EXPECT_EQ(ask_yes_no("", answers), GetParam().yes) << '"' << GetParam().typed << '"';
    std::fclose(answers);
}

// A leading "j" is not enough, so "jein" counts as no, and so does "", where the input ends before
// any line.
INSTANTIATE_TEST_SUITE_P(table, yes_no_answers,
                         ::testing::Values(answer_case{"j\n", true}, answer_case{"J\n", true},
                                           answer_case{" ja \n", true}, answer_case{"Ja\r\n", true},
                                           answer_case{"\n", false}, answer_case{"", false},
                                           answer_case{"n\n", false}, answer_case{"nein\n", false},
                                           answer_case{"jein\n", false}, answer_case{"y\n", false}));

} // namespace
} // namespace vindrel
