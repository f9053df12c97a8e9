// The target's folder on POSIX systems: the temporary file is created, checked, renamed,
// removed and synced through a descriptor of the folder, by its name in the folder alone.

#include "platform/inherited_acl.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/posix_names.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vindrel::platform {

namespace {

constexpr const char* access_acl = "system.posix_acl_access";
constexpr const char* default_acl = "system.posix_acl_default";
// The privileges an executable file gives whoever runs it; they belong to the old content.
constexpr const char* capabilities = "security.capability";

// A descriptor that only names a file (O_PATH) takes no attribute calls of its own; the
// system's name for it does.
std::string name_of_descriptor(int file) { return "/proc/self/fd/" + std::to_string(file); }

ssize_t list_attributes(int file, char* names, std::size_t size)
{
    const ssize_t length = ::flistxattr(file, names, size);
    return length == -1 && errno == EBADF ? ::listxattr(name_of_descriptor(file).c_str(), names, size) : length;
}

ssize_t get_attribute(int file, const char* name, void* value, std::size_t size)
{
    const ssize_t length = ::fgetxattr(file, name, value, size);
    return length == -1 && errno == EBADF ? ::getxattr(name_of_descriptor(file).c_str(), name, value, size) : length;
}

// The value of an extended attribute; false when the file has none of that name.
bool read_attribute(int file, const char* name, std::string& value)
{
    const ssize_t size = get_attribute(file, name, nullptr, 0);
    if (size < 0) {
        return false;
    }
    value.assign(static_cast<std::size_t>(size), '\0');
    return get_attribute(file, name, value.data(), value.size()) == size;
}

// Copies every extended attribute of `from` that `file` may take but its privileges; the
// access control list is among them, and a file that had none gets none, whatever the
// folder gave the new one. What cannot be copied (a security label without the right to
// set it) is left out, as the system's own copying tools do.
void copy_extended_attributes(int from, int file)
{
    bool has_access_acl = false;
    const ssize_t names_size = list_attributes(from, nullptr, 0);
    std::string names(static_cast<std::size_t>(std::max<ssize_t>(names_size, 0)), '\0');
    if (names_size > 0 && list_attributes(from, names.data(), names.size()) == names_size) {
        for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
            const std::string attribute = names.c_str() + start;
            std::string value;
            if (attribute != capabilities && read_attribute(from, attribute.c_str(), value)) {
                has_access_acl = has_access_acl || attribute == access_acl;
                ::fsetxattr(file, attribute.c_str(), value.data(), value.size(), 0);
            }
        }
    }
    if (!has_access_acl) {
        ::fremovexattr(file, access_acl);
    }
}

mode_t process_umask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Gives a new file what open(O_CREAT) with mode 0666 gives it in `folder`: the access
// list inherited from the folder's default list, or the mode less the umask where the
// folder has none. The system sets the permission bits from the list, or drops the list
// when the bits say all it says, just as it does for a created file.
bool give_permissions_of_a_plain_create(int file, int folder)
{
    constexpr mode_t plain_mode = 0666;
    std::string folder_default;
    if (read_attribute(folder, default_acl, folder_default)) {
        const std::string inherited = inherited_access_acl(folder_default, plain_mode);
        if (!inherited.empty()) {
            return ::fsetxattr(file, access_acl, inherited.data(), inherited.size(), 0) == 0;
        }
    }
    ::fremovexattr(file, access_acl);
    return ::fchmod(file, plain_mode & ~process_umask()) == 0;
}

// Whether a flag of the file forbids replacing it or adding to its folder: append-only
// or immutable. A descriptor or a file system that shows no flags has none.
bool protected_by_flags(int file)
{
    int flags = 0;
    return ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Whether the folder takes a new file called `name`: this user may write to it, no flag
// forbids it, and the name is not too long for it.
bool takes_new_file(int folder, const std::string& name)
{
    const long longest_name = ::fpathconf(folder, _PC_NAME_MAX);
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0 && !protected_by_flags(folder) &&
           (longest_name <= 0 || name.size() <= static_cast<std::size_t>(longest_name));
}

// Whether `name` in `folder` is a mount point: a file mounted over another one cannot be
// renamed onto.
bool is_mount_point(int folder, const std::string& name)
{
    struct statx file {};
    struct statx holder {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) != 0 ||
        ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &holder) != 0) {
        return false;
    }
    if ((file.stx_mask & holder.stx_mask & STATX_MNT_ID) != 0) {
        return file.stx_mnt_id != holder.stx_mnt_id;
    }
    return file.stx_dev_major != holder.stx_dev_major || file.stx_dev_minor != holder.stx_dev_minor;
}

} // namespace

