#!/usr/bin/env bash
# Cross-builds vindrel for 64-bit Windows with MinGW-w64, makes and checks the ZIP
# package, and runs the program tests against the .exe under wine, headless. Installs
# the cross compiler, wine and unzip with apt-get when they are missing. Run it from
# anywhere after the README's test command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || packages+=(wine wine64)
command -v unzip >/dev/null || packages+=(unzip)
if ((${#packages[@]})); then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${packages[@]}" >/dev/null
fi

cmake -B build-windows -S . -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DVINDREL_BUILD_TESTS=OFF
cmake --build build-windows -j2
(cd build-windows && rm -f vindrel-*-win64.zip && cpack -G ZIP)
tests/package/check_windows_zip.sh build-windows/vindrel-*-win64.zip
[ -x build/tests/vindrel_program_tests ] || { cmake -B build -S . -DVINDREL_BUILD_TESTS=ON && cmake --build build -j2; }

export WINEPREFIX="$top/build-windows/wine" WINEDEBUG=-all
export VINDREL_EXE="$top/build-windows/vindrel.exe"
export VINDREL_START_IN_CONSOLE="$top/build-windows/start_in_console.exe"
export VINDREL_START_IN_CONSOLE_GUI="$top/build-windows/start_in_console_gui.exe"
export VINDREL_SCRIPT_HOST_STAND_IN="$top/build-windows/script_host/wscript.exe"
export VINDREL_PIPE_THROUGH_EXE="$top/build-windows/pipe_through.exe"
export VINDREL_HOLD_FILE_OPEN_EXE="$top/build-windows/hold_file_open.exe"
export VINDREL_PROGRAM="$top/tests/windows/vindrel_under_wine.sh"
export VINDREL_PROGRAM_PLATFORM=windows
# One wine server for the whole run. Debian's starts each server with no persistence, so
# it shuts down as each test's program ends, and a program started in that moment fails
# before it runs.
mkdir -p "$WINEPREFIX"
wineserver -p
trap 'wineserver -k || true' EXIT
wine cmd /c exit >/dev/null 2>&1 || true # creates the wine folder once, before the timed tests

# Left out: wine puts its own path in place of the invocation name the usage test gives.
# Tests of what Windows does not have skip themselves.
build/tests/vindrel_program_tests --gtest_filter='-command_line.without_arguments_prints_usage_with_the_invocation_name'
