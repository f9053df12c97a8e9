// A run stopped from outside, by a signal or a Ctrl-C, leaves no partial stream under
// the target's name, and an existing target keeps its content.

#include "support/scratch_directory.h"
#include "support/system_call_stop.h"
#include "support/vindrel_binary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <thread>

namespace vindrel::testing {
namespace {

const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
// The status a Windows console program ends with after Ctrl-C, as a POSIX parent sees it.
constexpr int windows_interrupted_status = 0xC000013A & 0xFF;

struct interruption_case {
    int signal_number;
    bool existing_target;
};

std::ostream& operator<<(std::ostream& out, const interruption_case& c)
{
    return out << strsignal(c.signal_number) << (c.existing_target ? ", existing target" : ", new target");
}

// The name without its "SIG"; the real-time signals have none of their own.
std::string signal_name(int signal_number)
{
    if (signal_number == SIGRTMIN) {
        return "RTMIN";
    }
    if (signal_number == SIGRTMAX) {
        return "RTMAX";
    }
    return sigabbrev_np(signal_number);
}

class interruption : public ::testing::TestWithParam<interruption_case> {
protected:
    interruption()
    {
        // Long enough that the run is surely still going when the test steps in.
        write_sparse_stream(scratch.path("in.m2v"), 4ULL << 30);
    }

    child_process start_cleaning()
    {
        child_options options;
        options.directory = scratch.folder().string();
        return start_vindrel({"in.m2v", "out.m2v"}, options);
    }
    // Waits for the first progress line and stops the run there, so that the signal
    // finds it in the middle of the job.
    static void pause_at_first_progress_line(child_process& run)
    {
        EXPECT_TRUE(run.wait_for_output("Fortschritt:"));
        run.send_signal(SIGSTOP);
    }

    // The names of the temporary files in the folder.
    std::vector<std::string> temporary_files() const
    {
        std::vector<std::string> found;
        for (const std::string& name : file_names(scratch.folder())) {
            if (name.starts_with("out.m2v.vindrel-") && name.ends_with(".tmp")) {
                found.push_back(name);
            }
        }
        return found;
    }

    // The same once the ended program's files are closed. Windows closes them before the
    // process counts as ended; wine's server does so a moment later, and only then does
    // a file that was deleted while open go.
    std::vector<std::string> temporary_files_after_the_end() const
    {
        std::vector<std::string> found = temporary_files();
        for (int waited_ms = 0; testing_windows_build() && !found.empty() && waited_ms < 5000; waited_ms += 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            found = temporary_files();
        }
        return found;
    }

    scratch_directory scratch;
};

TEST_P(interruption, removes_the_temporary_file_and_ends_as_interrupted)
{
    const interruption_case& c = GetParam();
    if (testing_windows_build() && c.signal_number != SIGINT) {
        GTEST_SKIP() << "wine ends a Windows program on this signal itself; Windows has no such signal";
    }
    if (c.existing_target) {
        write_file(scratch.path("out.m2v"), old_target);
    }

    child_process run = start_cleaning();
    pause_at_first_progress_line(run);
    EXPECT_EQ(temporary_files().size(), 1u) << "the run is writing its temporary file";
    run.send_signal(c.signal_number);
    run.send_signal(SIGCONT);
    const program_result result = run.finish();

    if (testing_windows_build()) {
        EXPECT_EQ(result.exit_status, windows_interrupted_status);
    } else {
        EXPECT_EQ(result.signal, c.signal_number) << "a shell loop must see the interruption";
    }
    EXPECT_TRUE(without_clearing_blanks(result.output).ends_with(" MB/s\nFehler: Abgebrochen!\n")) << result.output;
    EXPECT_EQ(temporary_files_after_the_end(), std::vector<std::string>{});
    if (c.existing_target) {
        EXPECT_EQ(read_file(scratch.path("out.m2v")), old_target);
    } else {
        EXPECT_FALSE(std::filesystem::exists(scratch.path("out.m2v")));
    }
}

INSTANTIATE_TEST_SUITE_P(signals, interruption,
                         ::testing::Values(interruption_case{SIGINT, false}, interruption_case{SIGINT, true},
                                           interruption_case{SIGTERM, false}, interruption_case{SIGTERM, true},
                                           interruption_case{SIGHUP, false}, interruption_case{SIGHUP, true},
                                           interruption_case{SIGQUIT, true},
                                           // Sent by timers, resource limits and other programs.
                                           interruption_case{SIGALRM, false}, interruption_case{SIGUSR1, false},
                                           interruption_case{SIGUSR2, true}, interruption_case{SIGXCPU, false},
                                           interruption_case{SIGVTALRM, false}, interruption_case{SIGPROF, false},
                                           interruption_case{SIGPOLL, false}, interruption_case{SIGPWR, false},
                                           interruption_case{SIGSTKFLT, false}, interruption_case{SIGRTMIN, false},
                                           interruption_case{SIGRTMAX, true}),
                         [](const auto& info) {
                             return signal_name(info.param.signal_number) +
                                    (info.param.existing_target ? "_existing_target" : "_new_target");
                         });

// Nothing can clean up after SIGKILL or a power cut; all that may stay behind then is
// the temporary file, never a partial stream under the target's name.
TEST_F(interruption, kill_leaves_at_most_the_temporary_file)
{
    write_file(scratch.path("out.m2v"), old_target);
    child_process run = start_cleaning();
    pause_at_first_progress_line(run);
    run.send_signal(SIGKILL);
    run.finish();
    EXPECT_EQ(read_file(scratch.path("out.m2v")), old_target);
    EXPECT_EQ(temporary_files().size(), 1u);
    EXPECT_EQ(file_names(scratch.folder()).size(), 3u) << "the source, the old target and the temporary file";
}

// Another file put under the temporary name during the run is not the run's to remove:
// an interruption removes only the file it wrote.
TEST_F(interruption, leaves_a_file_that_has_taken_the_temporary_name)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows removes the temporary file by its name, held open without sharing";
    }
    child_process run = start_cleaning();
    pause_at_first_progress_line(run);
    const std::vector<std::string> temporary = temporary_files();
    ASSERT_EQ(temporary.size(), 1u);
    std::filesystem::rename(scratch.path(temporary[0]), scratch.path("moved_away"));
    write_file(scratch.path(temporary[0]), old_target);
    run.send_signal(SIGTERM);
    run.send_signal(SIGCONT);
    EXPECT_EQ(run.finish().signal, SIGTERM);
    EXPECT_EQ(read_file(scratch.path(temporary[0])), old_target);
    EXPECT_FALSE(std::filesystem::exists(scratch.path("out.m2v")));
}

