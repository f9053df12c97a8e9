#!/usr/bin/env bash
# Checks the Windows ZIP package that cpack made from a MinGW-w64 build folder: exactly
# vindrel.exe, README.md and LICENSE side by side in the top folder, and an .exe that
# carries its version information and one manifest, the long-path-aware one.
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
expected=$(printf '%s\n' "$top/LICENSE" "$top/README.md" "$top/vindrel.exe")
[ "$listed" = "$expected" ] || fail "the ZIP must hold exactly $(echo $expected), not: $(echo $listed)"

unzip -q "$zip" -d "$scratch"
exe=$scratch/$top/vindrel.exe

# The version information: each name is followed by its value in the UTF-16 strings.
strings -el "$exe" >"$scratch/version-strings"
value_of() { awk -v name="$1" 'previous == name { print; exit } { previous = $0 }' "$scratch/version-strings"; }
for name_and_value in "ProductName=vindrel" "ProductVersion=$version" "FileVersion=$version" \
                      "OriginalFilename=vindrel.exe"; do
  name=${name_and_value%%=*}
  [ "$(value_of "$name")" = "${name_and_value#*=}" ] ||
    fail "the version information has $name '$(value_of "$name")', not '${name_and_value#*=}'"
done
for name in FileDescription CompanyName LegalCopyright; do
  [ -n "$(value_of "$name")" ] || fail "the version information has no $name"
done

# The manifest: a resource of type 24 (RT_MANIFEST), and only one, so that no default
# manifest of the toolchain stands beside it.
x86_64-w64-mingw32-objdump -p "$exe" | grep -Eq '^[0-9a-f]+   Entry: ID: 0x000018,' ||
  fail "vindrel.exe has no manifest resource"
manifests=$(grep -ao '<assembly ' "$exe" | wc -l)
((manifests == 1)) || fail "vindrel.exe holds $manifests manifests instead of one"
grep -aq '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>' "$exe" ||
  fail "the manifest does not declare long-path awareness"
grep -aq '<requestedExecutionLevel level="asInvoker"' "$exe" || fail "the manifest does not ask to run asInvoker"
echo "$(basename "$zip"): vindrel.exe $version with version information and manifest, README.md, LICENSE"
