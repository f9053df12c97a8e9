/*
 * Runs the built program with chosen argument lists and checks what a user would see: the exit
 * status, the text printed and the files left in a scratch folder. Where an input must be
 * acceptable, it is a tiny file that begins with the sequence header code 00 00 01 B3, so that a
 * run which ought not to happen would leave traces. Names are given relative to the scratch
 * folder, in which the program is started.
 */
#include "support/scratch_directory.h"
#include "support/vindrel_binary.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace vindrel::testing {
namespace {

TEST(command_line, without_arguments_prints_usage_with_the_invocation_name)
{
    // The list given to run_program begins with the invocation name itself, so this is a call with
    // no arguments at all. The usage line has to repeat that name unshortened, folder and
    // backslashes included.
    const program_result result = run_program(vindrel_program(), {"C:\\Tools\\vindrel.exe"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner + "Entfernt 'zero byte stuffing'-Bereiche aus MPEG-2-Video: aus .m2v-Dateien und\n"
                                      "aus dem Video von Aufnahmen im Transportstrom (.ts).\n"
                                      "\n"
                                      "Syntax: C:\\Tools\\vindrel.exe [PARAMETER] QUELLDATEI [ZIELDATEI]\n"
                                      "\n"
                                      "  QUELLDATEI = Quelldateiname\n"
                                      "  ZIELDATEI  = Zieldateiname (Vorgabe: QUELLDATEI mit Endung '.CLEANED.m2v',\n"
                                      "               bei einem Transportstrom '.CLEANED.ts')\n"
                                      "  -v         = Ausgabe von Statistiken am Ende\n"
                                      "  -a         = nur Analyse (keine Zieldatei schreiben)\n");
    EXPECT_EQ(result.error_output, "");
}

// The invocation name in the usage line differs between builds; "vindrel" stands for it.
const std::string usage = "Entfernt 'zero byte stuffing'-Bereiche aus MPEG-2-Video: aus .m2v-Dateien und\n"
                          "aus dem Video von Aufnahmen im Transportstrom (.ts).\n"
                          "\n"
                          "Syntax: vindrel [PARAMETER] QUELLDATEI [ZIELDATEI]\n"
                          "\n"
                          "  QUELLDATEI = Quelldateiname\n"
                          "  ZIELDATEI  = Zieldateiname (Vorgabe: QUELLDATEI mit Endung '.CLEANED.m2v',\n"
                          "               bei einem Transportstrom '.CLEANED.ts')\n"
                          "  -v         = Ausgabe von Statistiken am Ende\n"
                          "  -a         = nur Analyse (keine Zieldatei schreiben)\n";

// The line after an unknown option's error.
std::string known_options_hint(const std::string& option)
{
    // The option is put behind ./, so -V gives ./-V, a spelling that no longer begins with a dash
    // and so cannot be taken for an option.
    return "Hinweis: Bekannt sind -v, -a, -h, --help und --version; eine Datei, deren Name mit - beginnt, als ./" +
           option + " angeben.\n";
}

// One command line and its outcome. The name becomes the last part of the test's name, so it must
// be unique in the table and hold just letters, digits and underscores.
struct long_option_case {
    const char* name;
    std::vector<std::string> arguments;
    int exit_status;
    std::string output;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const long_option_case& c) { return out << c.name; }

class long_options : public ::testing::TestWithParam<long_option_case>, protected vindrel_in_scratch_folder {};

// Whatever the long options ask for, no file is opened: a misspelt option must not
// become the name of a target that is written.
TEST_P(long_options, answer_without_opening_a_file)
{
    // A source that could be processed has to exist, or a run that ignored the option would fail
    // for want of a file and leave nothing to notice.
    write_file(path("film.m2v"), {0x00, 0x00, 0x01, 0xB3});
    const program_result result = clean(GetParam().arguments);
    EXPECT_EQ(result.exit_status, GetParam().exit_status);
    // The dot does not match a line end, so the pattern stays within the Syntax line. Output
    // without such a line, as for --version, passes through unchanged.
    EXPECT_EQ(std::regex_replace(result.output, std::regex("Syntax: .* \\[PARAMETER\\]"), "Syntax: vindrel [PARAMETER]"),
              GetParam().output);
    EXPECT_EQ(result.error_output, "");
    // A target written under the name out.m2v, --verbose or -V would show up here as a second
    // entry.
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"film.m2v"});
}

