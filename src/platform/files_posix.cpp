// Files and file names on POSIX systems.

#include "platform/caller_descriptors_posix.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/posix_names.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace vindrel::platform {

namespace {

file_status status_from(const struct stat& info)
{
    file_status status;
    status.type = S_ISREG(info.st_mode)   ? file_type::regular
                  : S_ISDIR(info.st_mode) ? file_type::directory
                                          : file_type::other;
    status.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    status.size = status.type == file_type::regular ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    status.owner = static_cast<std::uint32_t>(info.st_uid);
    status.group = static_cast<std::uint32_t>(info.st_gid);
    return status;
}

} // namespace

failure_cause last_failure_cause()
{
    switch (errno) {
    case EACCES:
        return failure_cause::no_permission;
    case ENOENT:
    case ENOTDIR:
        return failure_cause::not_found;
    case EISDIR:
        return failure_cause::is_directory;
    case ENOSPC:
    case EDQUOT:
        return failure_cause::no_space;
    case EROFS:
        return failure_cause::read_only;
    case ETXTBSY:
        return failure_cause::in_use;
    default:
        return failure_cause::unknown;
    }
}

file_status status_of(const std::string& name)
{
    struct stat info {};
    return ::stat(name.c_str(), &info) == 0 ? status_from(info) : file_status{};
}

file_status status_of(file_handle file)
{
    struct stat info {};
    return ::fstat(descriptor(file), &info) == 0 ? status_from(info) : file_status{};
}

bool are_same_file(const file_status& one, const file_status& other)
{
    return one.type != file_type::missing && other.type != file_type::missing && one.identity == other.identity;
}

std::string resolve_links(const std::string& name)
{
    // The system's own limit on links in a row.
    constexpr int most_links = 40;
    std::string path = name;
    for (int followed = 0; followed <= most_links; ++followed) {
        struct stat link_status {};
        if (::lstat(path.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode)) {
            return path;
        }
        // The rule the system applies itself when it follows links: in a sticky folder
        // that anyone may write to, only links of the folder's owner or of the user.
        struct stat folder {};
        if (followed == most_links || ::stat(folder_of(path).c_str(), &folder) != 0 ||
            ((folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
             link_status.st_uid != folder.st_uid && link_status.st_uid != ::geteuid())) {
            return {};
        }
        std::string link(static_cast<std::size_t>(std::max<off_t>(link_status.st_size, 0)) + 256, '\0');
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0 || static_cast<std::size_t>(length) == link.size()) {
            return {};
        }
        link.resize(static_cast<std::size_t>(length));
        // A relative link is relative to the folder that holds it.
        path = link.starts_with('/') ? link : folder_of(path) + '/' + link;
    }
    return {};
}

file_handle open_for_reading(const std::string& name, [[maybe_unused]] std::size_t chunk_size)
{
    // Opened under its name, a file the caller handed over might be another one, or, as
    // a socket, not open at all.
    const int caller_file = caller_source_descriptor(name);
    const int file = caller_file != -1
                         ? ::fcntl(caller_file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)
                         : retry_interrupted([&] { return ::open(name.c_str(), O_RDONLY | O_CLOEXEC); });
#ifdef F_SETPIPE_SZ
    // A pipe holds 64 KiB unless told otherwise, so its writer stops after a part of a
    // chunk and waits while the chunk is scanned and written. With room for a whole chunk
    // it writes the next one meanwhile, and far fewer reads and task switches are needed.
    // Where the system allows less, the pipe stays as it is.
    struct stat info {};
    if (file != -1 && ::fstat(file, &info) == 0 && S_ISFIFO(info.st_mode)) {
        ::fcntl(file, F_SETPIPE_SZ, static_cast<int>(chunk_size));
    }
#endif
    return file;
}

std::uint64_t read_position(file_handle file)
{
    const off_t position = ::lseek(descriptor(file), 0, SEEK_CUR);
    return position > 0 ? static_cast<std::uint64_t>(position) : 0;
}

long long read_some(file_handle file, void* data, std::size_t length)
{
    return retry_interrupted([&] { return ::read(descriptor(file), data, length); });
}

long long write_ranges(file_handle file, const io_range* ranges, std::size_t count)
{
    constexpr std::size_t most_ranges = 64;
    iovec vectors[most_ranges];
    count = std::min(count, most_ranges);
    for (std::size_t i = 0; i < count; ++i) {
        vectors[i] = iovec{const_cast<void*>(ranges[i].data), ranges[i].length};
    }
    return retry_interrupted([&] { return ::writev(descriptor(file), vectors, static_cast<int>(count)); });
}

void advise_large_pages([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t length)
{
#ifdef MADV_HUGEPAGE
    ::madvise(memory, length, MADV_HUGEPAGE);
#endif
}

void start_writing_to_disk([[maybe_unused]] file_handle file)
{
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(descriptor(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

bool sync_to_disk(file_handle file)
{
    return retry_interrupted([&] { return ::fdatasync(descriptor(file)); }) == 0;
}

bool close_file(file_handle file) { return ::close(descriptor(file)) == 0; }

bool is_terminal(file_handle file) { return ::isatty(descriptor(file)) == 1; }

} // namespace vindrel::platform
