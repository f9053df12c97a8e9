// Who may do what with the result: a replaced target passes on its owner, bits and
// access control list but no privileges, and a new one gets exactly what a plain create
// in its folder gives.

#include "support/installed_tools.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vindrel::testing {
namespace {

const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};
constexpr const char* access_acl = "system.posix_acl_access";

// An extended attribute's value; "none" when the file has no such attribute.
std::string attribute(const std::string& file, const char* name)
{
    std::string value(1024, '\0');
    const ssize_t length = getxattr(file.c_str(), name, value.data(), value.size());
    return length < 0 ? "none" : value.substr(0, static_cast<std::size_t>(length));
}

mode_t mode_of(const std::string& file)
{
    struct stat info {};
    stat(file.c_str(), &info);
    return info.st_mode & 07777;
}

class target_access : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    target_access() { write_file(path("in.m2v"), stream_builder().picture().slice(1, 20).bytes); }

    void SetUp() override
    {
        if (testing_windows_build()) {
            GTEST_SKIP() << "Windows files have access rights of their folder, no permission bits";
        }
    }

    program_result clean_with_umask(const std::string& target, mode_t umask)
    {
        child_options options = in_folder();
        options.umask = umask;
        return start_vindrel({"in.m2v", target}, options).finish();
    }
};

// New content written into a file loses its setuid and setgid bits; the rest stays.
TEST_F(target_access, replaced_target_passes_on_no_setuid_or_setgid_bit)
{
    struct {
        mode_t before;
        mode_t after;
    } cases[] = {{04755, 0755}, {02750, 0750}, {06711, 0711}, {01644, 01644}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        write_file(path("out"), old_target);
        chmod(path("out").c_str(), c.before);
        EXPECT_EQ(clean({"in.m2v", "out"}).exit_status, 0);
        EXPECT_EQ(mode_of(path("out")), c.after);
    }
}

TEST_F(target_access, replaced_target_passes_on_no_file_capability)
{
    write_file(path("out"), old_target);
    // Version 2 capabilities: effective, and one capability permitted (CAP_NET_RAW).
    const unsigned char net_raw[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x20};
    if (setxattr(path("out").c_str(), "security.capability", net_raw, sizeof net_raw, 0) != 0) {
        GTEST_SKIP() << "cannot give a file capabilities here: " << strerror(errno);
    }
    const std::string note = "Folge 12";
    ASSERT_EQ(setxattr(path("out").c_str(), "user.note", note.data(), note.size(), 0), 0);
    EXPECT_EQ(clean({"in.m2v", "out"}).exit_status, 0);
    EXPECT_EQ(attribute(path("out"), "security.capability"), "none");
    EXPECT_EQ(attribute(path("out"), "user.note"), note) << "other attributes pass on";
}

// A folder with a default access control list: what a new target gets there must be what
// any other program's new file gets, and a replaced target keeps its own list or none.
class target_acl : public target_access {
protected:
    void SetUp() override
    {
        target_access::SetUp();
        if (IsSkipped()) {
            return;
        }
        setfacl = find_tool("setfacl");
        if (setfacl.empty()) {
            GTEST_SKIP() << "setfacl (package acl) is not installed";
        }
        std::filesystem::create_directory(path("shared"));
        if (!set_acl({"-d", "-m", "u::rw,u:nobody:rw,g::r,o::r", "shared"})) {
            GTEST_SKIP() << "this file system keeps no access control lists";
        }
    }

    bool set_acl(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv{"setfacl"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(setfacl, argv, {scratch.folder().string()}).exit_status == 0;
    }

    // A file made by open(O_CREAT) with mode 0666, as any program makes one.
    std::string plain_create(const std::string& name, mode_t umask) const
    {
        const mode_t old_umask = ::umask(umask);
        const int file = open(path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ::umask(old_umask);
        close(file);
        return path(name);
    }

    std::string setfacl;
};

TEST_F(target_acl, new_target_gets_what_a_plain_create_gives)
{
    // The umask counts only where the folder has no default list.
    for (const std::string folder : {"shared", "."}) {
        SCOPED_TRACE(folder);
        const std::string plain = plain_create(folder + "/plain", 027);
        EXPECT_EQ(clean_with_umask(folder + "/new", 027).exit_status, 0);
        EXPECT_EQ(attribute(path(folder + "/new"), access_acl), attribute(plain, access_acl));
        EXPECT_EQ(mode_of(path(folder + "/new")), mode_of(plain));
    }
    EXPECT_NE(attribute(path("shared/new"), access_acl), "none");
}

TEST_F(target_acl, replaced_target_keeps_its_own_list_or_none)
{
    const std::string without = plain_create("shared/without", 022);
    ASSERT_TRUE(set_acl({"-b", "shared/without"}));
    chmod(without.c_str(), 0640);
    const std::string with = plain_create("shared/with", 022);
    ASSERT_TRUE(set_acl({"-b", "-m", "u:nobody:r,g::rw,o::-", "shared/with"}));
    for (const std::string& target : {without, with}) {
        SCOPED_TRACE(target);
        const std::string acl_before = attribute(target, access_acl);
        const mode_t mode_before = mode_of(target);
        EXPECT_EQ(clean({"in.m2v", target}).exit_status, 0);
        EXPECT_EQ(attribute(target, access_acl), acl_before);
        EXPECT_EQ(mode_of(target), mode_before);
    }
    EXPECT_EQ(attribute(without, access_acl), "none");
}

} // namespace
} // namespace vindrel::testing
