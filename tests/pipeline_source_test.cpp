// A source that is no regular file (a pipe, a FIFO, process substitution) is read to
// its end in full chunks, however its writer hands the data over, so that the target
// and the report are those of a file with the same bytes.

#include "console/console_number_style.h"
#include "support/hex_bytes.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/stream_builder.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vindrel::testing {
namespace {

constexpr std::size_t chunk = 1048576;
const std::string header_error = "Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!\n";
// The first progress line of a stream of unknown size, once a chunk has been read.
const std::string first_line =
    "\rFortschritt: 1.048.576 Bytes / entfernt:           0 (0,0%) /   0,0 MB/s";

// A stream of exactly `size` bytes: pictures with stuffing after slices of three rows,
// of other lengths in each picture, so that regions run across the chunk ends and the
// verbose report has a row per slice code and differing minimums and maximums.
std::vector<std::uint8_t> stream_of_size(std::size_t size)
{
    stream_builder stream;
    for (std::size_t picture = 0; stream.bytes.size() + 50000 < size; ++picture) {
        stream.picture()
            .slice(0x01, 9000 + picture)
            .stuffing(picture % 5)
            .slice(0x02, 20000)
            .stuffing(300 + 7 * picture)
            .slice(0x24, 12000)
            .stuffing(4000 + 13 * picture);
    }
    // The last slice is padded so that its stuffing and the end code end the stream at `size`.
    constexpr std::size_t last_stuffing = 1000;
    stream.slice(0x24, size - stream.bytes.size() - 4 - (last_stuffing + 1) - 4);
    stream.stuffing(last_stuffing).start_code(0xB7);
    return stream.bytes;
}

class pipeline_source : public ::testing::Test, protected vindrel_in_scratch_folder {
protected:
    child_options reading_a_pipe() const
    {
        child_options options = in_folder();
        options.input_pipe = true;
        return options;
    }
    // Writes `source` to the run's standard input in pieces of these lengths, each once
    // the one before has been read, so that no read of the run gets more than one piece.
    // False once the run no longer takes any.
    static bool feed_in_pieces(child_process& run, const std::vector<std::uint8_t>& source,
                               const chunk_lengths& lengths)
    {
        bool taken = true;
        for_each_chunk(source.size(), lengths, [&](std::size_t offset, std::uint32_t length) {
            taken = taken && run.write_input(source.data() + offset, length) && run.wait_until_input_is_read();
        });
        return taken;
    }
    // The run has cleaned `source` into `target` and reported the bytes it read.
    static void expect_cleaned(const program_result& result, const std::vector<std::uint8_t>& source,
                               const std::string& target)
    {
        EXPECT_EQ(result.exit_status, 0) << result.output;
        EXPECT_EQ(read_file(target), clean_in_chunks(source, chunk).target);
        std::ostringstream size;
        set_up_console_number_style(size);
        size << source.size();
        EXPECT_TRUE(report_part(result.output).starts_with("Dateigroesse: " + size.str() + " Bytes => "))
            << result.output;
    }
};

// Lengths of the pieces the writer hands over in turn: single bytes, a page, more than
// a pipe holds at once, and almost a whole chunk.
const chunk_lengths uneven_pieces{1, 7, 4096, 65537, 3, chunk - 1, 2};

struct stream_size_case {
    const char* name;
    std::size_t size;
};

std::ostream& operator<<(std::ostream& out, const stream_size_case& c) { return out << c.name; }

class pipeline_source_in_pieces : public pipeline_source, public ::testing::WithParamInterface<stream_size_case> {};

TEST_P(pipeline_source_in_pieces, gives_the_target_and_report_of_a_file)
{
    const std::vector<std::uint8_t> source = stream_of_size(GetParam().size);
    ASSERT_EQ(source.size(), GetParam().size);
    write_file(path("in.m2v"), source);
    const program_result from_file = clean({"-v", "in.m2v", "file.m2v"});

    child_process run = start_vindrel({"-v", "/dev/stdin", "piped.m2v"}, reading_a_pipe());
    EXPECT_TRUE(feed_in_pieces(run, source, uneven_pieces));
    const program_result from_pipe = run.finish();

    EXPECT_EQ(from_pipe.exit_status, 0) << from_pipe.output;
    EXPECT_EQ(read_file(path("piped.m2v")), read_file(path("file.m2v")));
    EXPECT_NE(from_file.output.find("Slice|Bildzeilen|"), std::string::npos) << from_file.output;
    EXPECT_EQ(report_without_duration(from_pipe.output), report_without_duration(from_file.output));
}

// A stream within one chunk shows no share in its totals row, which a run gets right
// only when it gathers all pieces into that one chunk; a stream that ends exactly at a
// chunk end meets the end of the data with an empty read.
INSTANTIATE_TEST_SUITE_P(sizes, pipeline_source_in_pieces,
                         ::testing::Values(stream_size_case{"within_one_chunk", 500000},
                                           stream_size_case{"exactly_two_chunks", 2 * chunk},
                                           stream_size_case{"beyond_two_chunks", 2700000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(pipeline_source, progress_shows_the_bytes_read_and_ends_with_their_total)
{
    const std::vector<std::uint8_t> source = stream_of_size(2700000);
    child_process run = start_vindrel({"/dev/stdin", "out.m2v"}, reading_a_pipe());

    // The first line comes once the first chunk is full, and not before.
    const std::vector<std::uint8_t> first_chunk(source.begin(), source.begin() + chunk);
    ASSERT_TRUE(feed_in_pieces(run, first_chunk, uneven_pieces));
    ASSERT_TRUE(run.wait_for_output(" MB/s"));
    ASSERT_TRUE(run.output().ends_with("\n\n" + first_line)) << run.output();
    // A new line comes at most every quarter second; this much time has surely passed
    // since the first one when the second chunk is complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run.write_input(source.data() + chunk, source.size() - chunk));
    const program_result result = run.finish();

    expect_cleaned(result, source, path("out.m2v"));
    // Whether or not the third chunk ends late enough for a line of its own, the total
    // is shown once, right before the report.
    const auto later_line = [](const std::string& bytes) {
        return "\rFortschritt: " + bytes +
               " Bytes / entfernt: +[0-9.]+ \\([0-9]+,[0-9]%\\) / +[^ ]+ MB/s *";
    };
    const std::regex lines(later_line("2\\.097\\.152") + later_line("2\\.700\\.000") +
                           "\nDateigroesse: 2\\.700\\.000 Bytes => ");
    EXPECT_TRUE(std::regex_search(result.output, lines)) << result.output;
}

// Fed a byte at a time, the header is checked on the whole first chunk, here all the data.
TEST_F(pipeline_source, without_sequence_header_fails_and_writes_nothing)
{
    const std::pair<const char*, std::string> cases[] = {
        {"", "Hinweis: /dev/stdin: Die Quelldatei ist leer.\n"}, {"00 00 01", ""}, {"00 00 01 B5 47 00 00 01 B3", ""}};
    for (const auto& [source, hint] : cases) {
        SCOPED_TRACE(std::string("source: ") + source);
        child_process run = start_vindrel({"/dev/stdin", "out.m2v"}, reading_a_pipe());
        EXPECT_TRUE(feed_in_pieces(run, hex_bytes(source), {1}));
        const program_result result = run.finish();
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner + "Verarbeite: /dev/stdin\nAusgabe in: out.m2v\n\n" + header_error + hint);
        EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{});
    }
}

TEST_F(pipeline_source, named_fifo_waits_for_its_writer)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows has no FIFOs and no names for other descriptors";
    }
    const std::vector<std::uint8_t> source = stream_of_size(2700000);
    write_file(path("in.m2v"), source);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    child_process run = start_vindrel({"fifo", "out.m2v"}, in_folder());
    ASSERT_TRUE(run.wait_for_output("Ausgabe in: out.m2v\n\n"));

