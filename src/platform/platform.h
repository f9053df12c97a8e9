#pragma once

// Everything that differs between POSIX systems and Windows: the process set-up,
// the arguments, files and their names, interruptions and the console. The rest of
// the program sees only this interface. Names are UTF-8 everywhere; on Windows they
// become UTF-16 at this boundary, so that every file operation on a name (status,
// open, same-file check, rename, remove) sees one and the same file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vindrel::platform {

// ---- The process

// Makes the process safe to run before anything is opened or printed:
// - standard input, output and error that are closed get an end of a pipe with nothing
//   on its other end, so that no file opened later takes their place and receives
//   console text, while reading still finds no data and writing still fails;
// - a file size limit or a vanished reader of the console output becomes an ordinary
//   failed write instead of killing the process (SIGXFSZ and SIGPIPE are ignored);
// - an interruption (on POSIX systems every signal that would end the process and can
//   be caught, SIGINT, SIGTERM, SIGALRM, SIGXCPU among them, but those that report a
//   fault of the program itself; on Windows Ctrl-C, Ctrl-Break and closing the console
//   window) removes the temporary file registered below, ends an open
//   console line, prints `interruption_message` and ends the process as interrupted;
// - the console shows UTF-8 and lines end in a line feed alone; what the console was
//   set to is restored when the process ends.
void start_process(const char* interruption_message);

// The arguments, element 0 the invocation name, as UTF-8.
std::vector<std::string> command_line_arguments(int argc, char* argv[]);
// Whether an argument such as "/x" or "/?" is meant as an option: on Windows, whose
// programs take options that way, but not on POSIX systems, where it names a file in
// the root folder.
bool slash_begins_options();

// Whether a progress line stands on the console without its line end, which an
// interruption then adds before its message.
void note_console_line_open(bool open);
// Called when a read of the console ended without a line. Ctrl-C ends such a read on
// Windows a moment before the interruption is handled, and the missing line must not be
// taken for an answer meanwhile: returns only when no interruption is on its way.
void settle_interrupted_read();
// Throws away what was typed on the console that `answers` reads and not read yet, and
// what `answers` holds in its buffer, so that only keys pressed from now on count (as
// the answer to a question just shown). Does nothing when `answers` reads no console.
void discard_typed_ahead_input(std::FILE* answers);
// Reads one line from `answers`, the answer to a question, without its line end; none at
// the end of input (Ctrl-D on a POSIX terminal, Ctrl-Z on a Windows console) or when an
// interruption ended the read. The end of input answers this one question: the next
// read waits for input again. A Windows console is read directly, in UTF-16, as typed.
std::optional<std::string> read_answer(std::FILE* answers);
// Called when the answer to a question ended with the end of input instead of a line:
// starts a new console line, unless the console's echo of that key has done so.
void end_answer_line();
// Ends the process for lack of memory as an interruption ends it, but with `message` and
// status 1: removes the temporary file (unless the job is done), ends an open console
// line and prints `message`. Allocates nothing.
[[noreturn]] void end_for_lack_of_memory(const char* message);
// Runs `final_step`, the step that puts the finished result in its place, with
// interruptions held back, so that an interruption comes either before it or after it.
// Once it has succeeded the job is done: an interruption then removes nothing and no
// longer ends the process, which goes on to its report and ends as a success; a second
// one ends it at once, still as a success, for the report may be stuck on a console
// that nobody reads. Returns what `final_step` returned.
bool complete_job(const std::function<bool()>& final_step);

// ---- Files

// An open file: a descriptor on POSIX, a handle on Windows.
using file_handle = std::intptr_t;
inline constexpr file_handle no_file = -1;

enum class file_type { missing, regular, directory, other };

// Which file a name denotes, whatever the name it was reached by.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    // The upper half of an index of 128 bits, as ReFS gives its files; 0 elsewhere.
    std::uint64_t index_high = 0;
    bool operator==(const file_identity&) const = default;
};

