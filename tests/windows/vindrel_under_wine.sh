#!/bin/sh
# Stands in for vindrel in the program tests and runs the Windows build under wine.
# VINDREL_EXE names the .exe; WINEPREFIX, when set, the wine folder to use.
# Windows has no signal for a file size limit, so none may end the program here
# either: a write beyond the limit fails, as on Windows when a disk is full.
trap '' XFSZ
WINEDEBUG=-all exec wine "$VINDREL_EXE" "$@"
