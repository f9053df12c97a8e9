#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, checks its metadata and its
# documents, unpacks it into a scratch root, runs the installed program on the sample
# stream, and lints the package: any lintian error or warning fails.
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
zcat "$man/vindrel.1.gz" | cmp -s - "$source/docs/vindrel.1" ||
  fail "usr/share/man/man1/vindrel.1.gz is missing or not docs/vindrel.1"
[ ! -e "$man/vindrel.1" ] || fail "the manual page is installed uncompressed as well"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "usr/share/doc/vindrel/copyright is missing or not in copyright-format 1.0"
grep -q "Permission is hereby granted" "$doc/copyright" || fail "the copyright file lacks the licence terms"
zcat "$doc/changelog.gz" >"$scratch/changelog" || fail "usr/share/doc/vindrel/changelog.gz is missing"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] ||
  fail "the latest changelog entry is not for version $version"

output=$(${VINDREL_EMULATOR-} "$scratch/root/usr/bin/vindrel" -v "$source/samples/testcard-pal-cbr.m2v" "$scratch/cleaned.m2v")
[[ "$output" == *"Dateigroesse: "* ]] || fail "the installed program printed no report: $output"
[ -s "$scratch/cleaned.m2v" ] || fail "the installed program wrote no target"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"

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
