#!/usr/bin/env bash
# Checks the Windows ZIP package that cpack made from a MinGW-w64 build folder: exactly
# vindrel.exe, LIESMICH.txt and LICENSE.txt side by side in the top folder, the text files
# with CRLF line ends and the guide as UTF-8 that Notepad recognises, and an .exe that
# carries its version information, naming the maker its banner names, and one manifest,
# the long-path-aware one.
#   check_windows_zip.sh ZIP
set -euo pipefail
zip=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_windows_zip: $*"; exit 1; }
top=$(basename "$zip" .zip)
[[ "$top" =~ ^vindrel-([0-9]+\.[0-9]+\.[0-9]+)-win64$ ]] || fail "unexpected package name $top"
version=${BASH_REMATCH[1]}

unzip -l "$zip"
listed=$(unzip -Z1 "$zip" | sort)
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/LIESMICH.txt" "$top/vindrel.exe")
[ "$listed" = "$expected" ] || fail "the ZIP must hold exactly $(echo $expected), not: $(echo $listed)"

unzip -q "$zip" -d "$scratch"
exe=$scratch/$top/vindrel.exe

# The text files: every line ends in CRLF.
for text in LICENSE.txt LIESMICH.txt; do
  bare=$(grep -c $'[^\r]$\|^$' "$scratch/$top/$text" || true)
  ((bare == 0)) || fail "$text has $bare lines without CRLF"
done
# The guide: the German text for Windows users as UTF-8 with a byte order mark, its
# umlauts intact, the same text as in the sources.
guide=$scratch/$top/LIESMICH.txt
[ "$(head -c 3 "$guide" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "LIESMICH.txt does not start with a UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-16 "$guide" >/dev/null || fail "LIESMICH.txt is no valid UTF-8"
source_guide=$(dirname "$0")/../../docs/LIESMICH.txt
tail -c +4 "$guide" | tr -d '\r' | cmp -s - "$source_guide" || fail "LIESMICH.txt differs from docs/LIESMICH.txt"
grep -q "Copyright (c) [0-9]" "$scratch/$top/LICENSE.txt" || fail "LICENSE.txt holds no copyright line"

# The version information: each name is followed by its value in the UTF-16 strings.
strings -el "$exe" >"$scratch/version-strings"
value_of() { awk -v name="$1" 'previous == name { print; exit } { previous = $0 }' "$scratch/version-strings"; }
for name_and_value in "ProductName=vindrel" "ProductVersion=$version" "FileVersion=$version" \
                      "OriginalFilename=vindrel.exe"; do
  name=${name_and_value%%=*}
  [ "$(value_of "$name")" = "${name_and_value#*=}" ] ||
    fail "the version information has $name '$(value_of "$name")', not '${name_and_value#*=}'"
done
[ -n "$(value_of FileDescription)" ] || fail "the version information has no FileDescription"
# The banner "vindrel vX.Y - (c) YEAR MAKER" and the version information name the same maker.
banner=$(strings -a "$exe" | grep -E '^vindrel v[0-9.]+ - \(c\) [0-9]+ ') || fail "vindrel.exe holds no banner"
banner=${banner%%$'\n'*}
[[ "$banner" == "vindrel v${version%.*} - "* ]] || fail "the banner '$banner' does not name version ${version%.*}"
[ "$(value_of CompanyName)" = "${banner#* - (c) * }" ] ||
  fail "the version information names the maker '$(value_of CompanyName)', the banner '$banner'"
[ "$(value_of LegalCopyright)" = "${banner#* - }" ] ||
  fail "the version information has the copyright '$(value_of LegalCopyright)', the banner '$banner'"

# The manifest: a resource of type 24 (RT_MANIFEST), and only one, so that no default
# manifest of the toolchain stands beside it.
x86_64-w64-mingw32-objdump -p "$exe" | grep -Eq '^[0-9a-f]+   Entry: ID: 0x000018,' ||
  fail "vindrel.exe has no manifest resource"
manifests=$(grep -ao '<assembly ' "$exe" | wc -l)
((manifests == 1)) || fail "vindrel.exe holds $manifests manifests instead of one"
grep -aq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' "$exe" ||
  fail "the manifest does not declare long-path awareness"
grep -aq '<requestedExecutionLevel level="asInvoker"' "$exe" || fail "the manifest does not ask to run asInvoker"
echo "$(basename "$zip"): vindrel.exe $version with version information and manifest, LIESMICH.txt, LICENSE.txt"
