#!/usr/bin/env bash
# Checks the Windows ZIP package that cpack made from a MinGW-w64 build folder: exactly
# vindrel.exe, LIESMICH.txt, LICENSE.txt and the folder recipes clean_folder.cmd and
# clean_folder.ps1 side by side in the top folder, the text files with CRLF line ends,
# the guide and the PowerShell script as UTF-8 that Notepad and Windows PowerShell
# recognise, and an .exe that carries its version information, naming the maker its
# banner names, and one manifest, the long-path-aware one.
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
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/LIESMICH.txt" "$top/clean_folder.cmd" "$top/clean_folder.ps1" \
  "$top/vindrel.exe" | sort)
[ "$listed" = "$expected" ] || fail "the ZIP must hold exactly $(echo $expected), not: $(echo $listed)"

unzip -q "$zip" -d "$scratch"
exe=$scratch/$top/vindrel.exe

# The text files: every line ends in CRLF.
for text in LICENSE.txt LIESMICH.txt clean_folder.cmd clean_folder.ps1; do
  bare=$(grep -c $'[^\r]$\|^$' "$scratch/$top/$text" || true)
  ((bare == 0)) || fail "$text has $bare lines without CRLF"
done
# The guide, the German text for Windows users, and the PowerShell script as UTF-8 with a
# byte order mark, their umlauts intact, the same texts as in the sources; the cmd
# script as it is in the sources, without a mark, which cmd would take for a command.
sources=$(dirname "$0")/../..
for text_and_source in LIESMICH.txt=docs/LIESMICH.txt clean_folder.ps1=tools/clean_folder.ps1; do
  text=$scratch/$top/${text_and_source%%=*} source_text=$sources/${text_and_source#*=}
  [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "${text##*/} does not start with a UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-16 "$text" >/dev/null || fail "${text##*/} is no valid UTF-8"
  tail -c +4 "$text" | tr -d '\r' | cmp -s - <(tr -d '\r' <"$source_text") ||
    fail "${text##*/} differs from ${text_and_source#*=}"
done
tr -d '\r' <"$scratch/$top/clean_folder.cmd" | cmp -s - <(tr -d '\r' <"$sources/tools/clean_folder.cmd") ||
  fail "clean_folder.cmd differs from tools/clean_folder.cmd"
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
echo "$(basename "$zip"): vindrel.exe $version with version information and manifest, LIESMICH.txt, LICENSE.txt," \
  "clean_folder.cmd, clean_folder.ps1"
