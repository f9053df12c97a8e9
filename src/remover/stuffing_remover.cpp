#include "remover/stuffing_remover.h"

#include "console/console_number_style.h"
#include "remover/fatal_error.h"
#include "remover/final_report.h"
#include "remover/stuffing_filter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace vindrel {

namespace {

constexpr std::uint8_t sequence_header_code[] = {0x00, 0x00, 0x01, 0xB3};

} // namespace

stuffing_remover::stuffing_remover(const char* source_name, const char* target_name, bool verbose,
                                   bool write_target)
    : source_name(source_name), target_name(target_name), verbose(verbose), write_target(write_target),
      buffer(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_capacity)), progress(std::cout)
{
}

void stuffing_remover::run()
{
    announce();
    open_source();
    read_chunk();
    check_sequence_header();
    if (write_target) {
        open_target();
    }
    set_up_console_number_style(std::cout);
    progress.show_first(bytes_read, file_size, statistics.removed_bytes());
    scan();
    close_files();
    print_report();
}

void stuffing_remover::keep(const std::uint8_t* data, std::size_t length)
{
    if (write_target && !target.write(data, length)) {
        fail("Fehler: Fehler beim Schreiben der Zieldatei!");
    }
}

void stuffing_remover::announce() const
{
    std::printf("Verarbeite: %s\n", source_name);
    if (write_target) {
        std::printf("Ausgabe in: %s\n", target_name);
    }
    std::printf("\n");
}

void stuffing_remover::open_source()
{
    // Anything but a regular file has no size to measure, and a FIFO would block the open.
    std::error_code error;
    const auto type = std::filesystem::status(source_name, error).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::not_found &&
        type != std::filesystem::file_type::none) {
        throw fatal_error("Fehler: Quelldatei ist keine reguläre Datei!");
    }
    source.open(source_name, std::ios::in | std::ios::binary);
    if (!source.is_open()) {
        throw fatal_error("Fehler: Fehler beim Öffnen der Quelldatei!");
    }
    source.seekg(0, std::ios::end);
    const std::streamoff end = source.tellg();
    source.seekg(0, std::ios::beg);
    // A size that cannot be measured leaves 0, which the header check refuses.
    file_size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

void stuffing_remover::read_chunk()
{
    chunk_length = static_cast<std::uint32_t>(std::min<std::uint64_t>(file_size - bytes_read, chunk_capacity));
    source.read(reinterpret_cast<char*>(buffer.get()), chunk_length);
    // The size was measured at the start; a file that shrank or cannot be read
    // delivers less, and a target made from it would be incomplete.
    if (static_cast<std::uint64_t>(source.gcount()) != chunk_length) {
        fail("Fehler: Fehler beim Lesen der Quelldatei!");
    }
    bytes_read += chunk_length;
}

void stuffing_remover::check_sequence_header()
{
    if (chunk_length < sizeof sequence_header_code ||
        !std::equal(std::begin(sequence_header_code), std::end(sequence_header_code), buffer.get())) {
        source.close();
        throw fatal_error("Fehler: Quelldatei beginnt nicht mit MPEG-2 Sequence Header Code!");
    }
}

void stuffing_remover::open_target()
{
    // Truncating the target would destroy a source that is the same file under
    // another name, a hard link or a symbolic link.
    std::error_code error;
    if (std::filesystem::equivalent(source_name, target_name, error)) {
        throw fatal_error("Fehler: Zieldatei und Quelldatei sind dieselbe Datei!");
    }
    if (!target.open(target_name)) {
        throw fatal_error("Fehler: Fehler beim Öffnen der Zieldatei!");
    }
    target_is_ours = std::filesystem::is_regular_file(target_name, error);
}

void stuffing_remover::scan()
{
    stuffing_filter<stuffing_remover> filter(*this, statistics);
    while (chunk_length != 0) {
        filter.filter_chunk(buffer.get(), chunk_length);
        // The kept ranges point into the buffer, which the next read overwrites.
        if (write_target && !target.flush()) {
            fail("Fehler: Fehler beim Schreiben der Zieldatei!");
        }
        progress.update(bytes_read, file_size, statistics.removed_bytes());
        read_chunk();
    }
    filter.finish();
}

void stuffing_remover::close_files()
{
    if (write_target) {
        // A failed close may be the first sign of a failed write.
        if (!target.close()) {
            fail("Fehler: Fehler beim Schreiben der Zieldatei!");
        }
    }
    source.close();
}

void stuffing_remover::fail(const char* message)
{
    if (progress.line_open()) {
        std::cout << '\n' << std::flush;
    }
    target.abandon();
    if (target_is_ours) {
        std::error_code ignored;
        std::filesystem::remove(target_name, ignored);
    }
    throw fatal_error(message);
}

void stuffing_remover::print_report()
{
    report_figures figures;
    figures.file_size = file_size;
    figures.duration_milliseconds = progress.elapsed_milliseconds();
    figures.removed_percent = progress.removed_percent;
    figures.verbose = verbose;
    write_final_report(std::cout, figures, statistics);
}

} // namespace vindrel
