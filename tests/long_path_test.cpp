// A source and a target whose paths are longer than the 260 characters that Windows
// programs were once held to clean like any other, whether named relative to the
// working folder or in full.

#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

// The longest path a Windows program could open before long paths.
constexpr std::size_t windows_path_limit = 260;

enum class path_form { relative, absolute, drive_letter };

std::ostream& operator<<(std::ostream& out, path_form form)
{
    switch (form) {
    case path_form::relative:
        return out << "relative";
    case path_form::absolute:
        return out << "absolute";
    case path_form::drive_letter:
        return out << "drive_letter";
    }
    return out;
}

class long_path : public ::testing::TestWithParam<path_form> {
protected:
    long_path()
    {
        // Six folders of 50 characters: even the name relative to the scratch folder is
        // over 300 characters long.
        fs::path folder;
        for (char letter = 'a'; letter < 'g'; ++letter) {
            folder /= std::string(50, letter);
        }
        fs::create_directories(scratch.folder() / folder);
        source = (folder / "film.m2v").string();
        target = (folder / "film.CLEANED.m2v").string();
        write_file(scratch.path(source), stream.bytes);
    }

    // A name relative to the scratch folder in the form under test: as it is, from the
    // root, or as a Windows program names it, with wine's drive Z: for the root.
    std::string in_form(const std::string& relative) const
    {
        switch (GetParam()) {
        case path_form::relative:
            return relative;
        case path_form::absolute:
            return scratch.path(relative);
        case path_form::drive_letter: {
            std::string name = "Z:" + scratch.path(relative);
            std::replace(name.begin(), name.end(), '/', '\\');
            return name;
        }
        }
        return relative;
    }

    scratch_directory scratch;
    std::string source;
    std::string target;
    const stream_builder stream = stream_builder().picture().slice(0x01, 100).stuffing(500).picture().slice(0x01, 100);
};

TEST_P(long_path, cleans_into_the_default_target)
{
    if (GetParam() == path_form::drive_letter && !testing_windows_build()) {
        GTEST_SKIP() << "drive letters are Windows names";
    }
    ASSERT_GT(in_form(source).size(), windows_path_limit);

    const program_result result = run_vindrel({in_form(source)}, scratch.folder().string());
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(result.output.starts_with(banner + "Verarbeite: " + in_form(source) + "\nAusgabe in: " +
                                          in_form(target) + "\n\n"))
        << result.output;
    EXPECT_EQ(read_file(scratch.path(target)), clean_in_chunks(stream.bytes, stream.bytes.size()).target);
    EXPECT_EQ(file_names(fs::path(scratch.path(source)).parent_path()),
              (std::vector<std::string>{"film.CLEANED.m2v", "film.m2v"}));
}

INSTANTIATE_TEST_SUITE_P(forms, long_path,
                         ::testing::Values(path_form::relative, path_form::absolute, path_form::drive_letter),
                         [](const auto& info) { return ::testing::PrintToString(info.param); });

} // namespace
} // namespace vindrel::testing
