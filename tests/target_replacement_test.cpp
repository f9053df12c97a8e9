// The target is written under a temporary name and takes the target's name only when
// it is complete: whatever goes wrong, an existing target keeps its content and nothing
// is left behind. Files that cannot be replaced are written directly.

#include "support/hex_bytes.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

const std::string write_error = "Fehler: Fehler beim Schreiben der Zieldatei!\n";
const std::vector<std::uint8_t> old_target{'o', 'l', 'd'};

fs::perms permissions_of(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }

class target_replacement : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    target_replacement() { write_file(path("in.m2v"), source); }

    // `hint`: the line after the error that tells the cause.
    void expect_write_error(const program_result& result, const std::string& hint = "")
    {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_TRUE(without_clearing_blanks(result.output).ends_with(" MB/s\n" + write_error + hint)) << result.output;
    }

    const std::vector<std::uint8_t> source = stream_of_several_chunks();
    const std::vector<std::uint8_t> cleaned = clean_in_chunks(source, source.size()).target;
};

// A file size limit used to kill the run with SIGXFSZ; now it is a write error like any other.
TEST_F(target_replacement, file_size_limit_keeps_the_existing_target)
{
    write_file(path("out.m2v"), old_target);
    expect_write_error(clean({"in.m2v", "out.m2v"}, 1000000));
    EXPECT_EQ(read_file(path("out.m2v")), old_target);
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "out.m2v"}));
}

TEST_F(target_replacement, full_file_system_keeps_the_existing_target)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    fs::create_directory(path("small"));
    ASSERT_EQ(mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
    write_file(path("small/out.m2v"), old_target);
    const program_result result = clean({"in.m2v", "small/out.m2v"});
    const std::vector<std::string> names = file_names(path("small"));
    const std::vector<std::uint8_t> kept = read_file(path("small/out.m2v"));
    umount(path("small").c_str());
    expect_write_error(result, "Hinweis: small/out.m2v: Kein Platz mehr auf dem Datentr\xC3\xA4ger.\n");
    EXPECT_EQ(kept, old_target);
    EXPECT_EQ(names, std::vector<std::string>{"out.m2v"});
}

TEST_F(target_replacement, symbolic_link_stays_a_link_to_the_result)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "wine shows a Windows program a Unix symbolic link as the file it points to";
    }
    fs::create_directory(path("real"));
    write_file(path("real/out.m2v"), old_target);
    fs::create_symlink("real/out.m2v", path("link.m2v"));

    // A failed run leaves the link and the file it points to as they were, with no
    // temporary file beside either.
    expect_write_error(clean({"in.m2v", "link.m2v"}, 1000000));
    EXPECT_TRUE(fs::is_symlink(path("link.m2v")));
    EXPECT_EQ(read_file(path("real/out.m2v")), old_target);
    EXPECT_EQ(file_names(path("real")), std::vector<std::string>{"out.m2v"});
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "link.m2v", "real"}));

    EXPECT_EQ(clean({"in.m2v", "link.m2v"}).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.m2v")));
    EXPECT_EQ(read_file(path("real/out.m2v")), cleaned);

    // A link to a file that does not exist yet makes that file.
    fs::create_symlink("real/new.m2v", path("dangling.m2v"));
    EXPECT_EQ(clean({"in.m2v", "dangling.m2v"}).exit_status, 0);
    EXPECT_TRUE(fs::is_symlink(path("dangling.m2v")));
    EXPECT_EQ(read_file(path("real/new.m2v")), cleaned);
}

// The target's name gets the new file; its other names keep the old one.
TEST_F(target_replacement, hard_link_keeps_the_old_content_under_its_other_name)
{
    write_file(path("out.m2v"), old_target);
    fs::create_hard_link(path("out.m2v"), path("other.m2v"));

    expect_write_error(clean({"in.m2v", "out.m2v"}, 1000000));
    EXPECT_EQ(read_file(path("out.m2v")), old_target);
    EXPECT_EQ(fs::hard_link_count(path("out.m2v")), 2u);

    EXPECT_EQ(clean({"in.m2v", "out.m2v"}).exit_status, 0);
    EXPECT_EQ(read_file(path("out.m2v")), cleaned);
    EXPECT_EQ(read_file(path("other.m2v")), old_target);
}

