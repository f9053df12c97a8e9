#!/bin/sh
# Stands in for vindrel in the program tests and runs the Windows build under wine.
# VINDREL_EXE names the .exe; WINEPREFIX, when set, the wine folder to use.
# Windows has no signal for a file size limit, so none may end the program here
# either: a write beyond the limit fails, as on Windows when a disk is full.
trap '' XFSZ
# wine turns the arguments and the Unix file names into UTF-16 in the character set
# of the locale; the tests write them in UTF-8, which the C locale would garble.
LC_ALL=C.UTF-8 WINEDEBUG=-all exec wine "$VINDREL_EXE" "$@"