// An unknown option outranks help: --help --quiet film.m2v ends with status 1 and no usage text,
// while film.m2v --help out.m2v ends with 0 and ignores both names. The version line stands alone,
// without the banner. VINDREL_VERSION has to be a string literal, since it is joined to its
// neighbours at compile time.
INSTANTIATE_TEST_SUITE_P(
    table, long_options,
    ::testing::Values(
        long_option_case{"help", {"--help"}, 0, banner + usage},
        long_option_case{"help_among_names", {"film.m2v", "--help", "out.m2v"}, 0, banner + usage},
        long_option_case{"short_help", {"film.m2v", "-h"}, 0, banner + usage},
        long_option_case{"version", {"--version"}, 0,
                         "vindrel v" VINDREL_VERSION " - (c) 2026 die vindrel-Entwickler\n"},
        long_option_case{"unknown_after_the_source", {"film.m2v", "--verbose"}, 1,
                         banner + "Fehler: Unbekannter Parameter: --verbose\n" + known_options_hint("--verbose")},
        long_option_case{"unknown_beside_help", {"--help", "--quiet", "film.m2v"}, 1,
                         banner + "Fehler: Unbekannter Parameter: --quiet\n" + known_options_hint("--quiet")},
        // `vindrel Krimi.ts -V` must not write the stream to a file "-V".
        long_option_case{"short_option_in_the_target_place", {"film.m2v", "-V"}, 1,
                         banner + "Fehler: Unbekannter Parameter: -V\n" + known_options_hint("-V")},
        long_option_case{"combined_short_options", {"-va", "film.m2v"}, 1,
                         banner + "Fehler: Unbekannter Parameter: -va\n" + known_options_hint("-va")}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose name looks like an option is still reached by that name.
TEST(command_line, short_option_that_names_an_existing_file_is_that_file)
{
    scratch_directory scratch;
    write_file(scratch.path("-V"), {0x00, 0x00, 0x01, 0xB3});
    const program_result result = run_vindrel({"-a", "-V"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: -V\n")) << result.output;
}

// "/?" asks for help where programs take options with a slash, and names a file elsewhere.
TEST(command_line, slash_question_mark_is_help_only_on_windows)
{
    scratch_directory scratch;
    const program_result result = run_vindrel({"/?"}, scratch.folder().string());
    if (testing_windows_build()) {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.output, run_vindrel({"--help"}, scratch.folder().string()).output);
    } else {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: /?\n")) << result.output;
    }
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{});
}

TEST(command_line, only_options_means_the_source_name_is_missing)
{
    // The last list holds one empty argument. That differs from an empty list, which prints the
    // usage: an argument was given, but it names no source.
    for (const auto& arguments : {std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-a"},
                                  std::vector<std::string>{""}}) {
        const program_result result = run_vindrel(arguments);
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner + "Fehler: Quelldateiname fehlt!\n");
    }
}

// What `vindrel "$IN" "$OUT"` gives with IN unset: the target named must not become
// the source, to be cleaned into a file of another name.
TEST(command_line, empty_source_name_is_a_missing_source_and_touches_nothing)
{
    scratch_directory scratch;
    const std::vector<std::uint8_t> stream{0x00, 0x00, 0x01, 0xB3};
    // The file starts like real video, so if it moved up into the source's place the run could
    // succeed and leave out.CLEANED.m2v beside it.
    write_file(scratch.path("out.m2v"), stream);
    const program_result result = run_vindrel({"", "out.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner + "Fehler: Quelldateiname fehlt!\n");
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"out.m2v"});
    // Unchanged bytes rule out that the file was opened as the target and emptied before the
    // error.
    EXPECT_EQ(read_file(scratch.path("out.m2v")), stream);
}

TEST(command_line, derives_the_target_name_when_none_is_given)
{
    scratch_directory scratch;
    write_file(scratch.path("film"), {0x00, 0x00, 0x01, 0xB3});
    const program_result result = run_vindrel({"film"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: film\nAusgabe in: film.CLEANED.m2v\n\n"));
    EXPECT_TRUE(std::filesystem::exists(scratch.path("film.CLEANED.m2v")));
}

// A recording that cannot be looked into is announced with a recording's target all the
// same: the name is all there is to go by.
TEST(command_line, names_a_recording_s_target_for_a_recording_that_cannot_be_read)
{
    scratch_directory scratch;
    // Just the empty file is created; fehlt.ts stays missing, so the loop covers a source that
    // cannot be opened and one that has no bytes to recognise.
    write_file(scratch.path("leer.ts"), {});
    for (const char* name : {"fehlt.ts", "leer.ts"}) {
        SCOPED_TRACE(name);
        const std::string stem = std::string(name).substr(0, std::string(name).find('.'));
        const program_result result = run_vindrel({name}, scratch.folder().string());
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: " + name + "\nAusgabe in: " + stem +
                                              ".CLEANED.ts\n\n"))
            << result.output;
    }
}

TEST(command_line, analysis_only_names_and_writes_no_target)
{
    scratch_directory scratch;
    write_file(scratch.path("film.m2v"), {0x00, 0x00, 0x01, 0xB3});
    const program_result result = run_vindrel({"-a", "film.m2v", "out.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0);
    // The progress text follows the source line directly, which leaves no room for an "Ausgabe in"
    // line. The carriage return lets a later progress value overwrite an earlier one.
    EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: film.m2v\n\n\rFortschritt: 100%"));
    // The four bytes of the start code hold no stuffing, so both sizes are 4. The duration after
    // them is left open.
    EXPECT_NE(result.output.find("\nDateigroesse: 4 Bytes => 4 Bytes / Dauer: "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(scratch.path("out.m2v")));
    EXPECT_FALSE(std::filesystem::exists(scratch.path("film.CLEANED.m2v")));
}

// What "vindrel *.m2v" expands to: the last file must not be overwritten with the first.
TEST(command_line, more_than_two_file_names_is_an_error_and_touches_nothing)
{
    scratch_directory scratch;
    for (const char* name : {"a.m2v", "b.m2v", "c.m2v"}) {
        // The fifth byte is the first letter of the name, so the files differ: c.m2v ends in 'c',
        // and a copy of a.m2v over it would end in 'a'.
        write_file(scratch.path(name), {0x00, 0x00, 0x01, 0xB3, static_cast<std::uint8_t>(name[0])});
    }
    const program_result result = run_vindrel({"a.m2v", "b.m2v", "c.m2v"}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output,
              banner + "Fehler: Zu viele Dateinamen! Erlaubt sind eine Quelldatei und eine Zieldatei.\n");
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"a.m2v", "b.m2v", "c.m2v"}));
    EXPECT_EQ(read_file(scratch.path("c.m2v")), (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB3, 'c'}));
}

} // namespace
} // namespace vindrel::testing
