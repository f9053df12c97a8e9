// A Windows program that keeps a file open, as an editor or a player does, until its
// standard input ends; the tests run it under wine beside vindrel.exe.
//   hold_file_open.exe NAME [share-delete]
// The file is opened for reading and writing and shared for reading and writing, and
// for deletion only when asked. Prints "offen" once the file is open.

#include <cstdio>
#include <cstring>
#include <windows.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fputs("hold_file_open.exe NAME [share-delete]\n", stderr);
        return 2;
    }
    const bool share_delete = argc > 2 && std::strcmp(argv[2], "share-delete") == 0;
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (share_delete ? FILE_SHARE_DELETE : 0);
    const HANDLE file =
        ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], ::GetLastError());
        return 1;
    }
    std::puts("offen");
    std::fflush(stdout);
    char discarded[64];
    DWORD read = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), discarded, sizeof discarded, &read, nullptr) && read > 0) {
    }
    ::CloseHandle(file);
    return 0;
}
