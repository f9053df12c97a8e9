#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, checks its metadata, unpacks
# it into a scratch root and runs the installed program on the sample stream.
#   check_deb.sh BUILD_FOLDER SAMPLE
set -euo pipefail
build=$1
sample=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/vindrel_*.deb)

fail() { echo "check_deb: $*"; exit 1; }
[ "$(dpkg-deb -f "$deb" Package)" = vindrel ] || fail "wrong package name"
[[ "$(dpkg-deb -f "$deb" Version)" == 1.4.* ]] || fail "version is not 1.4.x"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "dependencies were not found: $(dpkg-deb -f "$deb" Depends)"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

dpkg-deb -x "$deb" "$scratch/root"
[ -f "$scratch/root/usr/share/man/man1/vindrel.1" ] || fail "no manual page"
output=$("$scratch/root/usr/bin/vindrel" -v "$sample" "$scratch/cleaned.m2v")
[[ "$output" == *"Dateigroesse: "* ]] || fail "the installed program printed no report: $output"
[ -s "$scratch/cleaned.m2v" ] || fail "the installed program wrote no target"
echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
