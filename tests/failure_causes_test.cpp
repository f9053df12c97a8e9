// An error says why: after its message comes a line with the file and the cause that
// the system gave, or with what the source is instead of a stream vindrel reads.

#include "support/hex_bytes.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vindrel::testing {
namespace {

namespace fs = std::filesystem;

// The literal is split after \x96 because a hex escape takes in every hex digit that follows:
// joined, the f of ffnen would become part of the number. The two escapes are the UTF-8 bytes of
// Ö.
const std::string source_open_error = "Fehler: Fehler beim \xC3\x96"
                                      "ffnen der Quelldatei!";
const std::string target_open_error = "Fehler: Fehler beim \xC3\x96"
                                      "ffnen der Zieldatei!";
const std::string header_error = "Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!";
const std::string other_formats = "; vindrel liest nur MPEG-2-Video (.m2v) und Transportstr\xC3\xB6me (.ts).";
// The user id that Linux systems commonly give to nobody; it is used as a number, so no account
// has to be looked up.
constexpr long nobody = 65534;

// The base is protected, but the set-up functions below are not members of the fixture, so path
// and undo_steps are public for them.
class failure_causes : public ::testing::Test, protected vindrel_in_scratch_folder {
public:
    using vindrel_in_scratch_folder::path;
    ~failure_causes() override
    {
        // This body runs before the base classes are destroyed, so a mount is undone while the
        // scratch folder that holds it still exists. It also runs when the test failed or was
        // skipped.
        for (const auto& undo : undo_steps) {
            undo();
        }
    }
    // Runs vindrel, as nobody when the test runs as root: root may read and write
    // everything, and would never meet a missing permission.
    program_result clean_without_privileges(const std::vector<std::string>& arguments)
    {
        child_options options = in_folder();
        if (geteuid() == 0) {
            // Others get the right to pass through the folder but not to list or write it. Without
            // that right, nobody could not reach any file in it, and the run would fail at the
            // folder instead of at the file under test.
            fs::permissions(scratch.folder(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
            options.user = nobody;
        }
        return start_vindrel(arguments, options).finish();
    }
    std::vector<std::function<void()>> undo_steps;
};

struct cause_case {
    const char* name;
    // Makes the files; returns why that cannot be done here, or an empty text.
    std::function<std::string(failure_causes&)> set_up;
    std::vector<std::string> arguments;
    std::string message;
    std::string hint;
    // Runs without the rights of root.
    bool unprivileged = false;
};

std::ostream& operator<<(std::ostream& out, const cause_case& c) { return out << c.name; }

// WithParamInterface adds just the parameter; TestWithParam would bring in ::testing::Test a
// second time beside the one in failure_causes.
class failure_cause_lines : public failure_causes, public ::testing::WithParamInterface<cause_case> {};

TEST_P(failure_cause_lines, follow_the_message)
{
    const cause_case& c = GetParam();
    // Set-up has to come first, since it makes the files. A reason it returns means that this
    // machine cannot show the failure, so the row is skipped rather than failed.
    if (const std::string reason = c.set_up(*this); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    const program_result result = c.unprivileged ? clean_without_privileges(c.arguments) : clean(c.arguments);
    EXPECT_EQ(result.exit_status, 1);
    // Just the end is compared: what is printed before varies with the arguments, but message and
    // hint must come last, after an empty line.
    EXPECT_TRUE(result.output.ends_with("\n\n" + c.message + "\n" + c.hint + "\n")) << result.output;
}

std::string nothing(failure_causes&) { return {}; }

// A file with these bytes as the source.
std::function<std::string(failure_causes&)> source_of(const std::vector<std::uint8_t>& bytes)
{
    // The bytes are captured by copy because the function is stored in the table and runs after
    // the argument is gone.
    return [bytes](failure_causes& test) {
        write_file(test.path("quelle"), bytes);
        return std::string();
    };
}

std::string posix_rights_only()
{
    return testing_windows_build() ? "Windows files have no permission bits" : "";
}

// A folder where vindrel may not write; as root, one of root's where nobody may not.
std::string closed_folder(failure_causes& test)
{
    if (const std::string reason = posix_rights_only(); !reason.empty()) {
        return reason;
    }
    write_file(test.path("in.m2v"), stream_builder().picture().slice(1, 20).bytes);
    fs::create_directory(test.path("ordner"));
    // Read and enter, but no write for anyone. A user who is not root is refused as the folder's
    // owner; nobody is refused through the rights of others.
    fs::permissions(test.path("ordner"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read |
                                             fs::perms::others_exec);
    return {};
}

// A small file system mounted read-only on "platte".
std::string read_only_mount(failure_causes& test)
{
    if (testing_windows_build() || geteuid() != 0) {
        return "mounting a file system needs root, and a POSIX system";
    }
    write_file(test.path("in.m2v"), stream_builder().picture().slice(1, 20).bytes);
    fs::create_directory(test.path("platte"));
    // Even root may be refused a mount, for instance in a container, so a failure here becomes a
    // reason to skip, with the system's text.
    if (mount("tmpfs", test.path("platte").c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
        return std::string("cannot mount here: ") + strerror(errno);
    }
    const std::string mount_point = test.path("platte");
    // Registered after the mount succeeded, so a failed one is not unmounted. The path is copied,
    // since the step runs from the fixture's destructor, after this function has ended.
    test.undo_steps.push_back([mount_point] { umount(mount_point.c_str()); });
    return {};
}

// 192-byte packets: a 4-byte time stamp, then a transport packet.
std::vector<std::uint8_t> m2ts_packets(int count)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
        // Four zero bytes, a 4-byte header that begins with the sync byte 47, and 184 bytes FF
        // make 192. The sync bytes therefore stand at offsets 4, 196, 388 and so on, not at 0.
        const std::vector<std::uint8_t> packet = hex_bytes("00 00 00 00 47 1F FF 10 FF*184");
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    }
    return bytes;
}

// The format rows call their file quelle, without an extension, so the hint must come from the
// bytes. The 192-byte stream is tried with six packets and with one, where no second sync byte
// confirms the spacing.
INSTANTIATE_TEST_SUITE_P(
    table, failure_cause_lines,
    ::testing::Values(
        cause_case{"missing_source", nothing, {"fehlt.m2v"}, source_open_error,
                   "Hinweis: fehlt.m2v: Datei oder Ordner nicht gefunden."},
        cause_case{"source_in_a_missing_folder", nothing, {"weg/film.m2v", "out.m2v"}, source_open_error,
                   "Hinweis: weg/film.m2v: Datei oder Ordner nicht gefunden."},
        cause_case{"unreadable_source",
                   [](failure_causes& test) {
                       // The file must be written before its rights are taken away, since
                       // perms::none shuts out its owner too.
                       write_file(test.path("geheim.m2v"), hex_bytes("00 00 01 B3"));
                       fs::permissions(test.path("geheim.m2v"), fs::perms::none);
                       return posix_rights_only();
                   },
                   {"geheim.m2v", "out.m2v"}, source_open_error,
                   "Hinweis: geheim.m2v: Keine Leseberechtigung f\xC3\xBCr die Datei.", true},
        cause_case{"target_in_a_folder_closed_to_writing", closed_folder, {"in.m2v", "ordner/out.m2v"},
                   target_open_error,
                   "Hinweis: ordner/out.m2v: Keine Schreibberechtigung f\xC3\xBCr die Datei oder ihren Ordner.", true},
        cause_case{"target_on_a_read_only_file_system", read_only_mount, {"in.m2v", "platte/out.m2v"},
                   target_open_error,
                   "Hinweis: platte/out.m2v: Der Datentr\xC3\xA4ger ist schreibgesch\xC3\xBCtzt (nur lesbar "
                   "eingebunden)."},
        cause_case{"empty_source", source_of({}), {"quelle", "out.m2v"}, header_error,
                   "Hinweis: quelle: Die Quelldatei ist leer."},
        cause_case{"matroska", source_of(hex_bytes("1A 45 DF A3 9F 42 86 81 01 42 F7 81 01")),
                   {"quelle", "out.m2v"}, header_error,
                   "Hinweis: quelle: Das ist eine Matroska-Datei (.mkv)" + other_formats},
        cause_case{"mp4", source_of(hex_bytes("00 00 00 20 66 74 79 70 69 73 6F 6D 00 00 02 00")),
                   {"quelle", "out.m2v"}, header_error, "Hinweis: quelle: Das ist eine MP4-Datei" + other_formats},
        cause_case{"m2ts", source_of(m2ts_packets(6)), {"quelle", "out.m2v"}, header_error,
                   "Hinweis: quelle: Das ist ein Transportstrom mit 192-Byte-Paketen (M2TS, .m2ts, .mts); solche "
                   "bereinigt vindrel noch nicht."},
        cause_case{"short_m2ts", source_of(m2ts_packets(1)), {"quelle", "out.m2v"}, header_error,
                   "Hinweis: quelle: Das ist ein Transportstrom mit 192-Byte-Paketen (M2TS, .m2ts, .mts); solche "
                   "bereinigt vindrel noch nicht."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
