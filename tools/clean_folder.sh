#!/usr/bin/env bash
# clean_folder.sh [FOLDER [JOBS]]
# Cleans every *.m2v in FOLDER (default: the current one) that has no cleaned copy
# yet, JOBS at a time (default 1), goes on past a failure and lists the failures at
# the end, with status 1. Earlier results (*.CLEANED.m2v) are never cleaned again.
set -uo pipefail
folder=${1:-.} jobs=${2:-1}
failures=$(mktemp)
trap 'rm -f "$failures"' EXIT
export failures

find "$folder" -maxdepth 1 -type f -name '*.m2v' ! -name '*.CLEANED.m2v' -print0 |
  xargs -0 -r -P "$jobs" -I{} bash -c '
    [ -e "${1%.m2v}.CLEANED.m2v" ] && exit 0
    if report=$(vindrel "$1" 2>&1); then
      echo "$1: ${report##*Dateigroesse: }"
    else
      echo "$1: ${report##*Fehler: }"
      echo "$1" >>"$failures"
    fi' - {} || exit

if [ -s "$failures" ]; then
  echo "Fehlgeschlagen:"
  sort "$failures"
  exit 1
fi
