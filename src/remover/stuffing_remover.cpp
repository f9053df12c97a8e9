#include "remover/stuffing_remover.h"

#include "console/console_number_style.h"
#include "remover/fatal_error.h"
#include "remover/final_report.h"
#include "remover/stuffing_filter.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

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
    if (write_target) {
        target.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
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
    target.open(target_name, std::ios::out | std::ios::binary | std::ios::trunc);
}

void stuffing_remover::scan()
{
    stuffing_filter<stuffing_remover> filter(*this, statistics);
    while (chunk_length != 0) {
        filter.filter_chunk(buffer.get(), chunk_length);
        progress.update(bytes_read, file_size, statistics.removed_bytes());
        read_chunk();
    }
    filter.finish();
}

void stuffing_remover::close_files()
{
    if (write_target) {
        target.close();
    }
    source.close();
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
