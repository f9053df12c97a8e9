// File and folder names beyond ASCII work like any other: the source opens, the default
// target is derived from the name's bytes, both names are printed exactly as given, and
// the checks that protect the source and an existing target see the same files. On
// Windows every one of these steps converts the name to UTF-16 on its own, so each is
// tried with names from several scripts, one of them outside the Basic Multilingual
// Plane (a surrogate pair in UTF-16).

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <tuple>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string same_file_error = "Fehler: Zieldatei und Quelldatei sind dieselbe Datei!\n";
const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};

struct unicode_name {
    const char* label;
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const unicode_name& n) { return out << n.label; }

// Where the name stands: as the source file's own name, or as the name of the folder
// that holds a source with an ordinary name.
enum class name_use { file, folder };

std::ostream& operator<<(std::ostream& out, name_use use)
{
    return out << (use == name_use::file ? "as_file_name" : "as_folder_name");
}

class unicode_names : public ::testing::TestWithParam<std::tuple<unicode_name, name_use>>,
                      protected vindrel_in_scratch_folder {
protected:
    unicode_names()
    {
        const std::string name = std::get<0>(GetParam()).name;
        if (std::get<1>(GetParam()) == name_use::file) {
            folder = scratch.folder();
            stem = name;
        } else {
            folder = scratch.folder() / name;
            fs::create_directory(folder);
            stem = name + "/film";
        }
        write_file(path(source()), original);
    }

    // The names as given to the program, relative to the scratch folder.
    std::string source() const { return stem + ".m2v"; }
    std::string default_target() const { return stem + ".CLEANED.m2v"; }
    // A second name in the source's folder, itself beyond ASCII.
    std::string other_name() const { return (fs::path(source()).parent_path() / "Verknüpfung – 日本.m2v").string(); }
    // What the folder of the source holds: these names, without their folder part.
    static std::vector<std::string> listing(std::vector<std::string> names)
    {
        for (std::string& name : names) {
            name = fs::path(name).filename().string();
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    std::string stem;
    const std::vector<std::uint8_t> original = stream_of_several_chunks();
};

TEST_P(unicode_names, clean_into_the_default_target_and_print_exactly)
{
    const program_result result = clean({source()});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: " + source() + "\nAusgabe in: " + default_target() +
                                          "\n\n"))
        << result.output;
    EXPECT_EQ(read_file(path(default_target())), clean_in_chunks(original, original.size()).target);
    EXPECT_EQ(read_file(path(source())), original);
    EXPECT_EQ(file_names(folder), listing({source(), default_target()}));
}

TEST_P(unicode_names, are_refused_as_their_own_target)
{
    fs::create_hard_link(path(source()), path(other_name()));
    for (const std::string& target : {source(), other_name()}) {
        SCOPED_TRACE(target);
        const program_result result = clean({source(), target});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.output.ends_with("\n" + same_file_error)) << result.output;
        EXPECT_EQ(read_file(path(source())), original);
    }
    EXPECT_EQ(file_names(folder), listing({source(), other_name()}));
}

TEST_P(unicode_names, lose_no_existing_target_and_leave_no_temporary_file_after_a_failed_write)
{
    write_file(path(default_target()), old_target);
    const program_result result = clean({source()}, 1000000);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(without_clearing_blanks(result.output).ends_with(" MB/s\n" + write_error)) << result.output;
    EXPECT_EQ(read_file(path(default_target())), old_target);
    EXPECT_EQ(file_names(folder), listing({source(), default_target()}));
}

INSTANTIATE_TEST_SUITE_P(
    table, unicode_names,
    ::testing::Combine(::testing::Values(unicode_name{"umlaut", "Übermorgen"},
                                         unicode_name{"en_dash", "Tatort – Teil 1"},
                                         unicode_name{"german_quotes", "„Der Fall“"},
                                         unicode_name{"japanese", "日本"},
                                         unicode_name{"polish", "Łódź"},
                                         unicode_name{"emoji", "Kino 🎬"}),
                       ::testing::Values(name_use::file, name_use::folder)),
    [](const auto& info) {
        const std::string label = std::get<0>(info.param).label;
        return label + "_" + ::testing::PrintToString(std::get<1>(info.param));
    });

} // namespace
} // namespace vindrel::testing
