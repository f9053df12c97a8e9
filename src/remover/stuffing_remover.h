#pragma once

#include "platform/platform.h"
#include "remover/progress_display.h"
#include "stuffing/removal_statistics.h"
#include "remover/source_file.h"
#include "remover/target_file.h"
#include "transport/transport_cleaner.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vindrel {

// One cleaning job: copies the source stream to the target without its zero-byte
// stuffing (or, without `write_target`, only analyses it), shows the progress line
// and prints the final report.
class stuffing_remover {
public:
    // The source is read in chunks of this size into one buffer.
    static constexpr std::uint32_t chunk_capacity = 1048576;

    // The two names are borrowed and must outlive the remover.
    stuffing_remover(const char* source_name, const char* target_name, bool verbose, bool write_target);
    stuffing_remover(const stuffing_remover&) = delete;
    stuffing_remover& operator=(const stuffing_remover&) = delete;

    // Does the whole job once. Throws fatal_error, with the message for the user,
    // when the job cannot be done.
    void run();

    // Where the filter hands over the kept bytes.
    void keep(const std::uint8_t* data, std::size_t length);

    const char* source_name;
    const char* target_name;
    bool verbose;
    bool write_target;
    // The file the caller opened for the target (its standard output, for one), when the
    // target names it: the stream is written through it.
    platform::file_handle caller_target = platform::no_file;
    // Ask before an existing file becomes the target, with someone there to answer.
    bool ask_before_replacing = false;
    source_file source;
    target_file target;
    // The size of the source measured at the start; 0 when it has none (a pipe).
    std::uint64_t file_size = 0;
    // The chunk buffer fills a large page of its own.
    struct large_page_release {
        void operator()(std::uint8_t* memory) const;
    };
    std::unique_ptr<std::uint8_t[], large_page_release> buffer;
    // Bytes in the chunk now in `buffer`; 0 at the end of the data.
    std::uint32_t chunk_length = 0;
    // The source is a transport stream, not a video elementary stream.
    bool transport_stream = false;
    // Where the transport stream's first whole packet begins in the first chunk: the
    // bytes before it are the rest of a packet that a cut left over.
    std::uint32_t first_packet = 0;
    removal_statistics statistics;
    // What a transport stream gave besides the video's stuffing.
    transport::transport_figures transport_figures;
    progress_display progress;

private:
    void announce() const;
    void open_source();
    // Reads the next chunk into `buffer` from `offset` on, behind bytes kept there.
    void read_chunk(std::uint32_t offset = 0);
    void check_source_kind();
    bool skip_leading_zeros();
    void check_target();
    void open_target();
    void open_target_by_name();
    void scan();
    void scan_elementary_stream();
    void scan_transport_stream();
    void write_cleaned(transport::cleaned_output& cleaned);
    void close_files();
    void print_report();
    // Ends the job with `message`: ends an open progress line and removes what was
    // written of the target, so that nothing is left behind that looks like a result.
    [[noreturn]] void fail(const std::string& message);
    // `message` with the cause of the target's failure, when the system gave one.
    std::string target_failure(const char* message) const;

    // Source bytes read so far.
    std::uint64_t bytes_read = 0;
    // Bytes of the target so far, also when none is written.
    std::uint64_t bytes_written = 0;
    // Zero bytes in front of the sequence header that filled whole chunks: they are
    // no longer in `buffer` and go to the target first.
    std::uint64_t leading_zeros = 0;
};

} // namespace vindrel
