#include "remover/target_file.h"

#include "remover/temporary_name.h"

namespace vindrel {

bool target_file::prepare(const std::string& final_name, const platform::file_status& existing)
{
    close_folder();
    folder = platform::open_folder_of(final_name);
    this->final_name = final_name;
    replaced = existing;
    if (folder == platform::no_file) {
        // A device may be named without a folder to open (NUL on Windows); it is written
        // directly, and its own open tells whether it can be.
        return existing.type == platform::file_type::other;
    }
    return platform::may_become_target(folder, final_name);
}

bool target_file::create_replacement()
{
    // Each try takes a new random name; only a name that is already taken makes another try.
    constexpr int most_tries = 100;
    bool name_taken = true;
    for (int attempt = 0; attempt < most_tries && name_taken; ++attempt) {
        temporary = temporary_name_for(final_name);
        // Registered before it exists, so that no moment passes in which an
        // interruption would leave the file behind.
        platform::remove_on_interruption(folder, temporary);
        file = platform::create_new_file(folder, temporary, name_taken);
    }
    if (file == platform::no_file) {
        platform::remove_on_interruption(platform::no_file, "");
        temporary.clear();
        return false;
    }
    written = platform::status_of(file).identity;
    return true;
}

bool target_file::open_directly(const std::string& name)
{
    file = platform::open_for_writing(name);
    return file != platform::no_file;
}

void target_file::adopt(platform::file_handle caller_file) { file = caller_file; }

bool target_file::write(const std::uint8_t* data, std::size_t length)
{
    if (queued == ranges.size() && !flush()) {
        return false;
    }
    ranges[queued++] = platform::io_range{data, length};
    return !failed;
}

bool target_file::flush()
{
    platform::io_range* next = ranges.data();
    std::size_t left = queued;
    queued = 0;
    while (left > 0 && !failed) {
        const long long written = platform::write_ranges(file, next, left);
        if (written < 0) {
            failed = true;
            break;
        }
        // A short write leaves the rest of the queue, maybe from the middle of a range.
        auto remaining = static_cast<std::size_t>(written);
        while (left > 0 && remaining >= next->length) {
            remaining -= next->length;
            ++next;
            --left;
        }
        if (left > 0) {
            next->data = static_cast<const std::uint8_t*>(next->data) + remaining;
            next->length -= remaining;
        }
    }
    // A result that is synced at the end goes to the disk while the scan goes on.
    if (!failed && !temporary.empty()) {
        platform::start_writing_to_disk(file);
    }
    return !failed;
}

bool target_file::commit()
{
    bool done = flush();
    if (!temporary.empty()) {
        done = done && platform::give_final_permissions(file, folder, final_name, replaced) &&
               platform::sync_to_disk(file);
    }
    done = close() && done;
    if (temporary.empty()) {
        return done;
    }
    // Whatever stands under the temporary name now takes the target's place: it must be
    // the file just written, not one put there meanwhile.
    done = done && platform::status_in_folder(folder, temporary).identity == written &&
           platform::complete_job([this] { return platform::replace_file(folder, temporary, final_name); });
    if (!done) {
        remove_temporary();
        return false;
    }
    platform::remove_on_interruption(platform::no_file, "");
    temporary.clear();
    // Only a synced folder keeps the new name through a power cut.
    const bool synced = platform::sync_folder(folder);
    close_folder();
    return synced;
}

void target_file::abandon()
{
    queued = 0;
    close();
    remove_temporary();
    close_folder();
}

void target_file::remove_temporary()
{
    if (temporary.empty()) {
        return;
    }
    if (platform::status_in_folder(folder, temporary).identity == written) {
        platform::remove_file(folder, temporary);
    }
    platform::remove_on_interruption(platform::no_file, "");
    temporary.clear();
}

void target_file::close_folder()
{
    if (folder != platform::no_file) {
        platform::close_file(folder);
        folder = platform::no_file;
    }
}

bool target_file::close()
{
    if (file == platform::no_file) {
        return true;
    }
    const bool closed = platform::close_file(file);
    file = platform::no_file;
    return closed;
}

} // namespace vindrel
