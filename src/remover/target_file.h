#pragma once

#include "platform/platform.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vindrel {

// The target file. A target named by a path of its own is written under a temporary
// name in the same folder and takes the target's name only once it is complete and on
// the disk, so that an existing target keeps its content until then and no partial
// stream ever stands under the target's name. A device or a FIFO, and the caller's
// standard output, are written directly.
//
// Writes are gathered: the kept ranges of a chunk are queued as pointers into the chunk
// buffer and go out together at the chunk end, with no copy and no call per range. A
// clean recording has a kept range per picture, and a call for each would cost more
// than the copying.
class target_file {
public:
    target_file() = default;
    target_file(const target_file&) = delete;
    target_file& operator=(const target_file&) = delete;
    ~target_file() { abandon(); }

    // Opens the folder of `final_name` and checks all that can be known about the target
    // before it is created: false when it cannot become the target. A file found under
    // the name is held from here on; the run writes to it, or copies its rights and
    // replaces it, and no other file that takes its name meanwhile. Done before the
    // source is read, so that a refusal loses none of a stream that cannot be read twice.
    bool prepare(const std::string& final_name);
    // What prepare found under the name.
    platform::target_kind kind() const { return found; }
    // Creates the temporary file beside the prepared target, which it replaces on commit.
    // Only then does it get the permissions of the file it replaces (or those of a new
    // file): no one else can read the result before it is complete.
    bool create_replacement();
    // Opens the device or FIFO that prepare found, without waiting for a FIFO's reader.
    bool open_directly();
    // Waits for the reader of a FIFO that had none at open_directly, on that FIFO.
    bool wait_for_reader();
    // Writes through a file the caller has opened.
    void adopt(platform::file_handle file);

    bool is_terminal() const { return platform::is_terminal(file); }
    // Why the last step that failed failed, as far as the system told.
    platform::failure_cause failure() const { return last_failure; }

    // Queues `length` bytes at `data`; they must stay unchanged until the next flush.
    // Returns false if a write has failed.
    bool write(const std::uint8_t* data, std::size_t length);
    // Writes everything queued. Returns false if a write has failed.
    bool flush();
    enum class commit_result { done, failed, not_durable, kept_under_temporary_name };
    // Finishes the target: writes what is queued and closes it; a temporary file is
    // made durable first and then takes the target's name, provided that the temporary
    // name still denotes the file written and the target's name the file prepared (or
    // nothing); the folder is synced after. On failure the temporary file is gone, unless
    // another file has taken its name, and the target's name is untouched. `not_durable`:
    // the target is in its place, but its folder could not be synced.
    // `kept_under_temporary_name`: the replacement broke off half way, the old target may
    // be gone, and the result stays under the temporary name that kept_name gives.
    commit_result commit();
    // The name under which a commit that broke off half way has left the result.
    const std::string& kept_name() const { return kept; }
    // For a job that has failed: closes without writing what is queued and removes the
    // temporary file. The target's name is never touched.
    void abandon();

private:
    bool close();
    // Notes the cause of the failure just seen; returns false for the step that failed.
    bool note_failure();
    // Removes the temporary file unless another file stands under its name by now.
    void remove_temporary();
    // Closes the folder and the file held since prepare.
    void close_folder();

    platform::file_handle file = platform::no_file;
    platform::file_handle folder = platform::no_file;
    std::string temporary;
    std::string kept;
    platform::file_identity written;
    std::string final_name;
    platform::target_kind found = platform::target_kind::refused;
    platform::file_handle held = platform::no_file;
    // A FIFO that had no reader when it was opened.
    bool awaiting_reader = false;
    bool failed = false;
    platform::failure_cause last_failure = platform::failure_cause::unknown;
    std::size_t queued = 0;
    std::array<platform::io_range, 64> ranges{};
};

} // namespace vindrel
