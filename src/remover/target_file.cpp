#include "remover/target_file.h"

#include "remover/temporary_name.h"

namespace vindrel {

bool target_file::prepare(const std::string& final_name)
{
    close_folder();
    folder = platform::open_folder_of(final_name);
    if (folder == platform::no_file) {
        note_failure();
    }
    this->final_name = final_name;
    found = platform::check_target(folder, final_name, held);
    if (found != platform::target_kind::refused) {
        return true;
    }
    if (folder != platform::no_file) {
        note_failure();
    }
    // Not every system names this cause of its own.
    if (platform::status_of(final_name).type == platform::file_type::directory) {
        last_failure = platform::failure_cause::is_directory;
    }
    return false;
}

bool target_file::create_replacement()
{
    // Each try takes a new random name; only a name that is already taken makes another try.
    constexpr int most_tries = 100;
    bool name_taken = true;
    for (int attempt = 0; attempt < most_tries && name_taken; ++attempt) {
        temporary = temporary_name_for(final_name);
        file = platform::create_temporary_file(folder, temporary, name_taken);
    }
    if (file == platform::no_file) {
        note_failure();
        temporary.clear();
        return false;
    }
    written = platform::status_of(file).identity;
    return true;
}

bool target_file::open_directly()
{
    file = platform::open_device(held, final_name, false, awaiting_reader);
    return file != platform::no_file || awaiting_reader || note_failure();
}

bool target_file::wait_for_reader()
{
    if (awaiting_reader) {
        bool no_reader = false;
        file = platform::open_device(held, final_name, true, no_reader);
        awaiting_reader = false;
    }
    return file != platform::no_file || note_failure();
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
            note_failure();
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

target_file::commit_result target_file::commit()
{
    bool done = flush();
    if (!temporary.empty()) {
        done = done && (platform::give_final_permissions(file, folder, held) || note_failure()) &&
               (platform::sync_to_disk(file) || note_failure());
    }
    // The first failure is the one to tell of.
    const bool closed = close();
    if (!closed && done) {
        note_failure();
    }
    done = closed && done;
    if (temporary.empty()) {
        return done ? commit_result::done : commit_result::failed;
    }
    // Whatever stands under the temporary name now takes the target's place: it must be
    // the file just written, not one put there meanwhile. The replacement itself makes
    // sure that it replaces the file prepared, or nothing.
    platform::replace_result replaced = platform::replace_result::not_replaced;
    done = done && platform::status_in_folder(folder, temporary).identity == written &&
           (platform::complete_job([this, &replaced] {
                replaced = platform::replace_file(folder, temporary, final_name, held);
                return replaced == platform::replace_result::replaced;
            }) ||
            note_failure());
    if (replaced == platform::replace_result::kept_under_from) {
        // The old target may be gone: the new one is all that is left of it, and stays.
        kept = temporary;
        platform::forget_temporary_file();
        temporary.clear();
        close_folder();
        return commit_result::kept_under_temporary_name;
    }
    if (!done) {
        remove_temporary();
        return commit_result::failed;
    }
    platform::forget_temporary_file();
    temporary.clear();
    // Only a synced folder keeps the new name through a power cut.
    const bool synced = platform::sync_folder(folder);
    close_folder();
    return synced ? commit_result::done : commit_result::not_durable;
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
    platform::forget_temporary_file();
    temporary.clear();
}

void target_file::close_folder()
{
    for (platform::file_handle* handle : {&held, &folder}) {
        if (*handle != platform::no_file) {
            platform::close_file(*handle);
            *handle = platform::no_file;
        }
    }
}

bool target_file::note_failure()
{
    last_failure = platform::last_failure_cause();
    return false;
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