file_handle open_folder_of(const std::string& name)
{
    const std::string folder = folder_of(name);
    // A folder this user may enter and write to but not read still takes the temporary
    // file; only its sync is left to the system then.
    const int handle =
        retry_interrupted([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return handle != -1 || errno != EACCES ? handle : ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool may_become_target(file_handle folder_handle, const std::string& whole_name)
{
    const int folder = descriptor(folder_handle);
    const std::string name = name_in_folder(whole_name);
    struct stat folder_status {};
    if (name.empty() || name == "." || name == ".." || ::fstat(folder, &folder_status) != 0) {
        return false;
    }
    struct stat file {};
    if (::fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT && takes_new_file(folder, name);
    }
    const uid_t user = ::geteuid();
    // The rule the system applies to links, and to files it is asked to create, in a
    // sticky folder that anyone may write to: a file or a FIFO that neither the folder's
    // owner nor this user owns may have been planted there to catch the stream or to
    // keep control of the result.
    const bool planted = (S_ISREG(file.st_mode) || S_ISFIFO(file.st_mode)) &&
                         (folder_status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
                         file.st_uid != folder_status.st_uid && file.st_uid != user;
    if (S_ISLNK(file.st_mode) || planted || ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }
    if (!S_ISREG(file.st_mode)) {
        return true; // written directly, as a device or a FIFO
    }
    // In a sticky folder only the file's owner, the folder's owner and root may rename onto it.
    if ((folder_status.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user && folder_status.st_uid != user) {
        return false;
    }
    const int existing =
        ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const bool file_protected = existing != -1 && protected_by_flags(existing);
    if (existing != -1) {
        ::close(existing);
    }
    return !file_protected && takes_new_file(folder, name) && !is_mount_point(folder, name);
}

file_handle create_new_file(file_handle folder, const std::string& name, bool& name_taken)
{
    const int file = retry_interrupted([&] {
        return ::openat(descriptor(folder), name_in_folder(name).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    name_taken = file == -1 && errno == EEXIST;
    return file;
}

file_status status_in_folder(file_handle folder, const std::string& name)
{
    struct stat info {};
    if (::fstatat(descriptor(folder), name_in_folder(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    file_status status;
    status.type = S_ISREG(info.st_mode) ? file_type::regular : S_ISDIR(info.st_mode) ? file_type::directory
                                                                                     : file_type::other;
    status.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return status;
}

bool give_final_permissions(file_handle target, file_handle folder, const std::string& original_name,
                            const file_status& original)
{
    const int file = descriptor(target);
    if (original.type != file_type::regular) {
        return give_permissions_of_a_plain_create(file, descriptor(folder));
    }
    // Only root may give a file away; everyone else keeps it as their own, and keeps at
    // least its group when they belong to it.
    if (::fchown(file, original.owner, original.group) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(file, static_cast<uid_t>(-1), original.group);
    }
    // New content written into a file loses these bits as well.
    if (::fchmod(file, original.permissions & ~static_cast<std::uint32_t>(S_ISUID | S_ISGID)) != 0) {
        return false;
    }
    const int from = ::openat(descriptor(folder), name_in_folder(original_name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (from != -1) {
        copy_extended_attributes(from, file);
        ::close(from);
    }
    return true;
}

bool replace_file(file_handle folder, const std::string& from, const std::string& to)
{
    return ::renameat(descriptor(folder), name_in_folder(from).c_str(), descriptor(folder),
                      name_in_folder(to).c_str()) == 0;
}

bool remove_file(file_handle folder, const std::string& name)
{
    return ::unlinkat(descriptor(folder), name_in_folder(name).c_str(), 0) == 0;
}

bool sync_folder(file_handle folder)
{
    // A folder opened only by name (one this user may not read), and a file system that
    // syncs folders on its own, leave the sync to the system.
    return retry_interrupted([&] { return ::fsync(descriptor(folder)); }) == 0 || errno == EBADF ||
           errno == EINVAL;
}

} // namespace vindrel::platform
