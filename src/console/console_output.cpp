/*
 * Acts only on Windows, for output written after the call; elsewhere it does nothing.
 */
#include "console/console_output.h"

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace vindrel {

void prepare_console_output()
{
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace vindrel
