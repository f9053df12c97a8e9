/*
 * Calls the two command-line functions directly, without starting the program:
 * default_target_name, which makes a target name from a source name, and parse_arguments, which
 * turns an argument list into a job_settings. The checks are tables whose rows run as separate
 * tests with one shared body. Whether a file exists is answered from the row itself through the
 * argument_context, so the cases where an existing file changes the meaning of an argument need no
 * real file.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vindrel {
namespace {

// A source name and the target name it must give. Both target suites share it, and the source also
// stands for the row in failure messages.
struct name_case {
    const char* source;
    const char* target;
};

std::ostream& operator<<(std::ostream& out, const name_case& c) { return out << c.source; }

// Empty, but needed as a class of its own: GoogleTest ties a table to a fixture, and the two kinds
// of source need different tables.
class default_target_names : public ::testing::TestWithParam<name_case> {};

TEST_P(default_target_names, are_derived_from_the_source_name)
{
    EXPECT_EQ(default_target_name(GetParam().source), GetParam().target);
}

// A lower-case .m2v at the very end is replaced; the other names get .CLEANED.m2v appended whole,
// so film.M2V becomes film.M2V.CLEANED.m2v. The rows m2v, abc and a are shorter than the
// four-character extension, which a comparison of the last four characters has to allow for. In
// dir.m2v/film the match lies in the folder name and must not count.
INSTANTIATE_TEST_SUITE_P(table, default_target_names,
                         ::testing::Values(name_case{"film.m2v", "film.CLEANED.m2v"},
                                           name_case{"dir/sub/film.m2v", "dir/sub/film.CLEANED.m2v"},
                                           name_case{".m2v", ".CLEANED.m2v"}, name_case{"a.m2v", "a.CLEANED.m2v"},
                                           name_case{"film.M2V", "film.M2V.CLEANED.m2v"},
                                           name_case{"film.mpg", "film.mpg.CLEANED.m2v"},
                                           name_case{"film.m2v.bak", "film.m2v.bak.CLEANED.m2v"},
                                           name_case{"film", "film.CLEANED.m2v"},
                                           name_case{"m2v", "m2v.CLEANED.m2v"}, name_case{"abc", "abc.CLEANED.m2v"},
                                           name_case{"a", "a.CLEANED.m2v"},
                                           name_case{"dir.m2v/film", "dir.m2v/film.CLEANED.m2v"}));

class transport_stream_target_names : public ::testing::TestWithParam<name_case> {};

TEST_P(transport_stream_target_names, keep_the_extension_as_written)
{
    EXPECT_EQ(default_target_name(GetParam().source, source_kind::transport_stream), GetParam().target);
}

// Unlike .m2v, these extensions are recognised in other cases too and kept as written:
// dir/Aufnahme.TS gives dir/Aufnahme.CLEANED.TS. Names without one get .CLEANED.ts appended, even
// aufnahme.m2v, because the kind of the source decides the new extension.
INSTANTIATE_TEST_SUITE_P(table, transport_stream_target_names,
                         ::testing::Values(name_case{"aufnahme.ts", "aufnahme.CLEANED.ts"},
                                           name_case{"dir/Aufnahme.TS", "dir/Aufnahme.CLEANED.TS"},
                                           name_case{"a.trp", "a.CLEANED.trp"}, name_case{"a.Tp", "a.CLEANED.Tp"},
                                           name_case{"aufnahme.m2v", "aufnahme.m2v.CLEANED.ts"},
                                           name_case{"aufnahme", "aufnahme.CLEANED.ts"},
                                           name_case{"dir.ts/aufnahme", "dir.ts/aufnahme.CLEANED.ts"},
                                           name_case{".ts", ".CLEANED.ts"}));

struct arguments_case {
    const char* name;
    std::vector<std::string> arguments; // after the invocation name
    // Filled by position in the rows: source, target, verbose, write_target, too_many_names,
    // show_help, show_version, unknown_option, file_names. The five flags in the middle are
    // neighbours of one type, so a changed order in job_settings would still compile and silently
    // shift their meaning.
    job_settings expected;
    // Files that exist, and whether slashes begin options.
    std::vector<std::string> existing_files{};
    // Rows that leave out these last two members describe a system where no file exists and a
    // slash begins a name.
    bool slash_options = false;
};

std::ostream& operator<<(std::ostream& out, const arguments_case& c) { return out << c.name; }

class argument_lists : public ::testing::TestWithParam<arguments_case> {};

TEST_P(argument_lists, give_the_job)
{
    // parse_arguments takes the first entry for the invocation name; without this entry the first
    // real argument would be lost.
    std::vector<std::string> argv{"vindrel"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const std::vector<std::string>& existing = GetParam().existing_files;
    // The lambda refers to the row's own list, which outlives the call, and matches the exact text
    // of the argument.
    const argument_context context{
        [&](const std::string& name) { return std::find(existing.begin(), existing.end(), name) != existing.end(); },
        GetParam().slash_options};
    const job_settings job = parse_arguments(argv, context);
    const job_settings& expected = GetParam().expected;
    // Compared member by member, so that a failure names the setting that differs.
    EXPECT_EQ(job.source_name, expected.source_name);
    EXPECT_EQ(job.target_name, expected.target_name);
    EXPECT_EQ(job.verbose, expected.verbose);
    EXPECT_EQ(job.write_target, expected.write_target);
    EXPECT_EQ(job.too_many_names, expected.too_many_names);
    EXPECT_EQ(job.show_help, expected.show_help);
    EXPECT_EQ(job.show_version, expected.show_version);
    EXPECT_EQ(job.unknown_option, expected.unknown_option);
    // This list keeps what source_name and target_name do not show: a third name, and the place of
    // an empty one.
    EXPECT_EQ(job.file_names, expected.file_names);
}

INSTANTIATE_TEST_SUITE_P(
    table, argument_lists,
    ::testing::Values(
        arguments_case{"source_only", {"film.m2v"}, {"film.m2v", "", false, true, false, false, false, "", {"film.m2v"}}},
        arguments_case{"options_around_names", {"-v", "film.m2v", "out.m2v", "-a"}, {"film.m2v", "out.m2v", true, false, false, false, false, "", {"film.m2v", "out.m2v"}}},
        arguments_case{"options_between_names", {"film.m2v", "-a", "out.m2v", "-v"}, {"film.m2v", "out.m2v", true, false, false, false, false, "", {"film.m2v", "out.m2v"}}},
        arguments_case{"repeated_options", {"-v", "-v", "-a", "-a", "x"}, {"x", "", true, false, false, false, false, "", {"x"}}},
        arguments_case{"third_name_is_too_many", {"a", "b", "c"}, {"a", "b", false, true, true, false, false, "", {"a", "b", "c"}}},
        arguments_case{"upper_case_v_is_an_unknown_option", {"film.ts", "-V"}, {"film.ts", "", false, true, false, false, false, "-V", {"film.ts"}}},
        arguments_case{"upper_case_a_is_an_unknown_option", {"-A"}, {"", "", false, true, false, false, false, "-A", {}}},
        arguments_case{"unknown_short_option", {"-x", "film.ts"}, {"film.ts", "", false, true, false, false, false, "-x", {"film.ts"}}},
        arguments_case{"combined_options_are_unknown", {"-va"}, {"", "", false, true, false, false, false, "-va", {}}},
        arguments_case{"short_option_that_names_a_file_is_a_name", {"film.ts", "-V"}, {"film.ts", "-V", false, true, false, false, false, "", {"film.ts", "-V"}}, {"-V"}},
        arguments_case{"dash_with_other_than_letters_is_a_name", {"-1", "-v2"}, {"-1", "-v2", false, true, false, false, false, "", {"-1", "-v2"}}},
        arguments_case{"h_asks_for_help", {"film.ts", "-h"}, {"film.ts", "", false, true, false, true, false, "", {"film.ts"}}},
        arguments_case{"slash_question_mark_asks_for_help_where_slashes_begin_options", {"/?"}, {"", "", false, true, false, true, false, "", {}}, {}, true},
        arguments_case{"slash_question_mark_is_a_name_elsewhere", {"/?"}, {"/?", "", false, true, false, false, false, "", {"/?"}}},
        arguments_case{"slash_and_letters_are_unknown_where_slashes_begin_options", {"film.ts", "/v", "/ab"}, {"film.ts", "", false, true, false, false, false, "/v", {"film.ts"}}, {}, true},
        arguments_case{"slash_and_a_longer_name_is_a_name", {"/abc"}, {"/abc", "", false, true, false, false, false, "", {"/abc"}}, {}, true},
        arguments_case{"slash_option_that_names_a_file_is_a_name", {"/x"}, {"/x", "", false, true, false, false, false, "", {"/x"}}, {"/x"}, true},
        arguments_case{"slash_and_letters_are_a_name_elsewhere", {"/x"}, {"/x", "", false, true, false, false, false, "", {"/x"}}},
        arguments_case{"dash_is_a_name", {"-"}, {"-", "", false, true, false, false, false, "", {"-"}}},
        arguments_case{"double_dash_is_a_name", {"--", "-v"}, {"--", "", true, true, false, false, false, "", {"--"}}},
        arguments_case{"only_options", {"-v", "-a"}, {"", "", true, false, false, false, false, "", {}}},
        arguments_case{"empty_first_name_leaves_source_unset", {"", "film.m2v"}, {"", "film.m2v", false, true, false, false, false, "", {"", "film.m2v"}}},
        arguments_case{"empty_second_name_leaves_target_unset", {"film.m2v", ""}, {"film.m2v", "", false, true, false, false, false, "", {"film.m2v", ""}}},
        arguments_case{"empty_name_counts_as_a_name", {"film.m2v", "", "out.m2v"}, {"film.m2v", "", false, true, true, false, false, "", {"film.m2v", "", "out.m2v"}}},
        arguments_case{"empty_first_name_counts_as_a_name", {"", "film.m2v", "out.m2v"}, {"", "film.m2v", false, true, true, false, false, "", {"", "film.m2v", "out.m2v"}}},
        arguments_case{"empty_third_name_is_too_many", {"film.m2v", "out.m2v", ""}, {"film.m2v", "out.m2v", false, true, true, false, false, "", {"film.m2v", "out.m2v", ""}}},
        arguments_case{"help_after_a_name", {"film.m2v", "--help"}, {"film.m2v", "", false, true, false, true, false, "", {"film.m2v"}}},
        arguments_case{"version", {"--version"}, {"", "", false, true, false, false, true, "", {}}},
        arguments_case{"long_option_is_not_a_name", {"film.m2v", "--verbose", "out.m2v"},
                       {"film.m2v", "out.m2v", false, true, false, false, false, "--verbose", {"film.m2v", "out.m2v"}}},
        arguments_case{"first_unknown_option_is_kept", {"---", "--quiet", "--help"},
                       {"", "", false, true, false, true, false, "---", {}}},
        arguments_case{"options_match_whole_arguments_only", {"--HELP", "--help=1"},
                       {"", "", false, true, false, false, false, "--HELP", {}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel
