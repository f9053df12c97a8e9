// Files and file names on Windows. Every name goes to the wide (UTF-16) functions, so
// that any name opens and that a check and the open that follows see the same file.

#include "platform/platform.h"
#include "platform/windows_names.h"

#include <algorithm>
#include <cstring>
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

namespace vindrel::platform {

namespace {

HANDLE native(file_handle file) { return reinterpret_cast<HANDLE>(file); }
file_handle portable(HANDLE handle) { return reinterpret_cast<file_handle>(handle); }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t largest_transfer = 1u << 30;

// Opens a name only to look at it: no access rights, so that nothing stands in the way.
HANDLE open_to_examine(const std::string& name, DWORD flags)
{
    return ::CreateFileW(wide_name(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// The handle of a standard stream, or none when the process has no such stream.
HANDLE standard_handle(DWORD stream)
{
    const HANDLE handle = ::GetStdHandle(stream);
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
}

// A handle of its own to a standard stream, which closes without closing the stream.
HANDLE open_standard_stream(DWORD stream)
{
    const HANDLE handle = standard_handle(stream);
    HANDLE own = INVALID_HANDLE_VALUE;
    if (handle == INVALID_HANDLE_VALUE || !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(),
                                                             &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return INVALID_HANDLE_VALUE;
    }
    return own;
}

// Whether the last part of `name` is no longer than the names its volume can hold (255
// characters on NTFS, FAT32 and exFAT), which only the create at the very end would find
// out otherwise. Asked through the folder, which needs no access to the volume itself.
bool fits_its_volume(const std::string& name)
{
    const std::wstring path = full_path(name);
    const std::size_t last_part = path.find_last_of(L"\\/");
    if (last_part == std::wstring::npos) {
        return true;
    }
    const HANDLE folder = ::CreateFileW(path.substr(0, last_part + 1).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        // Nothing known: the create tells.
        return true;
    }
    DWORD longest = 0;
    const bool known =
        ::GetVolumeInformationByHandleW(folder, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) != FALSE;
    ::CloseHandle(folder);
    return !known || path.size() - (last_part + 1) <= longest;
}

} // namespace

failure_cause last_failure_cause()
{
    switch (::GetLastError()) {
    case ERROR_ACCESS_DENIED:
        return failure_cause::no_permission;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return failure_cause::not_found;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return failure_cause::no_space;
    case ERROR_WRITE_PROTECT:
        return failure_cause::read_only;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
        return failure_cause::in_use;
    default:
        return failure_cause::unknown;
    }
}

file_status status_of(file_handle file)
{
    file_status status;
    if (::GetFileType(native(file)) != FILE_TYPE_DISK) {
        status.type = file_type::other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(native(file), &info)) {
        return status;
    }
    status.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_type::directory : file_type::regular;
    status.identity = {info.dwVolumeSerialNumber,
                       (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    // The index above is only the lower half on ReFS, whose files have 128-bit indexes,
    // and its volume serial number only 32 bits of 64.
    if (FILE_ID_INFO id{}; ::GetFileInformationByHandleEx(native(file), FileIdInfo, &id, sizeof id)) {
        std::uint64_t halves[2];
        static_assert(sizeof halves == sizeof id.FileId.Identifier);
        std::memcpy(halves, id.FileId.Identifier, sizeof halves);
        status.identity = {id.VolumeSerialNumber, halves[0], halves[1]};
    }
    if (status.type == file_type::regular) {
        status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return status;
}

file_status status_of(const std::string& name)
{
    if (const auto stream = standard_stream_named(name)) {
        const HANDLE handle = standard_handle(*stream);
        return handle == INVALID_HANDLE_VALUE ? file_status{} : status_of(portable(handle));
    }
    const HANDLE file = open_to_examine(name, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const file_status status = status_of(portable(file));
    ::CloseHandle(file);
    return status;
}

// Only files on a disk have an identity: a pipe, NUL and the console have none to compare.
bool are_same_file(const file_status& one, const file_status& other)
{
    const auto on_disk = [](const file_status& status) {
        return status.type == file_type::regular || status.type == file_type::directory;
    };
    return on_disk(one) && on_disk(other) && one.identity == other.identity;
}

std::string resolve_links(const std::string& name)
{
    // Reached for a standard stream that is a console, which the open that follows
    // refuses as a terminal, or when the process has no such stream: then there is no
    // file to create under such a name.
    if (const auto stream = standard_stream_named(name)) {
        return standard_handle(*stream) == INVALID_HANDLE_VALUE ? std::string() : name;
    }
    const HANDLE link = open_to_examine(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (link == INVALID_HANDLE_VALUE) {
        return name;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool is_link =
        ::GetFileInformationByHandle(link, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    ::CloseHandle(link);
    if (!is_link) {
        return name;
    }
    const HANDLE file = open_to_examine(name, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return name;
    }
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(file);
    if (length == 0 || length >= path.size()) {
        return name;
    }
    path.resize(length);
    return utf8_name(path.c_str());
}

// A Windows pipe keeps the size its maker gave it.
file_handle open_for_reading(const std::string& name, std::size_t)
{
    if (const auto stream = standard_stream_named(name)) {
        return portable(open_standard_stream(*stream));
    }
    // Others may go on writing: a recording can be cleaned while it grows.
    return portable(::CreateFileW(wide_name(name).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

// Windows holds no file for the run: the device is opened by its name, and no pipe waits
// for its reader.
file_handle open_device(file_handle, const std::string& name, bool, bool& no_reader)
{
    no_reader = false;
    if (const auto stream = standard_stream_named(name)) {
        return portable(open_standard_stream(*stream));
    }
    return portable(::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::uint64_t read_position(file_handle file)
{
    LARGE_INTEGER position{};
    const bool found = ::GetFileType(native(file)) == FILE_TYPE_DISK &&
                       ::SetFilePointerEx(native(file), LARGE_INTEGER{}, &position, FILE_CURRENT);
    return found && position.QuadPart > 0 ? static_cast<std::uint64_t>(position.QuadPart) : 0;
}

long long read_some(file_handle file, void* data, std::size_t length)
{
    DWORD read = 0;
    if (!::ReadFile(native(file), data, static_cast<DWORD>(std::min(length, largest_transfer)), &read, nullptr)) {
        // A pipe whose writer has gone has simply ended.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return read;
}

// Windows has no gathered write to an ordinary file: the ranges go out one by one.
long long write_ranges(file_handle file, const io_range* ranges, std::size_t count)
{
    if (count == 0) {
        return 0;
    }
    DWORD written = 0;
    if (!::WriteFile(native(file), ranges->data, static_cast<DWORD>(std::min(ranges->length, largest_transfer)),
                     &written, nullptr)) {
        return -1;
    }
    return written;
}

// Windows writes behind on its own and offers no call to start it early.
// Large pages need a privilege that users do not have by default.
void advise_large_pages(void*, std::size_t) {}

void start_writing_to_disk(file_handle) {}

bool sync_to_disk(file_handle file) { return ::FlushFileBuffers(native(file)) != 0; }

bool close_file(file_handle file) { return ::CloseHandle(native(file)) != 0; }

// A new file takes the access rights of its folder, as one made by any other program.
bool give_final_permissions(file_handle, file_handle, file_handle) { return true; }

target_kind check_target(file_handle folder, const std::string& name, file_handle& held)
{
    held = no_file;
    // A new target needs its folder and a name the folder's volume can hold, and a device
    // is written as it is; a device may be named without a folder to open (NUL).
    switch (status_of(name).type) {
    case file_type::missing:
        if (folder == no_file) {
            return target_kind::refused;
        }
        if (!fits_its_volume(name)) {
            ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return target_kind::refused;
        }
        return target_kind::new_file;
    case file_type::other:
        return target_kind::device;
    case file_type::directory:
        return target_kind::refused;
    case file_type::regular:
        break;
    }
    if (folder == no_file) {
        return target_kind::refused;
    }
    const std::wstring wide = wide_name(name);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        // What Windows itself answers to a write to such a file.
        ::SetLastError(ERROR_ACCESS_DENIED);
        return target_kind::refused;
    }
    // The replacement deletes the old file, which fails while another program has it
    // open without sharing deletion. An open for deletion that shares everything meets
    // the same refusal now, before the whole stream has been written for nothing.
    const HANDLE file = ::CreateFileW(wide.c_str(), DELETE, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return target_kind::refused;
    }
    ::CloseHandle(file);
    return target_kind::existing_file;
}

bool is_terminal(file_handle file)
{
    DWORD mode = 0;
    if (::GetConsoleMode(native(file), &mode)) {
        return true;
    }
    // GetConsoleMode needs read access, which a console opened only for writing (CON,
    // CONOUT$) lacks. The device type needs no access at all and tells a console from
    // the other character devices such as NUL.
    if (::GetFileType(native(file)) != FILE_TYPE_CHAR) {
        return false;
    }
    IO_STATUS_BLOCK io{};
    FILE_FS_DEVICE_INFORMATION device{};
    return NT_SUCCESS(::NtQueryVolumeInformationFile(native(file), &io, &device, sizeof device,
                                                     FileFsDeviceInformation)) &&
           device.DeviceType == FILE_DEVICE_CONSOLE;
}

replace_result replace_file(file_handle, const std::string& from, const std::string& to, file_handle)
{
    const std::wstring replaced = full_path_of_any_length(to);
    const std::wstring replacement = full_path_of_any_length(from);
    const DWORD old_attributes = ::GetFileAttributesW(replaced.c_str());
    // ReplaceFileW gives the new content what belonged to the replaced file: its
    // attributes, its access control list, its alternate data streams and its creation
    // time.
    bool replaced_now = ::ReplaceFileW(replaced.c_str(), replacement.c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr,
                                       nullptr) != 0;
    if (!replaced_now) {
        switch (::GetLastError()) {
        // A new target has nothing to keep, and a file system that cannot replace a
        // file can still rename onto it.
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_CALL_NOT_IMPLEMENTED:
            replaced_now = ::MoveFileExW(replacement.c_str(), replaced.c_str(),
                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
            break;
        // The old file was moved away or deleted, and the new one could not take its
        // name: the name may be free now, and the new file is all there is of the target.
        // It must survive an interruption and the clean-up of a failed job.
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
            if (::MoveFileExW(replacement.c_str(), replaced.c_str(), MOVEFILE_WRITE_THROUGH)) {
                return replace_result::replaced;
            }
            forget_temporary_file();
            return replace_result::kept_under_from;
        default:
            return replace_result::not_replaced;
        }
    }
    // The marks a user gave the file stay, also where the replacement or the rename does
    // not carry them over. The new content is marked for the next backup as it was made.
    constexpr DWORD user_marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (replaced_now && old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & user_marks) != 0) {
        const DWORD attributes = ::GetFileAttributesW(replaced.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & user_marks) != (old_attributes & user_marks)) {
            // NORMAL stands only for no attributes at all.
            ::SetFileAttributesW(replaced.c_str(),
                                 (attributes & ~(user_marks | FILE_ATTRIBUTE_NORMAL)) | (old_attributes & user_marks));
        }
    }
    return replaced_now ? replace_result::replaced : replace_result::not_replaced;
}

// Reached by a path of any length, as the temporary file is that it removes.
bool remove_file(file_handle, const std::string& name)
{
    return ::DeleteFileW(full_path_of_any_length(name).c_str()) != 0;
}

// Windows files are reached by their whole names; the handle on the folder makes sure
// that the folder is there before anything is read.
file_handle open_folder_of(const std::string& name)
{
    std::wstring folder = full_path(name);
    // A name that ends in a separator names no file in a folder.
    const std::size_t separator = folder.find_last_of(L"\\/");
    if (separator == std::wstring::npos || separator + 1 == folder.size()) {
        return no_file;
    }
    folder.resize(separator + 1);
    return portable(::CreateFileW(folder.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
}

file_status status_in_folder(file_handle, const std::string& name)
{
    const HANDLE file = ::CreateFileW(full_path_of_any_length(name).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const file_status status = status_of(portable(file));
    ::CloseHandle(file);
    return status;
}

// The rename above writes through to the disk.
bool sync_folder(file_handle) { return true; }

} // namespace vindrel::platform
