#!/bin/sh
# Stands in for vindrel in the program tests and runs the Windows build under wine.
# VINDREL_EXE names the .exe; WINEPREFIX, when set, the wine folder to use.
WINEDEBUG=-all exec wine "$VINDREL_EXE" "$@"