struct file_status {
    file_type type = file_type::missing;
    file_identity identity;
    // Size in bytes, for a regular file.
    std::uint64_t size = 0;
    // Permission bits and owner on POSIX; Windows has none of them.
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Why the last file operation that failed on this thread failed, in the terms a user can
// act on. Read right after the failure, before any other call; `unknown` where the
// system gave another cause or none. Functions below that refuse a file for a reason of
// their own say so where they leave a cause to read.
enum class failure_cause { unknown, no_permission, not_found, is_directory, no_space, read_only, in_use };
failure_cause last_failure_cause();

// What a name denotes, following symbolic links; `missing` also when it cannot be looked at.
file_status status_of(const std::string& name);
file_status status_of(file_handle file);

// Whether two files as status_of found them are one and the same, so that writing one
// would change what is read from the other. On POSIX systems every file has an identity,
// a pipe or a device too. Windows gives one only to files on a disk: two pipes, a pipe
// and NUL, or a console and a pipe are never the same file there.
bool are_same_file(const file_status& one, const file_status& other);

// The name of the file that `name` finally denotes, with every symbolic link on the way
// followed; a link to a file that does not exist yet gives the name it would have.
// Empty when the links go round in a circle, or when a link must not be followed: one
// in a sticky folder that anyone may write to (such as /tmp), owned by neither the
// folder's owner nor this user, which could send the result onto any file.
std::string resolve_links(const std::string& name);

// Whether `name` stands for a file the caller has opened for the program rather than for
// a file of its own: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N,
// however spelt (//dev/stdin, /dev/./fd/0, or relative to the working folder).
// Such a name gives nothing to derive a target name from.
bool names_caller_file(const std::string& name);
// Opens a file for reading. A file the caller opened (names_caller_file) is read through
// the caller's descriptor, whatever it is: a pipe, a socket, a terminal, a file, from
// where the caller has got to. A FIFO waits for its writer. A pipe gets room for
// `chunk_size` bytes where the system allows it, so that its writer can fill the next
// chunk while one is worked on.
file_handle open_for_reading(const std::string& name, std::size_t chunk_size);
// How far `file` has been read: 0 for a file just opened, 0 too for a pipe.
std::uint64_t read_position(file_handle file);
// Reads up to `length` bytes. Returns the count, 0 at the end of the data, -1 on failure.
long long read_some(file_handle file, void* data, std::size_t length);

// Asks for `memory` (aligned to large_page_size, `length` a multiple of it) to be kept in
// large pages where the system has them: copying a chunk into a buffer and scanning it
// then miss the address cache far less often. Only a hint; nothing when not granted.
constexpr std::size_t large_page_size = 2 * 1024 * 1024;
void advise_large_pages(void* memory, std::size_t length);

// A piece of memory to write.
struct io_range {
    const void* data;
    std::size_t length;
};
// Writes the ranges in order with as few calls as the system allows. Returns the bytes
// written, which may be fewer than asked, or -1 on failure.
long long write_ranges(file_handle file, const io_range* ranges, std::size_t count);

// Starts writing what was written so far to the disk, without waiting for it, so that
// the sync at the end has little left to wait for.
void start_writing_to_disk(file_handle file);
// Makes what was written to the file durable, so that it survives a power cut.
bool sync_to_disk(file_handle file);
bool close_file(file_handle file);
// Whether the file is a terminal or a console window.
bool is_terminal(file_handle file);

// ---- The target's folder
//
// A target named by a path of its own is replaced through a handle on its folder: the
// temporary file beside it is created, checked, renamed, removed and synced through the
// handle, so that a folder renamed or moved meanwhile changes nothing. Files in it are
// given by their whole names; where the system works through folder handles (POSIX),
// only a name's last part is used, so the length of the folder's path does not count.

// Opens the folder that holds the file `name`; no_file when it cannot.
file_handle open_folder_of(const std::string& name);

// What the target's name leads to, as the checks before the run found it.
enum class target_kind { refused, new_file, existing_file, device };
// Whether `name` in `folder` may become the target, as far as can be known without
// creating anything. The folder must take a new file of that name; an existing file must
// be one this user may write to and rename onto, that no flag protects (append-only or
// immutable, read without opening the file) and that is no mount point of its own; a
// device or a FIFO, written directly, need only be writable; a socket is refused; and a
// file or a FIFO that another user has planted in a sticky folder that anyone may write
// to (such as /tmp) is refused. A write-protected file is protected from being replaced
// too. A file found under the name is looked at through `held`, a handle on it that stays
// open for the run (no_file where the system has no such handles): whatever another user
// does with the name meanwhile, the run writes to, copies from and replaces this file and
// no other. A final symbolic link is not followed. A refusal leaves its cause for
// last_failure_cause where it is one of those (a folder that does not exist or may not
// be written to, a read-only file system, a file in use), `unknown` otherwise.
target_kind check_target(file_handle folder, const std::string& name, file_handle& held);
// Opens the device or FIFO that check_target found, by its handle, for writing. Without
// `wait`, a FIFO that has no reader yet gives no_file with `no_reader` set; with it, the
// open waits for the reader.
file_handle open_device(file_handle held, const std::string& name, bool wait, bool& no_reader);
// Creates the temporary file: a file that must not exist yet, which on POSIX systems no
// one else may read until give_final_permissions. Sets `name_taken` when it fails because
// the name exists. From the moment it exists, an interruption removes it, as long as the
// name still denotes the file created here, until forget_temporary_file.
file_handle create_temporary_file(file_handle folder, const std::string& name, bool& name_taken);
void forget_temporary_file();
// What `name` in `folder` is itself, a symbolic link not followed.
file_status status_in_folder(file_handle folder, const std::string& name);
// Gives a file made by create_temporary_file what the file it replaces, `original` as
// held by check_target, has now: the permission bits, the owner and group where allowed,
// and the extended attributes, its access control list or none among them. Privileges
// stay with the old content: setuid and setgid bits and file capabilities are not passed
// on, and the group's rights neither when the group cannot be kept. False when any of it
// cannot be read or given: the result must not end up more open than the old file. With
// no file to replace (no_file), what a plain create in the folder gives.
bool give_final_permissions(file_handle file, file_handle folder, file_handle original);
// Gives `from` the name `to`, replacing the file of that name in one step. Where files are
// held (POSIX), only while `to` still denotes `replaced` as held by check_target, or
// nothing at all when that is no_file for a new target: `not_replaced` otherwise, with
// both names left as they are. `kept_under_from`: the replacement broke off half way
// (Windows), the old file may be gone already, and the new one stands under `from`,
// which is no longer the temporary file that an interruption removes.
enum class replace_result { replaced, not_replaced, kept_under_from };
replace_result replace_file(file_handle folder, const std::string& from, const std::string& to,
                            file_handle replaced);
bool remove_file(file_handle folder, const std::string& name);
// Makes the folder's entries durable, a rename among them.
bool sync_folder(file_handle folder);

// When `name` stands for a file the caller has opened for the program (standard output
// or error under their names, /dev/fd/N, or the file standard output goes to), returns
// a handle to write the stream through it. Console text must never mix with the
// stream: when the stream goes where standard output goes, the console text goes to
// standard error from now on, or nowhere when that is the stream too. A terminal is
// not taken. Otherwise returns no_file and changes nothing.
file_handle take_caller_target(const std::string& name);

// ---- The console

// Whether this process has a console window to itself that a person sees because the
// person started it in a file manager, by a double click or by dropping files on the
// program: it is alone in a console with a window, not started hidden, standard input
// and output use that console, and its parent is a program with windows of its own (the
// GUI subsystem, as Explorer and every other file manager) rather than a console program
// (cmd, PowerShell, `start` in a script), a terminal, a script host or a scheduler. The
// window closes when the program ends. Every other starter gets none, however its
// console looks.
bool console_window_of_its_own();
// For a console window of its own, before the job: an interruption then shows `prompt`
// after its message and waits for a key, so that the message can be read before the
// window closes; closing the window itself does not wait.
void keep_window_open_with(const char* prompt);
// For a console window of its own, after the job: shows the prompt and waits for a key.
// The job is over by then: an interruption or closing the window ends the process
// quietly, with the job's `status`.
void wait_for_key_to_close(int status);
// Whether a person can answer a question: standard input is a terminal or console and
// so is where console text goes (standard output, which may stand for standard error by
// now), and on Windows its window is shown. Scripts, pipes, redirections and the hidden
// consoles of schedulers give no one to ask.
bool person_can_answer();
// The width in columns of the terminal or console window that console text goes to
// (standard output, which may stand for standard error by now); 0 when that is no
// terminal, or its width is not known.
int console_width();

} // namespace vindrel::platform