TEST_F(target_replacement, device_and_fifo_are_written_directly)
{
    EXPECT_EQ(clean({"in.m2v", "/dev/null"}).exit_status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::vector<std::uint8_t> received;
    std::thread reader([&] { received = read_file(path("pipe")); });
    const program_result result = clean({"in.m2v", "pipe"});
    reader.join();
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(received, cleaned);
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{"in.m2v", "pipe"}));
}

struct permission_case {
    const char* name;
    bool existing_target;
    mode_t umask;
    fs::perms expected;
};

std::ostream& operator<<(std::ostream& out, const permission_case& c) { return out << c.name; }

class target_permissions : public target_replacement, public ::testing::WithParamInterface<permission_case> {};

TEST_P(target_permissions, are_those_of_the_replaced_file_or_of_a_plain_create)
{
    const permission_case& c = GetParam();
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows files have access rights of their folder, no permission bits";
    }
    if (c.existing_target) {
        write_file(path("out.m2v"), old_target);
        fs::permissions(path("out.m2v"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    child_options options = in_folder();
    options.umask = c.umask;
    EXPECT_EQ(start_vindrel({"in.m2v", "out.m2v"}, options).finish().exit_status, 0);
    EXPECT_EQ(permissions_of(path("out.m2v")), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    table, target_permissions,
    ::testing::Values(
        permission_case{"replaced_file_keeps_its_bits", true, 022,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
        permission_case{"new_file_with_umask_022", false, 022,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read},
        permission_case{"new_file_with_umask_007", false, 007,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write}),
    [](const auto& info) { return std::string(info.param.name); });

// Until the result is complete, only its owner can read it, whatever it gets at the end.
TEST_F(target_replacement, result_is_private_until_complete)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows files have access rights of their folder, no permission bits";
    }
    write_sparse_stream(path("big.m2v"), 1ULL << 30);
    write_file(path("out.m2v"), old_target);
    fs::permissions(path("out.m2v"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
    child_options options = in_folder();
    child_process run = start_vindrel({"big.m2v", "out.m2v"}, options);
    ASSERT_TRUE(run.wait_for_output("Fortschritt:"));
    run.send_signal(SIGSTOP);
    std::vector<fs::perms> temporary;
    for (const std::string& name : file_names(scratch.folder())) {
        if (name.ends_with(".tmp")) {
            temporary.push_back(permissions_of(path(name)));
        }
    }
    run.send_signal(SIGCONT);
    EXPECT_EQ(run.finish().exit_status, 0);
    EXPECT_EQ(temporary, std::vector<fs::perms>{fs::perms::owner_read | fs::perms::owner_write});
    EXPECT_EQ(permissions_of(path("out.m2v")),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Extended attributes carry notes and access control lists; the new file keeps them.
TEST_F(target_replacement, replaced_file_keeps_its_extended_attributes)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows files have no extended attributes of this kind";
    }
    write_file(path("out.m2v"), old_target);
    const std::string note = "Folge 12";
    if (setxattr(path("out.m2v").c_str(), "user.note", note.data(), note.size(), 0) != 0) {
        GTEST_SKIP() << "this file system keeps no extended attributes: " << strerror(errno);
    }
    EXPECT_EQ(clean({"in.m2v", "out.m2v"}).exit_status, 0);
    std::string kept(64, '\0');
    const ssize_t length = getxattr(path("out.m2v").c_str(), "user.note", kept.data(), kept.size());
    EXPECT_EQ(kept.substr(0, static_cast<std::size_t>(std::max<ssize_t>(length, 0))), note);
    EXPECT_EQ(read_file(path("out.m2v")), cleaned);
}

// A name as long as a name may be leaves no room for the temporary file's suffix.
TEST_F(target_replacement, target_name_of_the_longest_length_is_written)
{
    const std::string long_name = std::string(251, 'L') + ".m2v";
    write_file(path(long_name), old_target);
    EXPECT_EQ(clean({"in.m2v", long_name}).exit_status, 0);
    EXPECT_EQ(read_file(path(long_name)), cleaned);
    EXPECT_EQ(file_names(scratch.folder()), (std::vector<std::string>{long_name, "in.m2v"}));
}

// Started from cron or a service manager without standard streams, the target must not
// be opened as standard output and receive the console text.
TEST_F(target_replacement, closed_standard_streams_do_not_catch_the_target)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "wine itself needs the standard streams; Windows opens files as handles of their own";
    }
    child_options options = in_folder();
    options.close_input = options.close_output = options.close_error = true;
    EXPECT_EQ(start_vindrel({"in.m2v", "out.m2v"}, options).finish().exit_status, 0);
    EXPECT_EQ(read_file(path("out.m2v")), cleaned);
}

// The stream must go nowhere else than where the caller sent it: with standard output
// closed, /dev/stdout is no place to write to, and with standard error sent to the same
// file as the stream ("2>&1"), the console text has no place to go.
TEST_F(target_replacement, standard_output_target_without_room_for_the_console)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "wine itself needs the standard streams and cannot tell which file a standard output "
                        "inherited from Linux is; the Windows tests show \"2>&1\" in cmd";
    }
    child_options closed = in_folder();
    closed.close_output = true;
    const program_result result = start_vindrel({"in.m2v", "/dev/stdout"}, closed).finish();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.error_output.ends_with("\n" + write_error)) << result.error_output;

    child_options shared = in_folder();
    shared.output_file = "out.m2v";
    shared.error_to_output = true;
    EXPECT_EQ(start_vindrel({"in.m2v", "/dev/stdout"}, shared).finish().exit_status, 0);
    EXPECT_EQ(read_file(path("out.m2v")), cleaned);
}

