// The target's folder on POSIX systems: the target is checked and held, and the temporary
// file checked, renamed, removed and synced, through a descriptor of the folder, by the
// name in the folder alone.

#include "platform/inherited_acl.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"
#include "platform/posix_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vindrel::platform {

namespace {

constexpr const char* access_acl = "system.posix_acl_access";
constexpr const char* default_acl = "system.posix_acl_default";
// The privileges an executable file gives whoever runs it; they belong to the old content.
constexpr const char* capabilities = "security.capability";

// The system's name for a descriptor, which leads to the very file it has open. A
// descriptor that only names a file (O_PATH) takes no attribute, access or open calls of
// its own; this name does.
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

// The value of an extended attribute; false when the file has none of that name
// (ENODATA) or it cannot be read.
bool read_attribute(int file, const char* name, std::string& value)
{
    // The value may grow between asking its size and reading it (ERANGE).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = get_attribute(file, name, nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t read = get_attribute(file, name, value.data(), value.size());
        if (read >= 0) {
            value.resize(static_cast<std::size_t>(read));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    return false;
}

// The names of the file's extended attributes, each ended by a zero byte; false when
// they cannot be listed. A file system without them lists none.
bool attribute_names(int file, std::string& names)
{
    const ssize_t size = list_attributes(file, nullptr, 0);
    if (size < 0) {
        names.clear();
        return errno == ENOTSUP;
    }
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t listed = size > 0 ? list_attributes(file, names.data(), names.size()) : 0;
    names.resize(static_cast<std::size_t>(std::max<ssize_t>(listed, 0)));
    return listed >= 0;
}

// Copies every extended attribute of `from` to `file` but its privileges; the access
// control list is among them, and a file that had none gets none, whatever the folder
// gave the new one. Where the file is not to keep its group, the list gives the group it
// now has nothing. False when anything cannot be read or given: the new file would lose
// a restriction the old one had, or a mark someone relies on.
bool copy_extended_attributes(int from, int file, bool group_kept)
{
    std::string names;
    if (!attribute_names(from, names)) {
        return false;
    }
    bool has_access_acl = false;
    for (std::size_t start = 0; start < names.size(); start = names.find('\0', start) + 1) {
        const std::string attribute = names.c_str() + start;
        std::string value;
        if (attribute == capabilities) {
            continue;
        }
        if (!read_attribute(from, attribute.c_str(), value)) {
            if (errno == ENODATA) {
                continue; // removed since it was listed
            }
            return false;
        }
        if (attribute == access_acl) {
            has_access_acl = true;
            value = group_kept ? value : acl_without_owning_group(value);
            if (value.empty()) {
                return false;
            }
        }
        // A value the new file has already (a security label the folder gave it) needs
        // no right to set it.
        std::string present;
        if (read_attribute(file, attribute.c_str(), present) && present == value) {
            continue;
        }
        if (::fsetxattr(file, attribute.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    return has_access_acl || ::fremovexattr(file, access_acl) == 0 || errno == ENODATA || errno == ENOTSUP;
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
        return !inherited.empty() && ::fsetxattr(file, access_acl, inherited.data(), inherited.size(), 0) == 0;
    }
    if (errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    return (::fremovexattr(file, access_acl) == 0 || errno == ENODATA || errno == ENOTSUP) &&
           ::fchmod(file, plain_mode & ~process_umask()) == 0;
}

// Whether a flag of the file forbids replacing it or adding to its folder: append-only
// or immutable. Read without opening the file, so that a file or folder this user may
// write to but not read shows its flags too; one whose flags cannot be read counts as
// protected.
bool protected_by_flags(int file)
{
    constexpr std::uint64_t protecting = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    struct statx status {};
    if (::statx(file, "", AT_EMPTY_PATH, 0, &status) != 0) {
        return true;
    }
    // The cause the system gives for a write that such a flag forbids.
    errno = EPERM;
    return (status.stx_attributes & status.stx_attributes_mask & protecting) != 0;
}

// Whether the folder takes a new file called `name`: this user may write to it, no flag
// forbids it, and the name is not too long for it.
bool takes_new_file(int folder, const std::string& name)
{
    const long longest_name = ::fpathconf(folder, _PC_NAME_MAX);
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0 || protected_by_flags(folder)) {
        return false;
    }
    errno = ENAMETOOLONG;
    return longest_name <= 0 || name.size() <= static_cast<std::size_t>(longest_name);
}

// Whether `file` is a mount point of its own in `folder`: a file mounted over another
// one cannot be renamed onto.
bool is_mount_point(int folder, int file)
{
    struct statx mounted {};
    struct statx holder {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &mounted) != 0 ||
        ::statx(folder, "", AT_EMPTY_PATH, STATX_MNT_ID, &holder) != 0) {
        return true;
    }
    if ((mounted.stx_mask & holder.stx_mask & STATX_MNT_ID) != 0) {
        return mounted.stx_mnt_id != holder.stx_mnt_id;
    }
    return mounted.stx_dev_major != holder.stx_dev_major || mounted.stx_dev_minor != holder.stx_dev_minor;
}

// What the file found under the target's name, held in `file`, may be: see check_target.
target_kind examine_existing(int folder, const struct stat& folder_status, const std::string& name, int file)
{
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return target_kind::refused;
    }
    if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) || S_ISSOCK(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return target_kind::refused;
    }
    const uid_t user = ::geteuid();
    // The rule the system applies to links, and to files it is asked to create, in a
    // sticky folder that anyone may write to: a file or a FIFO that neither the folder's
    // owner nor this user owns may have been planted there to catch the stream or to
    // keep control of the result.
    const bool planted = (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) &&
                         (folder_status.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) &&
                         info.st_uid != folder_status.st_uid && info.st_uid != user;
    if (planted) {
        errno = EPERM;
        return target_kind::refused;
    }
    // A device or a FIFO is written directly; its open for writing tells whether it may be.
    if (!S_ISREG(info.st_mode)) {
        return target_kind::device;
    }
    // In a sticky folder only the file's owner, the folder's owner and root may rename onto it.
    const bool may_rename_onto = (folder_status.st_mode & S_ISVTX) == 0 || user == 0 || info.st_uid == user ||
                                 folder_status.st_uid == user;
    if (::faccessat(AT_FDCWD, name_of_descriptor(file).c_str(), W_OK, AT_EACCESS) != 0) {
        return target_kind::refused;
    }
    if (!may_rename_onto) {
        errno = EPERM;
        return target_kind::refused;
    }
    if (protected_by_flags(file)) {
        return target_kind::refused;
    }
    if (is_mount_point(folder, file)) {
        errno = EBUSY;
        return target_kind::refused;
    }
    return takes_new_file(folder, name) ? target_kind::existing_file : target_kind::refused;
}

bool same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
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

target_kind check_target(file_handle folder_handle, const std::string& whole_name, file_handle& held)
{
    held = no_file;
    const int folder = descriptor(folder_handle);
    const std::string name = name_in_folder(whole_name);
    struct stat folder_status {};
    if (folder == -1) {
        return target_kind::refused;
    }
    // A name that ends in a folder's part ("out/", "..") names a folder.
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR;
        return target_kind::refused;
    }
    if (::fstat(folder, &folder_status) != 0) {
        return target_kind::refused;
    }
    // Only a handle that names the file: it needs no right to the file, opens a FIFO
    // without waiting and a device without its side effects.
    const int file = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file == -1) {
        return errno == ENOENT && takes_new_file(folder, name) ? target_kind::new_file : target_kind::refused;
    }
    const target_kind kind = examine_existing(folder, folder_status, name, file);
    if (kind == target_kind::refused) {
        ::close(file);
    } else {
        held = file;
    }
    return kind;
}

