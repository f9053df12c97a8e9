/*
 * Runs the program on files in a scratch folder and checks the exit status, the exact console text
 * and the bytes of the target. The failure cases cover a source that is missing or does not begin
 * with a sequence header, and expect an existing target to stay untouched and a new one not to
 * appear. The success cases take their expected bytes from clean_in_chunks, fed the whole source
 * as one chunk, so the program's own chunked reading is measured against an undivided pass.
 */
#include "support/hex_bytes.h"
#include "support/recording_listener.h"
#include "support/scratch_directory.h"
#include "support/vindrel_in_scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vindrel::testing {
namespace {

// The literal is split after \x96 because a hex escape takes in every hex digit that follows, and
// the two f of "ffnen" would count as such.
const std::string open_error = "Fehler: Fehler beim \xC3\x96"
                               "ffnen der Quelldatei!\n";
const std::string header_error = "Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!\n";

class source_and_target : public ::testing::Test, protected vindrel_in_scratch_folder {};

TEST_F(source_and_target, missing_source_fails_and_creates_no_target)
{
    const program_result result = clean({"missing.m2v"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.output, banner + "Verarbeite: missing.m2v\nAusgabe in: missing.CLEANED.m2v\n\n" + open_error +
                                 "Hinweis: missing.m2v: Datei oder Ordner nicht gefunden.\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.path("missing.CLEANED.m2v")));
}

TEST_F(source_and_target, source_without_sequence_header_fails_and_leaves_the_target_alone)
{
    // Prefixes of the start code that end too early, a complete start code of another value, and a
    // sequence header that is not at the beginning. Only the empty source gets a hint after the
    // error.
    const std::pair<const char*, std::string> cases[] = {
        {"", "Hinweis: in.m2v: Die Quelldatei ist leer.\n"}, {"00", ""}, {"00 00", ""}, {"00 00 01", ""},
        {"00 00 01 B5", ""}, {"47 00 00 01 B3", ""}};
    for (const auto& [source, hint] : cases) {
        SCOPED_TRACE(std::string("source: ") + source);
        write_file(scratch.path("in.m2v"), hex_bytes(source));
        write_file(scratch.path("out.m2v"), {'k', 'e', 'e', 'p'});
        const program_result result = clean({"in.m2v", "out.m2v"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner + "Verarbeite: in.m2v\nAusgabe in: out.m2v\n\n" + header_error + hint);
        // The inner parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(read_file(scratch.path("out.m2v")), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    }
}

TEST_F(source_and_target, zeros_before_the_sequence_header_are_copied_as_they_are)
{
    // The zeros fill two chunks of 1 MiB and 5 bytes of a third, so the 01 B3 that makes the
    // source acceptable arrives only in the third chunk.
    std::vector<std::uint8_t> across_chunks(2 * 1048576 + 5, 0x00);
    const std::vector<std::uint8_t> rest = hex_bytes("01 B3 47 00 00 01 01 47 00*9 01 B7");
    across_chunks.insert(across_chunks.end(), rest.begin(), rest.end());
    for (const std::vector<std::uint8_t>& source :
         {hex_bytes("00 00 00 01 B3 47 00 00 01 01 47 00*9 01 B7"), hex_bytes("00*1000 00 00 01 B3 47"),
          across_chunks}) {
        SCOPED_TRACE("size " + std::to_string(source.size()));
        write_file(scratch.path("in.m2v"), source);
        const program_result result = clean({"in.m2v", "out.m2v"});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(scratch.path("out.m2v")), clean_in_chunks(source, source.size()).target);
    }
}

TEST_F(source_and_target, program_stream_is_pointed_to_its_recipe)
{
    // The second source has two extra zeros before its start code, so the hint must not depend on
    // the code being at offset 0.
    for (const char* source : {"00 00 01 BA 44 00 04 00 04 01", "00 00 00 00 01 BA 44 00 04 00 04 01"}) {
        SCOPED_TRACE(std::string("source: ") + source);
        write_file(scratch.path("in.mpg"), hex_bytes(source));
        const program_result result = clean({"in.mpg", "out.m2v"});
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(result.output, banner + "Verarbeite: in.mpg\nAusgabe in: out.m2v\n\n" + header_error +
                                     "Hinweis: in.mpg: Das ist ein Programmstrom (.mpg, .vob); ihn bereinigt das "
                                     "Rezept vindrel-aufnahme, unter Windows ffmpeg (siehe LIESMICH).\n");
        EXPECT_FALSE(std::filesystem::exists(scratch.path("out.m2v")));
    }
}

TEST_F(source_and_target, existing_target_is_truncated_and_rewritten)
{
    write_file(scratch.path("in.m2v"), hex_bytes("00 00 01 B3"));
    // The old content is longer than the 4 bytes to be written, so a target that was not truncated
    // would show leftover 0x55 bytes.
    write_file(scratch.path("out.m2v"), std::vector<std::uint8_t>(100, 0x55));
    EXPECT_EQ(clean({"in.m2v", "out.m2v"}).exit_status, 0);
    EXPECT_EQ(read_file(scratch.path("out.m2v")), hex_bytes("00 00 01 B3"));
}

// A stream whose stuffing runs across the end of the first 1 MiB chunk.
std::vector<std::uint8_t> stream_of_size(std::size_t size)
{
    // The zero run starts 20 bytes before the chunk end. With size 1048600 it is 41 zeros long, 20
    // in the first chunk and 21 in the second; with 1048577 only the final byte falls into the
    // second chunk. The size must exceed 1048556 by at least 3 for the closing code to fit behind
    // the payload.
    std::vector<std::uint8_t> source = hex_bytes("00 00 01 B3 00 00 01 01");
    source.resize(1048576 - 20, 0x47);
    source.resize(size, 0x00);
    source[size - 3] = 0x01; // 00 00 01 B7 ends the stream, and the zero run before it
    source[size - 2] = 0xB7;
    source[size - 1] = 0x00;
    return source;
}

TEST_F(source_and_target, chunk_ends_do_not_change_the_target)
{
    struct size_case {
        std::size_t size;
        const char* progress;
    };
    // The percentage is rounded down: 1048576 of 1048577 bytes is 99.9999%, shown as 99%.
    for (const size_case& c : {size_case{1048576, "\rFortschritt: 100%"},
                               size_case{1048577, "\rFortschritt:  99%"},
                               size_case{1048600, "\rFortschritt:  99%"}}) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const std::vector<std::uint8_t> source = stream_of_size(c.size);
        write_file(scratch.path("in.m2v"), source);
        const program_result result = clean({"in.m2v", "out.m2v"});
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(read_file(scratch.path("out.m2v")), clean_in_chunks(source, source.size()).target);
        // The blank line in front ties the match to the first progress line; a later one follows
        // another progress line instead.
        EXPECT_NE(result.output.find(std::string("\n\n") + c.progress), std::string::npos);
    }
}

TEST_F(source_and_target, sequence_header_alone_is_copied)
{
    write_file(scratch.path("in.m2v"), hex_bytes("00 00 01 B3"));
    // Without a target argument the default name is used, and the verbose report has to cope with
    // a stream that has no slices.
    const program_result result = clean({"-v", "in.m2v"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(read_file(scratch.path("in.CLEANED.m2v")), hex_bytes("00 00 01 B3"));
}

} // namespace
} // namespace vindrel::testing
