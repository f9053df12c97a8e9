#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string same_file_error = "Fehler: Zieldatei und Quelldatei sind dieselbe Datei!\n";
const std::string target_open_error = "Fehler: Fehler beim \xC3\x96"
                                      "ffnen der Zieldatei!\n";
const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";
const std::string read_error = "Fehler: Fehler beim Lesen der Quelldatei!\n";
const std::string not_a_file_error = "Fehler: Quelldatei ist keine regul\xC3\xA4re Datei!\n";

class failure_safety : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    failure_safety() { write_file(path("in.m2v"), source); }

    // The run failed with `message` on a line of its own, and the source is as it was.
    void expect_failure(const program_result& result, const std::string& message)
    {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(result.output.ends_with("\n" + message)) << result.output;
        EXPECT_EQ(result.output.find("Dateigroesse"), std::string::npos);
        EXPECT_EQ(read_file(path("in.m2v")), source);
    }

    const std::vector<std::uint8_t> source = stream_of_several_chunks();
};

TEST_F(failure_safety, target_that_is_the_source_is_refused)
{
    fs::create_hard_link(path("in.m2v"), path("hard.m2v"));
    fs::create_symlink("in.m2v", path("soft.m2v"));
    for (const char* target : {"in.m2v", "./in.m2v", "hard.m2v", "soft.m2v"}) {
        SCOPED_TRACE(target);
        expect_failure(clean({"in.m2v", target}), same_file_error);
    }
}

TEST_F(failure_safety, target_that_cannot_be_opened_is_an_error)
{
    fs::create_directory(path("folder"));
    // Each with the line that tells the cause, where there is one to tell.
    std::vector<std::pair<std::string, std::string>> targets{
        {"missing/out.m2v", "Hinweis: missing/out.m2v: Der Ordner f\xC3\xBCr die Zieldatei existiert nicht.\n"},
        {"folder", "Hinweis: folder ist ein Ordner, keine Datei.\n"}};
    if (!testing_windows_build()) {
        // Links that go round in a circle lead to no file; the link must stay.
        fs::create_symlink("loop_b", path("loop_a"));
        fs::create_symlink("loop_a", path("loop_b"));
        targets.emplace_back("loop_a", "");
    }
    for (const auto& [target, hint] : targets) {
        SCOPED_TRACE(target);
        expect_failure(clean({"in.m2v", target}), target_open_error + hint);
    }
    EXPECT_TRUE(testing_windows_build() || fs::is_symlink(path("loop_a")));
}

// Protecting a finished recording with "chmod a-w" protects it from being replaced too.
TEST_F(failure_safety, write_protected_target_is_kept)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write to every file";
    }
    const std::vector<std::uint8_t> finished{'d', 'o', 'n', 'e'};
    write_file(path("out.m2v"), finished);
    fs::permissions(path("out.m2v"), fs::perms::owner_read);
    expect_failure(clean({"in.m2v", "out.m2v"}),
                   target_open_error +
                       "Hinweis: out.m2v: Keine Schreibberechtigung f\xC3\xBCr die Datei oder ihren Ordner.\n");
    EXPECT_EQ(read_file(path("out.m2v")), finished);
}

