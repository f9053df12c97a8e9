#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, checks its metadata and its
# documents, unpacks it into a scratch root, runs the installed program on the sample
# stream and the installed recipes, by their installed names and away from the source
# tree, on a folder with that stream and a recording made from it, and lints the
# package: any lintian error or warning fails.
#   check_deb.sh BUILD_FOLDER SOURCE_FOLDER
# Without lintian the lint is skipped with exit status 77, except under CI (CI set),
# where a missing lintian fails. A package built for another architecture runs under the
# emulator that VINDREL_EMULATOR names, such as "qemu-aarch64 -L /usr/aarch64-linux-gnu".
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/vindrel_*.deb)

fail() { echo "check_deb: $*"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
description=$(dpkg-deb -f "$deb" Description)
[ "$(dpkg-deb -f "$deb" Package)" = vindrel ] || fail "wrong package name"
project_version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ "$version" = "$project_version" ] || fail "the package has version '$version', the project $project_version"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "dependencies were not found: $(dpkg-deb -f "$deb" Depends)"
[ -n "$description" ] || fail "no description"
[[ "$description" != *";"* ]] || fail "the description has a ';' from a joined CMake list: $description"

dpkg-deb -x "$deb" "$scratch/root"
man=$scratch/root/usr/share/man/man1
doc=$scratch/root/usr/share/doc/vindrel
for page in vindrel vindrel-aufnahme vindrel-ordner; do
  zcat "$man/$page.1.gz" | cmp -s - "$source/docs/$page.1" ||
    fail "usr/share/man/man1/$page.1.gz is missing or not docs/$page.1"
  [ ! -e "$man/$page.1" ] || fail "the manual page $page.1 is installed uncompressed as well"
done
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "usr/share/doc/vindrel/copyright is missing or not in copyright-format 1.0"
grep -q "Permission is hereby granted" "$doc/copyright" || fail "the copyright file lacks the licence terms"
zcat "$doc/changelog.gz" >"$scratch/changelog" || fail "usr/share/doc/vindrel/changelog.gz is missing"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
  fail "the latest changelog entry is not for version $version"

output=$(${VINDREL_EMULATOR-} "$scratch/root/usr/bin/vindrel" -v "$source/samples/testcard-pal-cbr.m2v" "$scratch/cleaned.m2v")
[[ "$output" == *"Dateigroesse: "* ]] || fail "the installed program printed no report: $output"
[ -s "$scratch/cleaned.m2v" ] || fail "the installed program wrote no target"

# The recipes, run as installed: they take the vindrel installed beside them. A package
# for another machine gets a vindrel beside them that runs the installed one under the
# emulator.
bin=$scratch/root/usr/bin
if [ -n "${VINDREL_EMULATOR-}" ]; then
  bin=$scratch/emulated
  mkdir "$bin"
  cp "$scratch/root/usr/bin/vindrel-aufnahme" "$scratch/root/usr/bin/vindrel-ordner" "$bin"
  printf '#!/bin/sh\nexec %s "%s" "$@"\n' "$VINDREL_EMULATOR" "$scratch/root/usr/bin/vindrel" >"$bin/vindrel"
  chmod +x "$bin/vindrel"
fi
for recipe in vindrel-aufnahme vindrel-ordner; do
  [ -x "$bin/$recipe" ] || fail "usr/bin/$recipe is missing or cannot be run"
done
work=$scratch/Aufnahmen
mkdir "$work"
cp "$source/samples/testcard-pal-cbr.m2v" "$work/Testbild.m2v"
# Run in the folder of the recordings with the search path of a plain system, so that
# neither the source tree nor the build folder is at hand.
run_installed() { (cd "$work" && env PATH=/usr/bin:/bin "$@"); }
usage=$(run_installed "$bin/vindrel-aufnahme" 2>&1) && fail "vindrel-aufnahme without arguments succeeded"
[[ "$usage" == "Syntax: vindrel-aufnahme [-f] AUFNAHME ZIELDATEI"* ]] ||
  fail "vindrel-aufnahme does not name itself in its usage: $usage"
expected_total="Gesamt: 1 bereinigt"
if command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null; then
  ffmpeg -nostdin -v error -fflags +genpts -i "$work/Testbild.m2v" -c copy -f mpegts "$work/Krimi.ts"
  expected_total="Gesamt: 2 bereinigt"
  output=$(run_installed "$bin/vindrel-aufnahme" Krimi.ts "sauber.ts" 2>&1) ||
    fail "vindrel-aufnahme failed: $output"
  [[ "$output" == *"Fertig: sauber.ts, "*"Spuren: Video mpeg2video" ]] || fail "vindrel-aufnahme said: $output"
  rm "$work/sauber.ts"
else
  [ -z "${CI:-}" ] || fail "ffmpeg is not installed (apt-get install ffmpeg); CI must run vindrel-aufnahme"
  echo "check_deb: ffmpeg is not installed; vindrel-aufnahme was not run on a recording"
fi
output=$(run_installed "$bin/vindrel-ordner" 2>&1) || fail "vindrel-ordner failed: $output"
[[ "$output" == *"$expected_total ("*", 0 übersprungen, 0 fehlgeschlagen" ]] || fail "vindrel-ordner said: $output"
[ -s "$work/Testbild.CLEANED.m2v" ] || fail "vindrel-ordner did not clean Testbild.m2v into Testbild.CLEANED.m2v"
[ ! -e "$work/Krimi.ts" ] || [ -s "$work/Krimi.CLEANED.ts" ] ||
  fail "vindrel-ordner did not clean Krimi.ts into Krimi.CLEANED.ts"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends); the recipes ran as installed"

if ! command -v lintian >/dev/null; then
  [ -z "${CI:-}" ] || fail "lintian is not installed (apt-get install lintian); CI must lint the package"
  echo "check_deb: lintian is not installed (apt-get install lintian); the package was not linted"
  exit 77
fi
# lintian exits non-zero on errors; a warning only shows as a "W:" line.
lint=$(lintian --display-info "$deb" 2>&1) && status=0 || status=$?
echo "$lint"
if ((status != 0)) || grep -q '^[EW]: ' <<<"$lint"; then
  fail "lintian found errors or warnings (exit status $status)"
fi