// A descriptor the caller opened, named as /dev/fd/N, is written through, as ">>" set it up.
TEST_F(target_replacement, other_descriptor_of_the_caller_is_written_through)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows has no names for descriptors";
    }
    write_file(path("all.m2v"), old_target);
    const program_result result =
        run_program("/bin/sh", {"sh", "-c", "exec \"$0\" in.m2v /dev/fd/3 3>>all.m2v", vindrel_program()},
                    {scratch.folder().string()});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::vector<std::uint8_t> expected = old_target;
    expected.insert(expected.end(), cleaned.begin(), cleaned.end());
    EXPECT_EQ(read_file(path("all.m2v")), expected);
}

// When whoever reads the console output goes away, the job is still done.
TEST_F(target_replacement, vanished_console_reader_does_not_stop_the_job)
{
    child_options options = in_folder();
    options.output_reader_gone = true;
    EXPECT_EQ(start_vindrel({"in.m2v", "out.m2v"}, options).finish().exit_status, 0);
    EXPECT_EQ(read_file(path("out.m2v")), cleaned);
}

// A recording still being written is read to the end of what is there when the run
// gets there, not only to the size it had at the start.
TEST_F(target_replacement, growing_source_is_read_to_its_new_end)
{
    const std::uint64_t first_size = 1ULL << 30;
    write_sparse_stream(path("growing.m2v"), first_size);
    child_options options = in_folder();
    child_process run = start_vindrel({"growing.m2v", "out.m2v"}, options);
    ASSERT_TRUE(run.wait_for_output("Fortschritt:"));
    run.send_signal(SIGSTOP);
    append_file(path("growing.m2v"), {0x00, 0x00, 0x01, 0xB7});
    run.send_signal(SIGCONT);
    const program_result result = run.finish();

    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(report_part(result.output).starts_with("Dateigroesse: 1.073.741.828 Bytes => 16 Bytes")) << result.output;
    // Beyond its first size the line shows the bytes read, up to the last of them.
    EXPECT_EQ(result.output.find("Fortschritt: 101%"), std::string::npos);
    EXPECT_NE(result.output.find("\rFortschritt: 1.073.741.828 Bytes / entfernt: 1.073.741.812 (100,0%) / "),
              std::string::npos)
        << result.output;
    EXPECT_EQ(read_file(path("out.m2v")), hex_bytes("00 00 01 B3 47 47 00 00 01 01 47 00 00 00 01 B7"));
}

} // namespace
} // namespace vindrel::testing