// In a folder everyone may write to, such as /tmp, a link that another user has planted
// must not send the result onto a file of whoever runs the program.
TEST_F(failure_safety, link_planted_by_another_user_in_a_shared_folder_is_not_followed)
{
    if (geteuid() != 0 || testing_windows_build()) {
        GTEST_SKIP() << "planting a link as another user needs root, and POSIX links";
    }
    const std::vector<std::uint8_t> victim{'m', 'i', 'n', 'e'};
    write_file(path("victim.m2v"), victim);
    fs::create_directory(path("shared"));
    fs::permissions(path("shared"), fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink("../victim.m2v", path("shared/out.m2v"));
    const uid_t nobody = 65534;
    ASSERT_EQ(lchown(path("shared/out.m2v").c_str(), nobody, nobody), 0);
    expect_failure(clean({"in.m2v", "shared/out.m2v"}), target_open_error);
    EXPECT_EQ(read_file(path("victim.m2v")), victim);
    EXPECT_EQ(file_names(path("shared")), std::vector<std::string>{"out.m2v"});
}

TEST_F(failure_safety, full_device_is_a_write_error)
{
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const program_result result = clean({"in.m2v", "/dev/full"});
    expect_failure(result, write_error + "Hinweis: /dev/full: Kein Platz mehr auf dem Datentr\xC3\xA4ger.\n");
    // The open progress line is ended first.
    EXPECT_NE(without_clearing_blanks(result.output).find(" MB/s\n" + write_error), std::string::npos);

    // A target small enough to stay buffered fails when it is closed.
    write_file(path("tiny.m2v"), {0x00, 0x00, 0x01, 0xB3});
    EXPECT_NE(clean({"tiny.m2v", "/dev/full"}).output.find(write_error), std::string::npos);
}

// However short memory is, the run ends with an error of its own, or succeeds: it is
// never aborted by the runtime, and leaves no temporary file and no damaged target.
TEST_F(failure_safety, lack_of_memory_is_an_error_at_any_limit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limits here";
#endif
    if (testing_windows_build()) {
        GTEST_SKIP() << "wine needs far more address space than vindrel";
    }
    const std::string lack_of_memory = "Fehler: Nicht genug Arbeitsspeicher!\n";
    const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
    ASSERT_EQ(clean({"in.m2v", "reference.m2v"}).exit_status, 0);
    int lacking = 0;
    // From a limit too low to load the program up to one that lets it finish, in steps
    // much smaller than its chunk buffer.
    for (unsigned long long limit = 1 << 20; limit < 1ULL << 30; limit += 64 << 10) {
        SCOPED_TRACE("address space limit " + std::to_string(limit));
        write_file(path("out.m2v"), old_target);
        child_options options = in_folder();
        options.address_space_limit = limit;
        const program_result result = start_vindrel({"in.m2v", "out.m2v"}, options).finish();
        if (result.exit_status == 127 && result.output.empty()) {
            continue; // not even loaded
        }
        EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "out.m2v", "reference.m2v"}));
        if (result.exit_status == 0) {
            EXPECT_EQ(read_file(path("out.m2v")), read_file(path("reference.m2v")));
            break;
        }
        EXPECT_EQ(result.exit_status, 1) << result.error_output;
        // On a line of its own, after the banner if memory was left for it.
        EXPECT_TRUE(result.output == lack_of_memory || result.output.ends_with("\n" + lack_of_memory))
            << result.output;
        EXPECT_EQ(read_file(path("out.m2v")), old_target);
        ++lacking;
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(lacking, 0) << "no limit was found at which memory runs short";
}

TEST_F(failure_safety, folder_as_source_is_refused)
{
    fs::create_directory(path("folder.m2v"));
    const program_result result = clean({"folder.m2v", "out.m2v"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with("\n\n" + not_a_file_error + "Hinweis: folder.m2v ist ein Ordner, keine Datei.\n"))
        << result.output;
    EXPECT_FALSE(fs::exists(path("out.m2v")));
}

TEST_F(failure_safety, source_that_delivers_less_than_its_size_is_a_read_error)
{
    // Kernel attribute files claim a size of a page and deliver a few bytes.
    const char* short_file = "/sys/kernel/profiling";
    if (!fs::exists(short_file) || fs::file_size(short_file) <= 16) {
        GTEST_SKIP() << "no short kernel attribute file here";
    }
    const program_result result = clean({short_file, "out.m2v"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with("\n\n" + read_error)) << result.output;
    EXPECT_FALSE(fs::exists(path("out.m2v")));
}

TEST_F(failure_safety, unreadable_source_cannot_be_opened)
{
    if (geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    fs::permissions(path("in.m2v"), fs::perms::none);
    const program_result result = clean({"in.m2v", "out.m2v"});
    fs::permissions(path("in.m2v"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.output.ends_with("Fehler: Fehler beim \xC3\x96"
                                        "ffnen der Quelldatei!\n"
                                        "Hinweis: in.m2v: Keine Leseberechtigung f\xC3\xBCr die Datei.\n"));
    EXPECT_FALSE(fs::exists(path("out.m2v")));
}

} // namespace
} // namespace vindrel::testing
