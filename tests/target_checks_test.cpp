// A target that cannot be written is found out before the source is read: a stream that
// comes through a pipe is not lost to a refusal, and a target that another user has
// planted in a shared folder receives nothing.

#include "support/installed_tools.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string target_open_error = "Fehler: Fehler beim \xC3\x96"
                                      "ffnen der Zieldatei!\n";
const std::string terminal_error = "Fehler: Zieldatei ist ein Terminal!\n";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
constexpr uid_t nobody = 65534;

// The folder that holds a target named relative to the scratch folder.
std::string folder_of(const std::string& target)
{
    const std::size_t slash = target.rfind('/');
    return slash == std::string::npos ? "." : target.substr(0, slash);
}

class target_checks : public ::testing::Test, protected vindrel_in_scratch_folder {
public:
    using vindrel_in_scratch_folder::path;
    const fs::path& scratch_folder() const { return scratch.folder(); }

    target_checks() { write_file(path("in.m2v"), source); }
    // Undone before the scratch folder goes: flags that forbid removing files, mounts.
    ~target_checks() override
    {
        for (auto undo = undo_steps.rbegin(); undo != undo_steps.rend(); ++undo) {
            (*undo)();
        }
    }

    // Sets an append-only or immutable flag on a file or folder; an empty text when
    // done, else why it cannot be done here.
    std::string set_flag(const std::string& name, int flag)
    {
        const int file = open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (file == -1 || ioctl(file, FS_IOC_GETFLAGS, &flags) != 0) {
            const std::string reason = std::string("this file system shows no file flags: ") + strerror(errno);
            if (file != -1) {
                close(file);
            }
            return reason;
        }
        const int old_flags = flags;
        flags |= flag;
        const bool done = ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
        const std::string reason = done ? "" : std::string("cannot set a file flag here: ") + strerror(errno);
        if (done) {
            undo_steps.push_back([file, old_flags] {
                int restored = old_flags;
                ioctl(file, FS_IOC_SETFLAGS, &restored);
                close(file);
            });
        } else {
            close(file);
        }
        return reason;
    }

    // Runs vindrel with the source coming through a pipe, as from an encoder, and counts
    // what is left in the pipe after it. `as_nobody`: vindrel runs as that user, who may
    // not read what root may.
    struct piped_run {
        int exit_status = -1;
        std::string output;
        std::size_t bytes_left_in_pipe = 0;
    };
    piped_run clean_from_pipe(const std::string& target, bool as_nobody = false) const
    {
        const std::string user = as_nobody ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        const program_result result = run_program(
            "/bin/sh",
            {"sh", "-c", "cat in.m2v | { " + user + "\"$0\" /dev/stdin \"$1\"; echo \"status $?\"; wc -c; }",
             vindrel_program(), target},
            {scratch.folder().string()});
        piped_run run;
        const std::size_t status_at = result.output.rfind("status ");
        if (status_at != std::string::npos) {
            run.output = result.output.substr(0, status_at);
            std::sscanf(result.output.c_str() + status_at, "status %d %zu", &run.exit_status, &run.bytes_left_in_pipe);
        }
        return run;
    }

