// Files and file names on Windows. Every name goes to the wide (UTF-16) functions, so
// that any name opens and that a check and the open that follows see the same file.

#include "platform/platform.h"
#include "platform/windows_names.h"

#include <algorithm>
#include <windows.h>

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

} // namespace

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
    if (status.type == file_type::regular) {
        status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return status;
}

file_status status_of(const std::string& name)
{
    const HANDLE file = open_to_examine(name, 0);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const file_status status = status_of(portable(file));
    ::CloseHandle(file);
    return status;
}

std::string resolve_links(const std::string& name)
{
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
    // Others may go on writing: a recording can be cleaned while it grows.
    return portable(::CreateFileW(wide_name(name).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

file_handle open_for_writing(const std::string& name)
{
    return portable(::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

file_handle create_new_file(file_handle, const std::string& name, bool& name_taken)
{
    // Sharing deletion lets an interruption remove the file while it is still open.
    const HANDLE file = ::CreateFileW(wide_name(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    name_taken = file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS;
    return portable(file);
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
void start_writing_to_disk(file_handle) {}

bool sync_to_disk(file_handle file) { return ::FlushFileBuffers(native(file)) != 0; }

bool close_file(file_handle file) { return ::CloseHandle(native(file)) != 0; }

// A new file takes the access rights of its folder, as one made by any other program.
bool give_final_permissions(file_handle, file_handle, const std::string&, const file_status&) { return true; }

bool may_become_target(file_handle, const std::string& name)
{
    const DWORD attributes = ::GetFileAttributesW(wide_name(name).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool is_terminal(file_handle file)
{
    DWORD mode = 0;
    return ::GetConsoleMode(native(file), &mode) != 0;
}

bool replace_file(file_handle, const std::string& from, const std::string& to)
{
    return ::MoveFileExW(wide_name(from).c_str(), wide_name(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove_file(file_handle, const std::string& name) { return ::DeleteFileW(wide_name(name).c_str()) != 0; }

// Windows files are reached by their whole names; the handle on the folder makes sure
// that the folder is there before anything is read.
file_handle open_folder_of(const std::string& name)
{
    std::wstring path(32768, L'\0');
    wchar_t* file_part = nullptr;
    const DWORD length =
        ::GetFullPathNameW(wide_name(name).c_str(), static_cast<DWORD>(path.size()), path.data(), &file_part);
    if (length == 0 || length >= path.size() || file_part == nullptr) {
        return no_file;
    }
    path.resize(static_cast<std::size_t>(file_part - path.data()));
    return portable(::CreateFileW(path.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
}

file_status status_in_folder(file_handle, const std::string& name) { return status_of(name); }

// The rename above writes through to the disk.
bool sync_folder(file_handle) { return true; }

} // namespace vindrel::platform
