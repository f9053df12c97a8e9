#!/usr/bin/env bash
# clean_folder.sh [FOLDER [JOBS]]
# Cleans every video stream (.m2v) and every recording (.ts, .trp, .tp), in any case, in
# FOLDER (default: the current one) that has no cleaned copy yet, JOBS at a time
# (default 1), and goes on past a failure. It names each file it leaves alone and why,
# gives each file's sizes and the share removed, then a totals line, and lists the
# failures at the end, with status 1. Earlier results (*.CLEANED.m2v, *.CLEANED.ts, ...)
# are never cleaned again. Installed as vindrel-ordner beside vindrel, it runs that
# vindrel; otherwise the one on PATH.
set -uo pipefail
if [ $# -gt 2 ]; then
  echo "Syntax: ${0##*/} [ORDNER [JOBS]]" >&2
  exit 1
fi
vindrel=$(dirname -- "$(readlink -f -- "$0")")/vindrel
[ -x "$vindrel" ] || vindrel=vindrel
folder=${1:-.} jobs=${2:-1}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "Fehler: JOBS muss eine positive ganze Zahl sein, nicht „$jobs“." >&2
  exit 1
fi
# find would take a name that begins with "-" for an option, and find nothing.
[[ $folder == -* ]] && folder=./$folder
if [ ! -d "$folder" ]; then
  echo "Fehler: Den Ordner „$folder“ gibt es nicht." >&2
  exit 1
fi
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
export results vindrel

# The share of BEFORE that is gone in AFTER, as vindrel writes it: 27,4%
share() {
  local tenths=$(((($1 - $2) * 2000 / $1 + 1) / 2))
  echo "$((tenths / 10)),$((tenths % 10))%"
}
export -f share
# 1234567 as 1.234.567, as vindrel writes sizes.
grouped() {
  local digits=$1 text=
  while [ ${#digits} -gt 3 ]; do
    text=.${digits: -3}$text
    digits=${digits:0:${#digits}-3}
  done
  echo "$digits$text"
}

# What is left alone, and why; the rest waits in the queue.
skipped=0
while IFS= read -r -d '' file; do
  # vindrel's own target name: for a recording .CLEANED before its ending, whose case
  # stays; for a stream .CLEANED before an ending .m2v, else .CLEANED.m2v after.
  extension=.${file##*.}
  case ${extension,,} in
  .ts | .trp | .tp) target=${file%.*}.CLEANED$extension ;;
  *) [[ $file == *.m2v ]] && target=${file%.m2v}.CLEANED.m2v || target=$file.CLEANED.m2v ;;
  esac
  case ${file,,} in
  *.cleaned.m2v | *.cleaned.ts | *.cleaned.trp | *.cleaned.tp) why="ein früheres Ergebnis" ;;
  *.m2v | *.ts | *.trp | *.tp) [ -e "$target" ] && why="bereinigt in ${target##*/}" || why= ;;
  *) why="weder .m2v noch .ts, .trp oder .tp" ;;
  esac
  if [ -n "$why" ]; then
    echo "Übersprungen: $file ($why)"
    skipped=$((skipped + 1))
  else
    printf '%s\0' "$file" >>"$results/queue"
  fi
done < <(find "$folder" -maxdepth 1 -type f -print0 | sort -z)

if [ -e "$results/queue" ]; then
  xargs -0 -r -P "$jobs" -I{} bash -c '
    report=$("$vindrel" "$1" 2>&1)
    if [ $? -eq 0 ] && [[ $report =~ Dateigroesse:\ ([0-9.]+)\ Bytes\ =\>\ ([0-9.]+)\ Bytes ]]; then
      before=${BASH_REMATCH[1]//./} after=${BASH_REMATCH[2]//./}
      echo "$1: ${BASH_REMATCH[0]#*: } ($(share "$before" "$after") entfernt) / Dauer: ${report##*Dauer: }"
      echo "$before $after" >>"$results/sizes"
    else
      echo "$1: ${report##*Fehler: }"
      echo "$1" >>"$results/failures"
    fi' - {} <"$results/queue" || exit
fi

cleaned=0 before=0 after=0 failed=0
if [ -e "$results/sizes" ]; then
  while read -r source target; do
    cleaned=$((cleaned + 1)) before=$((before + source)) after=$((after + target))
  done <"$results/sizes"
fi
[ -e "$results/failures" ] && failed=$(wc -l <"$results/failures")
totals=
if [ $cleaned -gt 0 ]; then
  totals=" ($(grouped $before) Bytes => $(grouped $after) Bytes, $(share $before $after) entfernt)"
fi
echo "Gesamt: $cleaned bereinigt$totals, $skipped übersprungen, $failed fehlgeschlagen"

if [ "$failed" -gt 0 ]; then
  echo "Fehlgeschlagen:"
  sort "$results/failures"
  exit 1
fi