bool is_rename(std::uint64_t system_call)
{
#ifdef SYS_rename
    if (system_call == SYS_rename) {
        return true;
    }
#endif
    return system_call == SYS_renameat || system_call == SYS_renameat2;
}

// Traces the run until a rename it makes has succeeded and sends it these signals while
// it is held right after that call.
trace_outcome signal_right_after_rename(pid_t run, const std::vector<int>& signals)
{
    bool in_rename = false;
    return stop_at_system_call(
        run,
        [&](const __ptrace_syscall_info& call) {
            if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
                in_rename = is_rename(call.entry.nr);
            }
            return call.op == PTRACE_SYSCALL_INFO_EXIT && in_rename && call.exit.rval == 0;
        },
        [&] {
            for (const int signal_number : signals) {
                kill(run, signal_number);
            }
        });
}

struct after_rename_case {
    const char* name;
    std::vector<int> signals;
    bool report_printed;
};

std::ostream& operator<<(std::ostream& out, const after_rename_case& c) { return out << c.name; }

class interruption_after_the_rename : public ::testing::TestWithParam<after_rename_case> {
protected:
    scratch_directory scratch;
};

// Once the target has taken its name the job is done: an interruption must not report
// it as failed, nor a script stop at a result that is complete.
TEST_P(interruption_after_the_rename, ends_as_a_success_with_the_target_in_place)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "a Windows program is not traced through wine";
    }
    write_sparse_stream(scratch.path("in.m2v"), 3 << 20);
    child_options options;
    options.directory = scratch.folder().string();
    options.traced = true;
    child_process run = start_vindrel({"in.m2v", "out.m2v"}, options);
    const trace_outcome outcome = signal_right_after_rename(run.id(), GetParam().signals);
    if (outcome == trace_outcome::not_traceable) {
        GTEST_SKIP() << "tracing is not allowed here";
    }
    const program_result result = run.finish();
    ASSERT_EQ(outcome, trace_outcome::stopped) << result.output;

    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(result.output.find("Fehler"), std::string::npos) << result.output;
    EXPECT_EQ(report_part(result.output).starts_with("Dateigroesse: 3.145.728 Bytes => 14 Bytes"),
              GetParam().report_printed)
        << result.output;
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "out.m2v"}));
    EXPECT_EQ(read_file(scratch.path("out.m2v")),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB3, 0x47, 0x47, 0x00, 0x00, 0x01, 0x01, 0x47, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    signals, interruption_after_the_rename,
    ::testing::Values(after_rename_case{"one_signal_lets_the_report_be_printed", {SIGINT}, true},
                      // The second ends the run at once: the report may be stuck on a console.
                      after_rename_case{"a_second_signal_ends_the_run_at_once", {SIGINT, SIGTERM}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
