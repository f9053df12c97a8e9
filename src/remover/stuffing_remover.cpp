#include "remover/stuffing_remover.h"

#include "console/console_number_style.h"
#include "console/yes_no_question.h"
#include "remover/fatal_error.h"
#include "remover/final_report.h"
#include "remover/stuffing_filter.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

namespace vindrel {

namespace {

constexpr std::uint8_t sequence_header_code[] = {0x00, 0x00, 0x01, 0xB3};

constexpr const char* target_open_error = "Fehler: Fehler beim Öffnen der Zieldatei!";
constexpr const char* target_write_error = "Fehler: Fehler beim Schreiben der Zieldatei!";
constexpr const char* target_not_durable_error =
    "Fehler: Die Zieldatei ist geschrieben, aber vielleicht noch nicht dauerhaft gespeichert!";

} // namespace

stuffing_remover::stuffing_remover(const char* source_name, const char* target_name, bool verbose,
                                   bool write_target)
    : source_name(source_name), target_name(target_name), verbose(verbose), write_target(write_target),
      buffer(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_capacity)),
      progress(std::cout, wall_clock_milliseconds, platform::console_width)
{
}

void stuffing_remover::run()
{
    announce();
    open_source();
    // Everything about the target is settled before the first source byte, the temporary
    // file created: a stream that cannot be read twice is never read for a target that
    // cannot be written.
    if (write_target) {
        check_target();
        open_target();
    }
    read_chunk();
    check_sequence_header();
    // Only a FIFO without a reader so far is left: it is waited for as late as this.
    if (write_target && !target.wait_for_reader()) {
        fail(target_open_error);
    }
    set_up_console_number_style(std::cout);
    // Noted first: an interruption may come while the line is being written.
    platform::note_console_line_open(true);
    progress.show_first(bytes_read, file_size, statistics.removed_bytes());
    scan();
    close_files();
    print_report();
}

void stuffing_remover::keep(const std::uint8_t* data, std::size_t length)
{
    if (write_target && !target.write(data, length)) {
        fail(target_write_error);
    }
}

void stuffing_remover::announce() const
{
    std::printf("Verarbeite: %s\n", source_name);
    if (write_target) {
        std::printf("Ausgabe in: %s\n", target_name);
    }
    std::printf("\n");
    // Out before the source may keep the program waiting (a FIFO without a writer).
    std::fflush(stdout);
}

void stuffing_remover::open_source()
{
    switch (source.open(source_name, chunk_capacity)) {
    case source_file::open_result::opened:
        break;
    case source_file::open_result::is_directory:
        throw fatal_error("Fehler: Quelldatei ist keine reguläre Datei!");
    case source_file::open_result::cannot_open:
        throw fatal_error("Fehler: Fehler beim Öffnen der Quelldatei!");
    }
    file_size = source.size();
}

void stuffing_remover::read_chunk()
{
    const long long count = source.read_chunk(buffer.get(), chunk_capacity);
    // A file that ends before its measured size has shrunk or cannot be read, and a
    // target made from it would be incomplete. One that grows is read to its new end.
    if (count < 0 || (count < chunk_capacity && bytes_read + static_cast<std::uint64_t>(count) < file_size)) {
        fail("Fehler: Fehler beim Lesen der Quelldatei!");
    }
    chunk_length = static_cast<std::uint32_t>(count);
    bytes_read += chunk_length;
}

void stuffing_remover::check_sequence_header()
{
    if (chunk_length < sizeof sequence_header_code ||
        !std::equal(std::begin(sequence_header_code), std::end(sequence_header_code), buffer.get())) {
        source.close();
        fail("Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!");
    }
}

void stuffing_remover::check_target()
{
    // Writing the target would destroy a source that is the same file under another
    // name, a hard link or a symbolic link. A file the caller opened for the target is
    // looked at through its handle: a name such as /dev/stdout leads elsewhere by now.
    const platform::file_status source_status = platform::status_of(source_name);
    const platform::file_status target_status = caller_target != platform::no_file
                                                    ? platform::status_of(caller_target)
                                                    : platform::status_of(target_name);
    if (source_status.type != platform::file_type::missing && target_status.type != platform::file_type::missing &&
        source_status.identity == target_status.identity) {
        throw fatal_error("Fehler: Zieldatei und Quelldatei sind dieselbe Datei!");
    }
    // A file the caller opened is written as it is.
    if (caller_target != platform::no_file) {
        return;
    }
    // A symbolic link stays a link: the file it points to receives the result.
    const std::string final_name = platform::resolve_links(target_name);
    if (final_name.empty() || !target.prepare(final_name)) {
        throw fatal_error(target_open_error);
    }
}

void stuffing_remover::open_target()
{
    if (caller_target != platform::no_file) {
        target.adopt(caller_target);
    } else if (target.kind() == platform::target_kind::device) {
        // A device or a FIFO has no content to keep and cannot be replaced.
        if (!target.open_directly()) {
            throw fatal_error(target_open_error);
        }
    } else {
        open_target_by_name();
    }
    // Binary data would garble the terminal.
    if (target.is_terminal()) {
        target.abandon();
        throw fatal_error("Fehler: Zieldatei ist ein Terminal!");
    }
}

void stuffing_remover::open_target_by_name()
{
    // Named: with several files dropped at once, the question must say which one it means.
    if (ask_before_replacing && target.kind() == platform::target_kind::existing_file &&
        !ask_yes_no((std::string(target_name) + " gibt es schon. Überschreiben? (j/N) ").c_str())) {
        throw fatal_error("Fehler: Zieldatei wird nicht überschrieben!");
    }
    if (!target.create_replacement()) {
        throw fatal_error(target_open_error);
    }
}

void stuffing_remover::scan()
{
    stuffing_filter<stuffing_remover> filter(*this, statistics);
    while (chunk_length != 0) {
        filter.filter_chunk(buffer.get(), chunk_length);
        // The kept ranges point into the buffer, which the next read overwrites.
        if (write_target && !target.flush()) {
            fail(target_write_error);
        }
        progress.update(bytes_read, statistics.removed_bytes());
        read_chunk();
    }
    filter.finish();
    progress.finish(bytes_read, statistics.removed_bytes());
}

void stuffing_remover::close_files()
{
    // A failed close may be the first sign of a failed write.
    if (write_target) {
        switch (target.commit()) {
        case target_file::commit_result::done:
            break;
        case target_file::commit_result::failed:
            fail(target_write_error);
        case target_file::commit_result::not_durable:
            // The old target is gone: saying the write failed would let the user count on it.
            fail(target_not_durable_error);
        }
    }
    source.close();
    // A target written under a temporary name was put in its place by the commit; one
    // written directly is complete once closed, and an analysis once the scan is over.
    platform::complete_job([] { return true; });
}

void stuffing_remover::fail(const char* message)
{
    if (progress.line_open()) {
        std::cout << '\n' << std::flush;
    }
    // Noted once the line end is out; an interruption before that adds one of its own.
    platform::note_console_line_open(false);
    target.abandon();
    throw fatal_error(message);
}

void stuffing_remover::print_report()
{
    report_figures figures;
    figures.file_size = bytes_read;
    figures.duration_milliseconds = progress.elapsed_milliseconds();
    figures.verbose = verbose;
    platform::note_console_line_open(false);
    write_final_report(std::cout, figures, statistics);
}

} // namespace vindrel
