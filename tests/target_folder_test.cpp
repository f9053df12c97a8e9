// The temporary file is handled through the target's folder, not through its path: the
// folder may be renamed during the run, only the file written takes the target's name,
// and the new name is on the disk before the run reports success.

#include "support/hex_bytes.h"
#include "support/installed_tools.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";

class target_folder : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    void SetUp() override
    {
        if (testing_windows_build()) {
            GTEST_SKIP() << "Windows keeps a folder with open files from being renamed";
        }
        // Long enough to be caught in the middle, short enough to finish soon.
        write_sparse_stream(path("in.m2v"), 1ULL << 30);
        fs::create_directory(path("folder"));
        write_file(path("folder/out.m2v"), old_target);
    }

    // Starts cleaning into folder/out.m2v.
    child_process start_cleaning() const { return start_vindrel({"in.m2v", "folder/out.m2v"}, in_folder()); }
    // Stops the run at its first progress line, in the middle of the job.
    static void stop_at_first_progress_line(child_process& run)
    {
        EXPECT_TRUE(run.wait_for_output("Fortschritt:"));
        run.send_signal(SIGSTOP);
    }

    // The one temporary file in `folder`.
    std::string temporary_file(const std::string& folder) const
    {
        for (const std::string& name : file_names(path(folder))) {
            if (name.ends_with(".tmp")) {
                return name;
            }
        }
        return "";
    }

    // What the sparse source cleans into: its header and slice, and three zero bytes of
    // the stuffing that fills the rest.
    const std::vector<std::uint8_t> cleaned = hex_bytes("00 00 01 B3 47 47 00 00 01 01 47 00 00 00");
};

TEST_F(target_folder, renamed_during_the_run_gets_the_result)
{
    child_process run = start_cleaning();
    stop_at_first_progress_line(run);
    fs::rename(path("folder"), path("moved"));
    run.send_signal(SIGCONT);
    const program_result result = run.finish();
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(file_names(path("moved")), std::vector<std::string>{"out.m2v"});
    EXPECT_EQ(read_file(path("moved/out.m2v")), cleaned);
    EXPECT_FALSE(fs::exists(path("folder")));
}

TEST_F(target_folder, renamed_during_the_run_loses_the_temporary_file_to_an_interruption)
{
    child_process run = start_cleaning();
    stop_at_first_progress_line(run);
    fs::rename(path("folder"), path("moved"));
    run.send_signal(SIGTERM);
    run.send_signal(SIGCONT);
    EXPECT_EQ(run.finish().signal, SIGTERM);
    EXPECT_EQ(file_names(path("moved")), std::vector<std::string>{"out.m2v"});
    EXPECT_EQ(read_file(path("moved/out.m2v")), old_target);
}

// Another file put under the temporary name while the run goes on must not become the
// target; both names stay as they are.
TEST_F(target_folder, file_put_under_the_temporary_name_does_not_take_the_target_name)
{
    child_process run = start_cleaning();
    stop_at_first_progress_line(run);
    const std::string temporary = temporary_file("folder");
    ASSERT_FALSE(temporary.empty());
    fs::rename(path("folder/" + temporary), path("folder/moved_away"));
    const std::vector<std::uint8_t> planted{'p', 'l', 'a', 'n', 't', 'e', 'd'};
    write_file(path("folder/" + temporary), planted);
    run.send_signal(SIGCONT);
    const program_result result = run.finish();

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(without_clearing_blanks(result.output).ends_with(" MB/s\n" + write_error)) << result.output;
    EXPECT_EQ(read_file(path("folder/out.m2v")), old_target);
    EXPECT_EQ(read_file(path("folder/" + temporary)), planted);
    EXPECT_EQ(read_file(path("folder/moved_away")), cleaned);
}

// Watched through the system calls: the folder's descriptor, through which the temporary
// file took the target's name, is synced after that rename.
TEST_F(target_folder, is_synced_after_the_rename)
{
    const std::string strace = find_tool("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    write_file(path("small.m2v"), stream_builder().picture().slice(1, 20).bytes);
    const program_result traced =
        // The leak checker of a sanitized build cannot work under a tracer.
        run_program(strace, {"strace", "-f", "-o", "calls", "-e", "trace=rename,renameat,renameat2,fsync", "-E",
                             "ASAN_OPTIONS=detect_leaks=0", vindrel_program(), "small.m2v", "folder/out.m2v"},
                    {scratch.folder().string()});
    // Where tracing is not allowed (a container without ptrace), strace fails before
    // the program prints anything.
    if (traced.exit_status != 0 && traced.output.find("Dateigroesse") == std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << traced.error_output;
    }
    ASSERT_EQ(traced.exit_status, 0) << traced.output << traced.error_output;
    std::ifstream calls_file(path("calls"));
    std::stringstream calls;
    calls << calls_file.rdbuf();
    const std::string log = calls.str();

    std::smatch rename;
    ASSERT_TRUE(std::regex_search(log, rename,
                                  std::regex(R"(renameat2?\((\d+), "out\.m2v\.vindrel-\w+\.tmp", \1, "out\.m2v".*\) = 0)")))
        << log;
    const std::string after_rename = rename.suffix();
    EXPECT_TRUE(std::regex_search(after_rename, std::regex("fsync\\(" + rename[1].str() + "\\) *= 0"))) << log;
}

// A folder sync that fails after the rename cannot be undone: the old target is gone. The
// run says so, rather than a write error that would let the user count on the old one.
TEST_F(target_folder, failed_sync_after_the_rename_says_the_target_may_not_be_durable)
{
    const std::string strace = find_tool("strace");
    if (strace.empty()) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::vector<std::uint8_t> small = stream_builder().picture().slice(1, 20).bytes;
    write_file(path("small.m2v"), small);
    // The folder's sync is the run's only fsync; the file itself is synced with fdatasync.
    const program_result traced =
        run_program(strace, {"strace", "-f", "-o", "calls", "-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=1",
                             "-E", "ASAN_OPTIONS=detect_leaks=0", vindrel_program(), "small.m2v", "folder/out.m2v"},
                    {scratch.folder().string()});
    if (traced.output.find("Verarbeite:") == std::string::npos) {
        GTEST_SKIP() << "strace cannot trace here: " << traced.error_output;
    }
    EXPECT_EQ(traced.exit_status, 1);
    EXPECT_TRUE(without_clearing_blanks(traced.output)
                    .ends_with(" MB/s\nFehler: Die Zieldatei ist geschrieben, aber vielleicht noch nicht dauerhaft "
                               "gespeichert!\n"))
        << traced.output;
    EXPECT_EQ(read_file(path("folder/out.m2v")), clean_in_chunks(small, small.size()).target);
    EXPECT_EQ(file_names(path("folder")), std::vector<std::string>{"out.m2v"});
}

} // namespace
} // namespace vindrel::testing