    const program_result writer =
        run_program("/bin/sh", {"sh", "-c", "cat in.m2v > fifo"}, {scratch.folder().string()});
    EXPECT_EQ(writer.exit_status, 0) << writer.error_output;
    expect_cleaned(run.finish(), source, path("out.m2v"));
}

TEST_F(pipeline_source, interruption_ends_the_wait_for_a_fifo_writer)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows has no FIFOs and no names for other descriptors";
    }
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    child_process run = start_vindrel({"fifo", "out.m2v"}, in_folder());
    ASSERT_TRUE(run.wait_for_output("Ausgabe in: out.m2v\n\n"));
    run.send_signal(SIGINT);
    const program_result result = run.finish();

    EXPECT_EQ(result.signal, SIGINT) << "a shell loop must see the interruption";
    EXPECT_EQ(result.output, banner + "Verarbeite: fifo\nAusgabe in: out.m2v\n\nFehler: Abgebrochen!\n");
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{"fifo"});
}

TEST_F(pipeline_source, process_substitution_is_read_to_its_end)
{
    if (testing_windows_build()) {
        GTEST_SKIP() << "Windows has no FIFOs and no names for other descriptors";
    }
    const std::vector<std::uint8_t> source = stream_of_size(2700000);
    write_file(path("in.m2v"), source);
    const std::vector<std::string> bash{"bash", "-c", "exec \"$0\" <(cat in.m2v) out.m2v", vindrel_program()};
    const program_result result = run_program("/bin/bash", bash, {scratch.folder().string()});

    EXPECT_TRUE(std::regex_search(result.output, std::regex("\nVerarbeite: /dev/fd/[0-9]+\n"))) << result.output;
    expect_cleaned(result, source, path("out.m2v"));
}

// How the caller hands the stream over on standard input.
enum class handed_over { pipe, socket, file_read_in_part };

