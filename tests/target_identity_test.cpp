// What was checked before the run is what the run writes: another user who may write to
// the target's folder cannot send the stream elsewhere, nor take over the result or its
// rights, by changing the names while the source is read. And what the result may not
// keep of the old file's rights it does not get more of.

#include "support/installed_tools.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/system_call_stop.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
const std::vector<std::uint8_t> foreign{'f', 'o', 'r', 'e', 'i', 'g', 'n'};
const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";
constexpr const char* access_acl = "system.posix_acl_access";
// The user the program runs as where it must not be root, and the groups it is not in.
constexpr long other_user = 65534;
constexpr gid_t team_group = 4242;
constexpr gid_t auditors_group = 4343;
constexpr std::uint64_t chunk_size = 1048576;

// An extended attribute's value; "none" when the file has no such attribute.
std::string attribute(const std::string& file, const char* name)
{
    std::string value(1024, '\0');
    const ssize_t length = getxattr(file.c_str(), name, value.data(), value.size());
    return length < 0 ? "none" : value.substr(0, static_cast<std::size_t>(length));
}

struct stat status_of(const std::string& file)
{
    struct stat info {};
    stat(file.c_str(), &info);
    return info;
}

// The rights an access control list gives entries of this tag (2 a named user, 4 the
// owning group); -1 when it has none.
int acl_rights(const std::string& acl, unsigned tag)
{
    for (std::size_t entry = 4; entry + 8 <= acl.size(); entry += 8) {
        if (static_cast<unsigned char>(acl[entry]) == tag) {
            return static_cast<unsigned char>(acl[entry + 2]);
        }
    }
    return -1;
}

