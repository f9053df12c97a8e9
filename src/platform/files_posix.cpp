// Files and file names on POSIX systems.

#include "platform/platform.h"

#include "platform/caller_descriptors_posix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vindrel::platform {

namespace {

int descriptor(file_handle file) { return static_cast<int>(file); }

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

// The folder that holds `path`.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Copies every extended attribute that `file` may take; the access control lists are
// among them. What cannot be copied (a security label without the right to set it)
// is left out, as the system's own copying tools do.
void copy_extended_attributes(const std::string& from, int file)
{
    const ssize_t names_size = ::listxattr(from.c_str(), nullptr, 0);
    if (names_size <= 0) {
        return;
    }
    std::string names(static_cast<std::size_t>(names_size), '\0');
    if (::listxattr(from.c_str(), names.data(), names.size()) != names_size) {
        return;
    }
    for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
        const char* attribute = names.c_str() + start;
        const ssize_t value_size = ::getxattr(from.c_str(), attribute, nullptr, 0);
        if (value_size < 0) {
            continue;
        }
        std::string value(static_cast<std::size_t>(value_size), '\0');
        if (::getxattr(from.c_str(), attribute, value.data(), value.size()) == value_size) {
            ::fsetxattr(file, attribute, value.data(), value.size(), 0);
        }
    }
}

mode_t process_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Repeats a call that a signal interrupted before it could do anything.
template <class Call>
auto retry_interrupted(Call call)
{
    auto result = call();
    while (result == -1 && errno == EINTR) {
        result = call();
    }
    return result;
}

} // namespace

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

file_handle open_for_writing(const std::string& name)
{
    return retry_interrupted([&] { return ::open(name.c_str(), O_WRONLY | O_CLOEXEC); });
}

file_handle create_new_file(const std::string& name, bool& name_taken)
{
    const int file = retry_interrupted(
        [&] { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
    name_taken = file == -1 && errno == EEXIST;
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

bool give_final_permissions(file_handle file, const std::string& original_name, const file_status& original)
{
    if (original.type != file_type::regular) {
        return ::fchmod(descriptor(file), 0666 & ~process_umask()) == 0;
    }
    // Only root may give a file away; everyone else keeps it as their own, and keeps at
    // least its group when they belong to it.
    if (::fchown(descriptor(file), original.owner, original.group) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(descriptor(file), static_cast<uid_t>(-1), original.group);
    }
    if (::fchmod(descriptor(file), original.permissions) != 0) {
        return false;
    }
    copy_extended_attributes(original_name, descriptor(file));
    return true;
}

bool may_replace(const std::string& name, const file_status& status)
{
    if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    // In a sticky folder only the file's owner, the folder's owner and root may rename onto it.
    struct stat folder {};
    const uid_t user = ::geteuid();
    return ::stat(folder_of(name).c_str(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0 || user == 0 ||
           status.owner == user || folder.st_uid == user;
}

bool is_terminal(file_handle file) { return ::isatty(descriptor(file)) == 1; }

bool replace_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

} // namespace vindrel::platform