struct caller_source_case {
    const char* name;
    const char* source_name;
    handed_over kind;
};

std::ostream& operator<<(std::ostream& out, const caller_source_case& c) { return out << c.name; }

// A source the caller has opened and names by its descriptor. The test keeps the end the
// run reads from, to see what the run has left unread.
class caller_source : public pipeline_source, public ::testing::WithParamInterface<caller_source_case> {
protected:
    void SetUp() override
    {
        if (testing_windows_build() && !std::string_view(GetParam().source_name).starts_with("/dev/std")) {
            GTEST_SKIP() << "Windows has names only for the standard streams";
        }
    }
    ~caller_source() override
    {
        if (reading != -1) {
            close(reading);
        }
    }
    // Options that give the run `source` on its standard input, handed over as the case says.
    child_options handing_over(const std::vector<std::uint8_t>& source)
    {
        child_options options = in_folder();
        int ends[2] = {-1, -1};
        if (GetParam().kind == handed_over::file_read_in_part) {
            // The caller has read the first bytes already.
            write_file(path("handed_over"), {'s', 'e', 'e', 'n'});
            append_file(path("handed_over"), source);
            reading = open(path("handed_over").c_str(), O_RDONLY | O_CLOEXEC);
            EXPECT_EQ(lseek(reading, 4, SEEK_SET), 4);
            options.input_descriptor = reading;
            return options;
        }
        EXPECT_EQ(GetParam().kind == handed_over::pipe ? pipe2(ends, O_CLOEXEC)
                                                      : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends),
                  0);
        // The stream fits in what either holds.
        EXPECT_EQ(write(ends[1], source.data(), source.size()), static_cast<ssize_t>(source.size()));
        close(ends[1]);
        reading = ends[0];
        options.input_descriptor = reading;
        return options;
    }
    std::vector<std::uint8_t> left_unread() const
    {
        std::vector<std::uint8_t> bytes;
        std::uint8_t piece[65536];
        for (ssize_t count; (count = read(reading, piece, sizeof piece)) > 0;) {
            bytes.insert(bytes.end(), piece, piece + count);
        }
        return bytes;
    }

    const std::vector<std::uint8_t> source = stream_of_size(60000);
    int reading = -1;
};

// Opened under its name a socket cannot be read at all, and a file would be read from
// its start, not from where the caller has got to.
TEST_P(caller_source, is_read_through_the_callers_descriptor)
{
    child_process run = start_vindrel({GetParam().source_name, "out.m2v"}, handing_over(source));
    expect_cleaned(run.finish(), source, path("out.m2v"));
}

INSTANTIATE_TEST_SUITE_P(
    kinds, caller_source,
    ::testing::Values(caller_source_case{"standard_input_socket", "/dev/stdin", handed_over::socket},
                      caller_source_case{"descriptor_pipe", "/dev/fd/0", handed_over::pipe},
                      caller_source_case{"process_descriptor_socket", "/proc/self/fd/0", handed_over::socket},
                      caller_source_case{"standard_input_file_read_in_part", "/dev/stdin",
                                         handed_over::file_read_in_part},
                      // Other spellings of the same names, which the system reads alike.
                      caller_source_case{"doubled_slash_socket", "//dev/stdin", handed_over::socket},
                      caller_source_case{"dot_part_socket", "/dev/./fd//0", handed_over::socket},
                      caller_source_case{"thread_descriptor_file_read_in_part", "/proc/thread-self/fd/0",
                                         handed_over::file_read_in_part}),
    [](const auto& info) { return std::string(info.param.name); });

// "/dev/stdin.CLEANED.m2v" would be a file in /dev, or an open error after the first
// chunk of the stream is gone.
class caller_source_without_target : public caller_source {};

TEST_P(caller_source_without_target, stops_before_reading)
{
    child_process run = start_vindrel({GetParam().source_name}, handing_over(source));
    const program_result result = run.finish();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner + "Fehler: Zieldateiname fehlt!\n");
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{});
    EXPECT_EQ(left_unread(), source);
}

TEST_P(caller_source_without_target, is_analysed_without_one)
{
    child_process run = start_vindrel({"-a", GetParam().source_name}, handing_over(source));
    const program_result result = run.finish();
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_TRUE(report_part(result.output).starts_with("Dateigroesse: 60.000 Bytes => ")) << result.output;
    EXPECT_EQ(file_names(scratch.folder()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    names, caller_source_without_target,
    ::testing::Values(caller_source_case{"standard_input", "/dev/stdin", handed_over::socket},
                      caller_source_case{"descriptor", "/dev/fd/0", handed_over::pipe},
                      caller_source_case{"process_descriptor", "/proc/self/fd/0", handed_over::pipe},
                      caller_source_case{"doubled_slash", "//dev/stdin", handed_over::pipe}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vindrel::testing