class target_identity : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    target_identity() { write_file(path("in.m2v"), source); }

    void SetUp() override
    {
        if (testing_windows_build()) {
            GTEST_SKIP() << "Windows holds no file for the run; these are rules of POSIX file systems";
        }
    }

    bool set_acl(const std::vector<std::string>& arguments) const
    {
        const std::string setfacl = find_tool("setfacl");
        std::vector<std::string> argv{"setfacl"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return !setfacl.empty() && run_program(setfacl, argv, {scratch.folder().string()}).exit_status == 0;
    }

    // Cleans into `target` and calls `change` while the run is held at its first read of
    // the source, when all its checks are done. Nothing when the run cannot be traced here.
    std::optional<program_result> clean_changing_names_at_first_read(const std::string& target,
                                                                     const std::function<void()>& change) const
    {
        child_options options = in_folder();
        options.traced = true;
        child_process run = start_vindrel({"in.m2v", target}, options);
        const trace_outcome outcome = stop_at_system_call(
            run.id(),
            [](const __ptrace_syscall_info& call) {
                return call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_read &&
                       call.entry.args[2] == chunk_size;
            },
            change);
        program_result result = run.finish();
        if (outcome == trace_outcome::not_traceable) {
            return std::nullopt;
        }
        EXPECT_EQ(outcome, trace_outcome::stopped) << result.output;
        return result;
    }

    std::vector<std::string> temporary_files(const std::string& folder) const
    {
        std::vector<std::string> found;
        for (const std::string& name : file_names(path(folder))) {
            if (name.ends_with(".tmp")) {
                found.push_back(name);
            }
        }
        return found;
    }

    const std::vector<std::uint8_t> source = stream_of_several_chunks();
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

// The FIFO that was checked receives the stream, even when it has no reader yet and
// another user swaps it for a link to a file that only root may write.
TEST_F(target_identity, fifo_swapped_for_a_link_during_the_run_still_receives_the_stream)
{
    fs::create_directory(path("shared"));
    ASSERT_EQ(mkfifo(path("shared/pipe").c_str(), 0666), 0);
    write_file(path("victim"), old_target);
    chmod(path("victim").c_str(), 0600);
    std::vector<std::uint8_t> received;
    std::atomic<bool> reader_done = false;
    std::thread reader;
    const auto result = clean_changing_names_at_first_read("shared/pipe", [&] {
        fs::rename(path("shared/pipe"), path("shared/moved"));
        fs::create_symlink(path("victim"), path("shared/pipe"));
        reader = std::thread([&] {
            received = read_file(path("shared/moved"));
            reader_done = true;
        });
    });
    // A reader still waiting for a writer that never came is let go.
    while (reader.joinable() && !reader_done) {
        if (const int writer = open(path("shared/moved").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer != -1) {
            close(writer);
        }
        std::this_thread::yield();
    }
    if (reader.joinable()) {
        reader.join();
    }
    if (!result) {
        GTEST_SKIP() << "tracing is not allowed here";
    }
    EXPECT_EQ(result->exit_status, 0) << result->output;
    EXPECT_EQ(received, cleaned);
    EXPECT_EQ(read_file(path("victim")), old_target);
    EXPECT_TRUE(fs::is_symlink(path("shared/pipe")));
}

struct name_change_case {
    const char* name;
    bool existing_target;
};

std::ostream& operator<<(std::ostream& out, const name_change_case& c) { return out << c.name; }

class name_changed_during_the_run : public target_identity,
                                    public ::testing::WithParamInterface<name_change_case> {};

// A file another user puts under the target's name meanwhile, here one they may read
// and write through its access control list, neither receives the result nor passes its
// rights on to it; the old target keeps its content under the name it was moved to.
TEST_P(name_changed_during_the_run, leaves_both_names_alone)
{
    const name_change_case& c = GetParam();
    if (find_tool("setfacl").empty()) {
        GTEST_SKIP() << "setfacl (package acl) is not installed";
    }
    std::vector<std::string> names{"in.m2v", "out.m2v"};
    if (c.existing_target) {
        write_file(path("out.m2v"), old_target);
        chmod(path("out.m2v").c_str(), 0600);
        names.insert(names.begin() + 1, "old.m2v");
    }
    bool acl_set = true;
    const auto result = clean_changing_names_at_first_read("out.m2v", [&] {
        if (c.existing_target) {
            fs::rename(path("out.m2v"), path("old.m2v"));
        }
        write_file(path("out.m2v"), foreign);
        acl_set = set_acl({"-m", "u:65533:rw", "out.m2v"});
    });
    if (!result) {
        GTEST_SKIP() << "tracing is not allowed here";
    }
    if (!acl_set) {
        GTEST_SKIP() << "this file system keeps no access control lists";
    }
    const std::string foreign_acl = attribute(path("out.m2v"), access_acl);
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_TRUE(result->output.ends_with(write_error)) << result->output;
    EXPECT_EQ(read_file(path("out.m2v")), foreign);
    EXPECT_NE(foreign_acl, "none");
    if (c.existing_target) {
        EXPECT_EQ(read_file(path("old.m2v")), old_target);
    }
    EXPECT_EQ(file_names(scratch.folder()), names);
}

INSTANTIATE_TEST_SUITE_P(
    table, name_changed_during_the_run,
    ::testing::Values(name_change_case{"existing_target_swapped_for_a_foreign_file", true},
                      name_change_case{"foreign_file_under_the_name_of_a_new_target", false}),
    [](const auto& info) { return std::string(info.param.name); });

// However few descriptors the run may open, it either ends with an error and leaves the
// old target as it was, or gives the result exactly the old target's rights.
TEST_F(target_identity, descriptor_limit_never_gives_a_result_with_fewer_restrictions)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' checks need descriptors of their own and fail under these limits";
#endif
    write_file(path("out.m2v"), old_target);
    chmod(path("out.m2v").c_str(), 0600);
    if (!set_acl({"-m", "u:65533:r", "out.m2v"})) {
        GTEST_SKIP() << "no access control lists here (setfacl missing, or the file system keeps none)";
    }
    const std::string note = "Folge 12";
    ASSERT_EQ(setxattr(path("out.m2v").c_str(), "user.note", note.data(), note.size(), 0), 0);
    const std::string acl = attribute(path("out.m2v"), access_acl);
    const mode_t mode = status_of(path("out.m2v")).st_mode;
    bool succeeded = false;
    for (unsigned long long limit = 4; limit <= 16 && !succeeded; ++limit) {
        SCOPED_TRACE(limit);
        child_options options = in_folder();
        options.descriptor_limit = limit;
        const program_result result = start_vindrel({"in.m2v", "out.m2v"}, options).finish();
        succeeded = result.exit_status == 0;
        if (!succeeded) {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_NE(result.output.find("\nFehler: "), std::string::npos) << result.output;
        }
        EXPECT_EQ(read_file(path("out.m2v")), succeeded ? cleaned : old_target);
        EXPECT_EQ(attribute(path("out.m2v"), access_acl), acl);
        EXPECT_EQ(attribute(path("out.m2v"), "user.note"), note);
        EXPECT_EQ(status_of(path("out.m2v")).st_mode, mode);
        EXPECT_EQ(temporary_files("."), std::vector<std::string>{});
    }
    EXPECT_TRUE(succeeded) << "no limit up to 16 descriptors let the run finish";
}

struct group_case {
    const char* name;
    bool setgid_folder;
    gid_t target_group;
    bool with_acl;
    gid_t expected_group;
    mode_t expected_mode;
};

std::ostream& operator<<(std::ostream& out, const group_case& c) { return out << c.name; }

class replaced_group : public target_identity, public ::testing::WithParamInterface<group_case> {};

// A replaced target that cannot keep its group loses the group's rights with it: the
// group it gets instead (a setgid folder's, or the user's own) had none.
TEST_P(replaced_group, keeps_its_rights_only_with_its_group)
{
    const group_case& c = GetParam();
    if (geteuid() != 0) {
        GTEST_SKIP() << "running the program as another user needs root";
    }
    // The other user reaches the folder and the source.
    fs::permissions(scratch.folder(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(path("folder"));
    ASSERT_EQ(chown(path("folder").c_str(), other_user, c.setgid_folder ? team_group : other_user), 0);
    ASSERT_EQ(chmod(path("folder").c_str(), c.setgid_folder ? 02775 : 0755), 0);
    write_file(path("folder/out.m2v"), old_target);
    ASSERT_EQ(chown(path("folder/out.m2v").c_str(), other_user, c.target_group), 0);
    ASSERT_EQ(chmod(path("folder/out.m2v").c_str(), 0640), 0);
    if (c.with_acl && !set_acl({"-m", "u:65533:r,m::r", "folder/out.m2v"})) {
        GTEST_SKIP() << "no access control lists here (setfacl missing, or the file system keeps none)";
    }
    child_options options = in_folder();
    options.user = other_user;
    const program_result result = start_vindrel({"in.m2v", "folder/out.m2v"}, options).finish();
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(read_file(path("folder/out.m2v")), cleaned);
    const struct stat replaced = status_of(path("folder/out.m2v"));
    EXPECT_EQ(replaced.st_gid, c.expected_group);
    EXPECT_EQ(replaced.st_mode & 07777, c.expected_mode);
    if (c.with_acl) {
        const std::string acl = attribute(path("folder/out.m2v"), access_acl);
        EXPECT_EQ(acl_rights(acl, 0x04), 0) << "the owning group";
        EXPECT_EQ(acl_rights(acl, 0x02), 4) << "the named user keeps reading";
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, replaced_group,
    ::testing::Values(group_case{"setgid_folder", true, auditors_group, false, team_group, 0600},
                      group_case{"group_the_user_is_not_in", false, auditors_group, false, other_user, 0600},
                      group_case{"group_the_user_is_in", false, other_user, false, other_user, 0640},
                      group_case{"setgid_folder_with_an_access_list", true, auditors_group, true, team_group, 0640}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
