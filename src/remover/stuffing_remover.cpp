#include "remover/stuffing_remover.h"

#include "console/console_number_style.h"
#include "console/yes_no_question.h"
#include "remover/failure_hint.h"
#include "remover/fatal_error.h"
#include "remover/final_report.h"
#include "remover/source_start.h"
#include "stuffing/byte_search.h"
#include "stuffing/stuffing_filter.h"
#include "transport/packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

namespace vindrel {

namespace {

constexpr std::uint8_t sequence_header_value = 0xB3;
constexpr std::uint8_t pack_header_value = 0xBA;

constexpr const char* target_open_error = "Fehler: Fehler beim Öffnen der Zieldatei!";
constexpr const char* target_write_error = "Fehler: Fehler beim Schreiben der Zieldatei!";
constexpr const char* target_not_durable_error =
    "Fehler: Die Zieldatei ist geschrieben, aber vielleicht noch nicht dauerhaft gespeichert!";
constexpr const char* header_error = "Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!";

// What a source of another kind is, said after the header error; %s stands for its name.
const char* kind_hint(start_kind kind)
{
    switch (kind) {
    case start_kind::empty:
        return "Hinweis: %s: Die Quelldatei ist leer.";
    case start_kind::matroska:
        return "Hinweis: %s: Das ist eine Matroska-Datei (.mkv); vindrel liest nur MPEG-2-Video (.m2v) und "
               "Transportströme (.ts).";
    case start_kind::mp4:
        return "Hinweis: %s: Das ist eine MP4-Datei; vindrel liest nur MPEG-2-Video (.m2v) und Transportströme (.ts).";
    case start_kind::m2ts:
        return "Hinweis: %s: Das ist ein Transportstrom mit 192-Byte-Paketen (M2TS, .m2ts, .mts); solche bereinigt "
               "vindrel noch nicht.";
    default:
        return nullptr;
    }
}

// Memory for the chunk buffer, as a large page where the system grants one.
std::uint8_t* allocate_chunk_buffer()
{
    static_assert(stuffing_remover::chunk_capacity <= platform::large_page_size);
    void* memory = ::operator new(platform::large_page_size, std::align_val_t{platform::large_page_size});
    platform::advise_large_pages(memory, platform::large_page_size);
    return static_cast<std::uint8_t*>(memory);
}

} // namespace

void stuffing_remover::large_page_release::operator()(std::uint8_t* memory) const
{
    ::operator delete(memory, std::align_val_t{platform::large_page_size});
}

stuffing_remover::stuffing_remover(const char* source_name, const char* target_name, bool verbose,
                                   bool write_target)
    : source_name(source_name), target_name(target_name), verbose(verbose), write_target(write_target),
      buffer(allocate_chunk_buffer()),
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
    check_source_kind();
    // Only a FIFO without a reader so far is left: it is waited for as late as this.
    if (write_target && !target.wait_for_reader()) {
        fail(target_failure(target_open_error));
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
    bytes_written += length;
    if (write_target && !target.write(data, length)) {
        fail(target_failure(target_write_error));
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
        throw fatal_error(with_hint("Fehler: Quelldatei ist keine reguläre Datei!",
                                    failure_hint(platform::failure_cause::is_directory, file_role::source,
                                                 source_name)));
    case source_file::open_result::cannot_open:
        throw fatal_error(with_hint("Fehler: Fehler beim Öffnen der Quelldatei!",
                                    failure_hint(source.failure(), file_role::source, source_name)));
    }
    file_size = source.size();
}

void stuffing_remover::read_chunk(std::uint32_t offset)
{
    const std::uint32_t wanted = chunk_capacity - offset;
    const long long count = source.read_chunk(buffer.get() + offset, wanted);
    // A file that ends before its measured size has shrunk or cannot be read, and a
    // target made from it would be incomplete. One that grows is read to its new end.
    if (count < 0 || (count < wanted && bytes_read + static_cast<std::uint64_t>(count) < file_size)) {
        fail(with_hint("Fehler: Fehler beim Lesen der Quelldatei!",
                       failure_hint(count < 0 ? source.failure() : platform::failure_cause::unknown,
                                    file_role::source, source_name)));
    }
    chunk_length = offset + static_cast<std::uint32_t>(count);
    bytes_read += static_cast<std::uint64_t>(count);
}

void stuffing_remover::check_source_kind()
{
    const source_start start = recognise_start(buffer.get(), chunk_length);
    if (start.kind == start_kind::transport_stream) {
        transport_stream = true;
        first_packet = static_cast<std::uint32_t>(start.first_packet);
        return;
    }
    if (start.kind == start_kind::sequence_header) {
        return;
    }
    if (const char* hint = kind_hint(start.kind)) {
        source.close();
        fail(with_hint(header_error, named_hint(hint, source_name)));
    }
    const bool program_stream = skip_leading_zeros() && buffer[1] == pack_header_value;
    if (leading_zeros >= 2 && chunk_length >= 2 && buffer[0] == 0x01 && buffer[1] == sequence_header_value) {
        return;
    }
    source.close();
    // The temporary file made before the first read goes again.
    if (program_stream) {
        fail(with_hint(header_error,
                       named_hint("Hinweis: %s: Das ist ein Programmstrom (.mpg, .vob); ihn bereinigt das Rezept "
                                  "vindrel-aufnahme, unter Windows ffmpeg (siehe LIESMICH).",
                                  source_name)));
    }
    fail(header_error);
}

bool stuffing_remover::skip_leading_zeros()
{
    // Zero bytes may stand before the first start code, as many as there are: they are
    // counted rather than held, and the chunk is moved to begin at the first other
    // byte, so that the start code is found whole whatever the chunks cut.
    std::uint32_t first = find_non_zero(buffer.get(), 0, chunk_length);
    while (first == chunk_length && chunk_length == chunk_capacity) {
        leading_zeros += chunk_length;
        read_chunk();
        first = find_non_zero(buffer.get(), 0, chunk_length);
    }
    leading_zeros += first;
    const std::uint32_t rest = chunk_length - first;
    std::memmove(buffer.get(), buffer.get() + first, rest);
    chunk_length = rest;
    if (first != 0) {
        read_chunk(rest);
    }
    // A start code prefix: two zeros at least, then 01.
    return leading_zeros >= 2 && chunk_length >= 2 && buffer[0] == 0x01;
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
    if (platform::are_same_file(source_status, target_status)) {
        throw fatal_error("Fehler: Zieldatei und Quelldatei sind dieselbe Datei!");
    }
    // A file the caller opened is written as it is.
    if (caller_target != platform::no_file) {
        return;
    }
    // A symbolic link stays a link: the file it points to receives the result.
    const std::string final_name = platform::resolve_links(target_name);
    if (final_name.empty() || !target.prepare(final_name)) {
        throw fatal_error(target_failure(target_open_error));
    }
}

void stuffing_remover::open_target()
{
    if (caller_target != platform::no_file) {
        target.adopt(caller_target);
    } else if (target.kind() == platform::target_kind::device) {
        // A device or a FIFO has no content to keep and cannot be replaced.
        if (!target.open_directly()) {
            throw fatal_error(target_failure(target_open_error));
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
    // Asked before the source is read, so that a no leaves a pipe's stream to its next
    // reader. Named: with several files dropped at once, the question must say which one
    // it means.
    if (ask_before_replacing && target.kind() == platform::target_kind::existing_file &&
        !ask_yes_no((std::string(target_name) + " gibt es schon. Überschreiben? (j/N) ").c_str())) {
        throw fatal_error("Fehler: Zieldatei wird nicht überschrieben!");
    }
    if (!target.create_replacement()) {
        throw fatal_error(target_failure(target_open_error));
    }
}

void stuffing_remover::scan()
{
    if (transport_stream) {
        scan_transport_stream();
    } else {
        scan_elementary_stream();
    }
}

void stuffing_remover::scan_elementary_stream()
{
    stuffing_filter<stuffing_remover> filter(*this, statistics);
    // Zeros in front of the sequence header that no longer stand in the chunk.
    static constexpr std::uint8_t zeros[65536] = {};
    for (std::uint64_t left = leading_zeros; left != 0;) {
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, sizeof zeros));
        filter.filter_chunk(zeros, length);
        if (write_target && !target.flush()) {
            fail(target_failure(target_write_error));
        }
        left -= length;
    }
    while (chunk_length != 0) {
        filter.filter_chunk(buffer.get(), chunk_length);
        // The kept ranges point into the buffer, which the next read overwrites.
        if (write_target && !target.flush()) {
            fail(target_failure(target_write_error));
        }
        progress.update(bytes_read, statistics.removed_bytes());
        read_chunk();
    }
    filter.finish();
    progress.finish(bytes_read, statistics.removed_bytes());
}

void stuffing_remover::scan_transport_stream()
{
    // An analysis only counts the cleaned bytes: it makes the same calls without the copies.
    const auto mode = write_target ? transport::output_mode::bytes : transport::output_mode::count_only;
    transport::transport_cleaner cleaner(transport::transport_cleaner::default_hold_limit, mode);
    const auto removed_so_far = [&] {
        return static_cast<std::int64_t>(bytes_read - bytes_written - cleaner.pending_bytes());
    };
    // The rest of a packet that a cut left in front goes to the target as it is; the
    // cleaner starts at the first whole packet.
    std::uint32_t from = first_packet;
    if (from != 0) {
        keep(buffer.get(), from);
    }
    for (;;) {
        if (chunk_length != 0) {
            cleaner.clean(buffer.get() + from, chunk_length - from);
            from = 0;
        } else {
            cleaner.finish();
        }
        switch (cleaner.state()) {
        case transport::transport_cleaner::verdict::no_video:
            fail(with_hint("Fehler: Der Transportstrom enthält kein MPEG-1- oder MPEG-2-Video!",
                           named_hint("Hinweis: %s: Das Video ist wohl H.264 oder HEVC (HD-Sender), oder der Strom "
                                      "enthält nur Ton; darin gibt es für vindrel nichts zu bereinigen.",
                                      source_name)));
        case transport::transport_cleaner::verdict::no_tables:
            fail("Fehler: Im Transportstrom fehlen die Programmtabellen (PAT und PMT) in den ersten 8 MiB!");
        default:
            break;
        }
        write_cleaned(cleaner.output());
        if (chunk_length == 0) {
            break;
        }
        progress.update(bytes_read, removed_so_far());
        read_chunk();
    }
    statistics = cleaner.statistics();
    transport_figures = cleaner.figures();
    progress.finish(bytes_read, removed_so_far());
}

void stuffing_remover::write_cleaned(transport::cleaned_output& cleaned)
{
    if (cleaned.builds_bytes()) {
        cleaned.for_each_piece([&](const std::uint8_t* data, std::size_t length) { keep(data, length); });
    } else {
        keep(nullptr, cleaned.size());
    }
    // The target queues the pieces, which refer to the chunk and the output's store: both
    // stay as they are until the flush. The output is filled anew from the next chunk.
    if (write_target && !target.flush()) {
        fail(target_failure(target_write_error));
    }
    cleaned.clear();
}

void stuffing_remover::close_files()
{
    // A failed close may be the first sign of a failed write.
    if (write_target) {
        switch (target.commit()) {
        case target_file::commit_result::done:
            break;
        case target_file::commit_result::failed:
            fail(target_failure(target_write_error));
        case target_file::commit_result::not_durable:
            // The old target is gone: saying the write failed would let the user count on it.
            fail(target_not_durable_error);
        case target_file::commit_result::kept_under_temporary_name:
            // The user must learn where the result is, for the old target may be gone.
            fail((std::string(target_write_error) + "\nHinweis: Das Ergebnis ist unter " + target.kept_name() +
                  " erhalten; die alte Zieldatei ist vielleicht schon gelöscht.")
                     .c_str());
        }
    }
    source.close();
    // A target written under a temporary name was put in its place by the commit; one
    // written directly is complete once closed, and an analysis once the scan is over.
    platform::complete_job([] { return true; });
}

std::string stuffing_remover::target_failure(const char* message) const
{
    return with_hint(message, failure_hint(target.failure(), file_role::target, target_name));
}

void stuffing_remover::fail(const std::string& message)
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
    figures.target_size = bytes_written;
    figures.transport = transport_stream ? &transport_figures : nullptr;
    figures.duration_milliseconds = progress.elapsed_milliseconds();
    figures.verbose = verbose;
    platform::note_console_line_open(false);
    write_final_report(std::cout, figures, statistics);
}

} // namespace vindrel
