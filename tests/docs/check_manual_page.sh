#!/usr/bin/env bash
# Renders the manual page as terminals show it, with groff (as man does) and with mandoc,
# and fails on a word split by hyphenation, on a line wider than 80 columns at that
# width, and on a command of the examples that does not come out as written: each line
# of an example must stand on a line of its own, and the examples' section must hold no
# command set as running text, which a narrow terminal would wrap anywhere.
#   check_manual_page.sh PAGE
set -euo pipefail
page=$1
export LC_ALL=C.UTF-8
status=0
fail() {
  echo "check_manual_page: $*"
  status=1
}

# The lines between .EX and .EE as they read once rendered; the check knows the escapes
# the examples use and no others.
example_source=$(sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/!p;}' "$page")
unknown=$(sed -e 's/\\-//g' -e 's/\\(aq//g' -e 's/\\(ti//g' -e 's/\\e//g' <<<"$example_source" | grep -F '\' || true)
[ -z "$unknown" ] || fail "an escape in an example that this check does not know: $unknown"
examples=$(sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ti/~/g' -e 's/\\e/\\/g' -e 's/^ *//' <<<"$example_source")

# Plain text, without the overstriking that shows bold and underlined letters.
render() { # renderer, width
  case $1 in
  groff) groff -man -Tutf8 -rLL=$(($2 - 2))n -rLT=$(($2 - 2))n -rcR=1 "$page" ;;
  mandoc) mandoc -T utf8 -O width="$2" "$page" ;;
  esac | sed 's/.\x08//g'
}

for renderer in groff mandoc; do
  # groff hyphenates by English rules wherever it is allowed to; a macro that turns it
  # back on shows at some width only.
  for width in 60 70 80 100; do
    hyphenated=$(render "$renderer" "$width" | grep -n '‐$' || true)
    [ -z "$hyphenated" ] || fail "$renderer splits words at $width columns: $hyphenated"
  done

  text=$(render "$renderer" 80)
  while IFS= read -r line; do
    ((${#line} <= 80)) || fail "$renderer: wider than 80 columns: $line"
  done <<<"$text"
  lines=$(sed 's/^ *//' <<<"$text")
  while IFS= read -r example; do
    [ -z "$example" ] || grep -Fxq -- "$example" <<<"$lines" ||
      fail "$renderer: an example line does not stand whole on a line of its own: $example"
  done <<<"$examples"
  # Each block of the examples' section is an example or running text that ends a
  # sentence or leads to an example.
  awk -v renderer="$renderer" '
    FNR == NR { example[$0] = 1; next }
    /^[^ ]/ { inside = ($0 == "BEISPIELE"); next }
    !inside { next }
    { sub(/^ +/, "") }
    $0 == "" { check(); next }
    { block[++count] = $0; if (!($0 in example)) prose = 1 }
    END { check(); exit failed }
    function check() {
      if (count > 0 && prose && block[count] !~ /[.:]$/) {
        print "check_manual_page: " renderer ": running text that looks like a command in BEISPIELE: " block[count]
        failed = 1
      }
      count = 0; prose = 0
    }' <(echo "$examples") <(echo "$text") || status=1
done
exit $status