file_handle open_device(file_handle held, const std::string&, bool wait, bool& no_reader)
{
    // Opened through its handle, not by its name: the file that was checked, wherever
    // another user has moved it and whatever stands under its name now.
    const std::string same_file = name_of_descriptor(descriptor(held));
    const int file = retry_interrupted([&] {
        return ::open(same_file.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    });
    struct stat info {};
    no_reader = file == -1 && !wait && errno == ENXIO && ::fstat(descriptor(held), &info) == 0 &&
                S_ISFIFO(info.st_mode);
    if (file != -1 && !wait) {
        ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
    }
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

bool give_final_permissions(file_handle target, file_handle folder, file_handle original)
{
    const int file = descriptor(target);
    if (original == no_file) {
        return give_permissions_of_a_plain_create(file, descriptor(folder));
    }
    // What the old file has now, read through the handle held since the checks.
    struct stat old {};
    if (::fstat(descriptor(original), &old) != 0) {
        return false;
    }
    // Only root may give a file away; everyone else keeps it as their own, and keeps at
    // least its group when they belong to it.
    if (::fchown(file, old.st_uid, old.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(file, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    if (::fstat(file, &now) != 0) {
        return false;
    }
    // A group the file cannot keep (a setgid folder's, or one this user is not in) must
    // not get the rights meant for the old one.
    const bool group_kept = now.st_gid == old.st_gid;
    // New content written into a file loses the setuid and setgid bits as well.
    mode_t mode = old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!group_kept) {
        mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    return ::fchmod(file, mode) == 0 && copy_extended_attributes(descriptor(original), file, group_kept);
}

replace_result replace_file(file_handle folder_handle, const std::string& from, const std::string& to,
                            file_handle replaced)
{
    const int folder = descriptor(folder_handle);
    const std::string source = name_in_folder(from);
    const std::string target = name_in_folder(to);
    struct stat now {};
    if (replaced == no_file) {
        // A name that was free must still be: a file another user has put there meanwhile stays.
        if (::renameat2(folder, source.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) {
            return replace_result::replaced;
        }
        // A file system that cannot refuse to replace is looked at first.
        if ((errno != EINVAL && errno != ENOSYS) ||
            ::fstatat(folder, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
            return replace_result::not_replaced;
        }
    } else {
        // The name must still lead to the file that was checked and whose rights were copied.
        struct stat checked {};
        if (::fstat(descriptor(replaced), &checked) != 0 ||
            ::fstatat(folder, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(checked, now)) {
            return replace_result::not_replaced;
        }
    }
    // A rename replaces in one step: it either happens or changes nothing.
    return ::renameat(folder, source.c_str(), folder, target.c_str()) == 0 ? replace_result::replaced
                                                                           : replace_result::not_replaced;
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
