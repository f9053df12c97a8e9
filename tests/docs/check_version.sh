#!/usr/bin/env bash
# Checks that the texts which name the version name the project's own: the newest
# changelog entry is for it, the manual pages' title lines name it, and wherever a
# manual page, the Windows guide or the README say "vindrel X.Y" it is its major and minor
# number, and the package files they name are of the whole version.
#   check_version.sh VERSION SOURCE_FOLDER
set -euo pipefail
version=$1
source=$2
fail() { echo "check_version: $*"; exit 1; }
short=${version%.*}

newest=$(sed -n '1s/^vindrel (\([^)]*\)).*/\1/p' "$source/packaging/debian/changelog")
[ "$newest" = "$version" ] ||
  fail "the newest entry of packaging/debian/changelog is for '$newest', the project's version is $version"

pages=()
for page in "$source"/docs/*.1; do
  pages+=("docs/${page##*/}")
  title=$(grep -m1 '^\.TH ' "$page") || fail "docs/${page##*/} has no .TH line"
  [[ "$title" == *"\"vindrel $short\""* ]] || fail "the title line of docs/${page##*/} does not name vindrel $short: $title"
done

for text in "${pages[@]}" docs/LIESMICH.txt README.md; do
  while IFS= read -r named; do
    [ "$named" = "vindrel $short" ] || [ "$named" = "vindrel $version" ] ||
      fail "$text names $named, the project's version is $version"
  done < <(grep -oE 'vindrel v?[0-9]+\.[0-9]+(\.[0-9]+)?' "$source/$text" | sed 's/vindrel v/vindrel /')
  # The package files' names carry the whole version.
  while IFS= read -r named; do
    [ "$named" = "$version" ] || fail "$text names a package of version $named, the project's version is $version"
  done < <(grep -oE 'vindrel[-_][0-9]+\.[0-9]+\.[0-9]+[-_]' "$source/$text" | sed -E 's/^vindrel[-_]//; s/[-_]$//')
done
echo "changelog, manual page and guide name version $version"