    std::vector<std::function<void()>> undo_steps;
    const std::vector<std::uint8_t> source = stream_of_several_chunks();
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

struct refusal_case {
    const char* name;
    bool needs_root;
    // Makes the target in the scratch folder; returns why that cannot be done here, or
    // an empty text.
    std::function<std::string(target_checks&, const std::string& target)> set_up;
    std::string target;
    // The program runs as nobody, who owns the target and its folder but, unlike root,
    // cannot read what it has no right to read.
    bool as_nobody = false;
    std::string message = target_open_error;
};

std::ostream& operator<<(std::ostream& out, const refusal_case& c) { return out << c.name; }

class refused_target : public target_checks, public ::testing::WithParamInterface<refusal_case> {};

TEST_P(refused_target, is_refused_before_a_source_byte_is_read)
{
    const refusal_case& c = GetParam();
    if (testing_windows_build()) {
        GTEST_SKIP() << "these are rules of POSIX file systems";
    }
    if (c.needs_root && geteuid() != 0) {
        GTEST_SKIP() << "setting this up needs root";
    }
    if (const std::string reason = c.set_up(*this, c.target); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    if (c.as_nobody && find_tool("setpriv").empty()) {
        GTEST_SKIP() << "setpriv (package util-linux) is not installed";
    }
    const std::vector<std::string> names_before = file_names(scratch.folder());
    const std::vector<std::string> names_in_folder_before = file_names(path(folder_of(c.target)));
    const piped_run run = clean_from_pipe(c.target, c.as_nobody);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(run.output.ends_with("\n\n" + c.message)) << run.output;
    EXPECT_EQ(run.bytes_left_in_pipe, source.size()) << "the source must be left unread";
    EXPECT_EQ(file_names(scratch.folder()), names_before);
    EXPECT_EQ(file_names(path(folder_of(c.target))), names_in_folder_before);
    std::error_code no_such_name;
    if (fs::is_regular_file(path(c.target), no_such_name)) {
        EXPECT_EQ(read_file(path(c.target)), old_target);
    }
}

std::string existing_target(target_checks& test, const std::string& target)
{
    write_file(test.path(target), old_target);
    return "";
}

// A folder of nobody's, and the target in it nobody's too, with `mode`, where nobody
// may reach it.
std::string nobodys(target_checks& test, const std::string& target, mode_t mode, bool file)
{
    fs::permissions(test.scratch_folder(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string folder = test.path(folder_of(target));
    fs::create_directory(folder);
    if (file) {
        write_file(test.path(target), old_target);
    }
    const std::string name = file ? test.path(target) : folder;
    chmod(name.c_str(), mode);
    return chown(folder.c_str(), nobody, nobody) == 0 && chown(name.c_str(), nobody, nobody) == 0 ? ""
                                                                                                 : strerror(errno);
}

// A sticky folder that anyone may write to, and in it a file of another user.
std::string planted(target_checks& test, const std::string& target, bool fifo)
{
    fs::create_directory(test.path("shared"));
    fs::permissions(test.path("shared"), fs::perms::all | fs::perms::sticky_bit);
    if (fifo) {
        mkfifo(test.path(target).c_str(), 0666);
    } else {
        existing_target(test, target);
    }
    chmod(test.path(target).c_str(), 0666);
    return chown(test.path(target).c_str(), nobody, nobody) == 0 ? "" : strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(
    table, refused_target,
    ::testing::Values(
        refusal_case{"name_longer_than_the_folder_takes", false,
                     [](target_checks&, const std::string&) { return std::string(); },
                     std::string(252, 'N') + ".m2v"},
        refusal_case{"append_only_target", false,
                     [](target_checks& test, const std::string& target) {
                         existing_target(test, target);
                         return test.set_flag(target, FS_APPEND_FL);
                     },
                     "out.m2v"},
        refusal_case{"immutable_target", false,
                     [](target_checks& test, const std::string& target) {
                         existing_target(test, target);
                         return test.set_flag(target, FS_IMMUTABLE_FL);
                     },
                     "out.m2v"},
        refusal_case{"new_target_in_an_append_only_folder", false,
                     [](target_checks& test, const std::string&) {
                         fs::create_directory(test.path("folder"));
                         return test.set_flag("folder", FS_APPEND_FL);
                     },
                     "folder/out.m2v"},
        refusal_case{"existing_target_in_an_append_only_folder", false,
                     [](target_checks& test, const std::string& target) {
                         fs::create_directory(test.path("folder"));
                         existing_target(test, target);
                         return test.set_flag("folder", FS_APPEND_FL);
                     },
                     "folder/out.m2v"},
        refusal_case{"file_planted_in_a_shared_folder", true,
                     [](target_checks& test, const std::string& target) { return planted(test, target, false); },
                     "shared/out.m2v"},
        refusal_case{"fifo_planted_in_a_shared_folder", true,
                     [](target_checks& test, const std::string& target) { return planted(test, target, true); },
                     "shared/out.m2v"},
        // The flags are read without opening what they protect, which this user cannot.
        refusal_case{"append_only_target_its_owner_may_only_write", true,
                     [](target_checks& test, const std::string& target) {
                         const std::string reason = nobodys(test, target, 0200, true);
                         return reason.empty() ? test.set_flag(target, FS_APPEND_FL) : reason;
                     },
                     "folder/out.m2v", true},
        refusal_case{"new_target_in_an_append_only_folder_its_owner_may_not_read", true,
                     [](target_checks& test, const std::string& target) {
                         // Set before the flag, which forbids changing the mode too.
                         const std::string reason = nobodys(test, target, 0300, false);
                         return reason.empty() ? test.set_flag("folder", FS_APPEND_FL) : reason;
                     },
                     "folder/out.m2v", true},
        refusal_case{"socket", false,
                     [](target_checks& test, const std::string& target) {
                         sockaddr_un address{};
                         address.sun_family = AF_UNIX;
                         const std::string name = test.path(target);
                         if (name.size() >= sizeof address.sun_path) {
                             return std::string("the scratch folder's path is too long for a socket");
                         }
                         name.copy(address.sun_path, name.size());
                         const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                         const bool bound = bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                         test.undo_steps.push_back([server] { close(server); });
                         return bound ? std::string() : std::string("cannot make a socket: ") + strerror(errno);
                     },
                     "out.m2v"},
        refusal_case{"terminal", false,
                     [](target_checks& test, const std::string& target) {
                         const int controller = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
                         if (controller == -1 || grantpt(controller) != 0 || unlockpt(controller) != 0) {
                             return std::string("no pseudo-terminal here: ") + strerror(errno);
                         }
                         test.undo_steps.push_back([controller] { close(controller); });
                         fs::create_symlink(ptsname(controller), test.path(target));
                         return std::string();
                     },
                     "out.m2v", false, terminal_error},
        refusal_case{"new_target_in_a_folder_out_of_inodes", true,
                     [](target_checks& test, const std::string&) {
                         fs::create_directory(test.path("full"));
                         if (mount("tmpfs", test.path("full").c_str(), "tmpfs", 0, "size=64k,nr_inodes=2") != 0) {
                             return std::string("cannot mount here: ") + strerror(errno);
                         }
                         test.undo_steps.push_back([&test] { umount(test.path("full").c_str()); });
                         // The folder itself is one inode, this file the other.
                         write_file(test.path("full/taken"), old_target);
                         return std::string();
                     },
                     "full/out.m2v", false,
                     target_open_error + "Hinweis: full/out.m2v: Kein Platz mehr auf dem Datentr\xC3\xA4ger.\n"},
        refusal_case{"target_mounted_over_another_file", true,
                     [](target_checks& test, const std::string& target) {
                         existing_target(test, target);
                         write_file(test.path("other.m2v"), old_target);
                         if (mount(test.path("other.m2v").c_str(), test.path(target).c_str(), nullptr, MS_BIND,
                                   nullptr) != 0) {
                             return std::string("cannot bind-mount here: ") + strerror(errno);
                         }
                         test.undo_steps.push_back([&test, target] { umount(test.path(target).c_str()); });
                         return std::string();
                     },
                     "out.m2v"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shared folder's rule spares the files of its owner and of whoever runs the program.
TEST_F(target_checks, own_file_in_a_shared_folder_is_replaced)
{
    if (testing_windows_build() || geteuid() != 0) {
        GTEST_SKIP() << "giving the folder to another user needs root, and POSIX folders";
    }
    fs::create_directory(path("shared"));
    fs::permissions(path("shared"), fs::perms::all | fs::perms::sticky_bit);
    ASSERT_EQ(chown(path("shared").c_str(), nobody, nobody), 0);
    for (const uid_t owner : {nobody, geteuid()}) {
        SCOPED_TRACE(owner);
        write_file(path("shared/out.m2v"), old_target);
        ASSERT_EQ(chown(path("shared/out.m2v").c_str(), owner, owner), 0);
        EXPECT_EQ(clean({"in.m2v", "shared/out.m2v"}).exit_status, 0);
        EXPECT_EQ(read_file(path("shared/out.m2v")), cleaned);
    }
}

// The temporary name must not push a path that the system takes over its limit.
TEST_F(target_checks, target_path_just_under_the_system_limit_is_written)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows counts path lengths in other units";
    }
    constexpr std::size_t target_length = 4081;
    std::string folder = ".";
    while (target_length - folder.size() - 1 > 255) {
        folder += "/" + std::string(200, 'd');
    }
    fs::create_directories(path(folder));
    const std::string target = folder + "/" + std::string(target_length - folder.size() - 1, 't');
    ASSERT_EQ(target.size(), target_length);
    const program_result result = clean({"in.m2v", target});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(file_names(path(folder)), std::vector<std::string>{target.substr(folder.size() + 1)});
    // Only a name relative to the scratch folder is short enough to read the result by.
    write_file(path("expected.m2v"), cleaned);
    EXPECT_EQ(run_program("/usr/bin/cmp", {"cmp", target, "expected.m2v"}, {scratch.folder().string()}).exit_status, 0);
}

} // namespace
} // namespace vindrel::testing
