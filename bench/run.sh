#!/usr/bin/env bash
# Throughput of vindrel against cat on three streams of about 1 GB each:
#   cbr:    constant-bitrate material with about 15 % stuffing
#   still:  a still picture at constant bitrate, about 90 % stuffing
#   vbr:    variable bitrate, no stuffing at all
# Each stream is a clip made with ffmpeg and repeated to 1 GB (every copy begins with
# its own sequence header, so the result is a valid stream). The page cache is warmed
# first; then hyperfine times, in the same run,
#   vindrel SRC DST                   against  cat SRC > DST
#   cat SRC | vindrel /dev/stdin DST  against  cat SRC | cat > DST
#   vindrel SRC /dev/stdout > DST     against  cat SRC > DST
#   vindrel -a SRC                    against  cat SRC > /dev/null
# and the script prints the ratios of the medians and the peak resident memory.
# A target named by a path of its own is synced to disk before it takes its name;
# cat does not do that, and neither does vindrel when it writes to standard output.
#
# Usage: bench/run.sh [WORK_FOLDER]   (needs cmake, ffmpeg, hyperfine, python3, /usr/bin/time)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/vindrel-bench}
mkdir -p "$work"

cmake -B "$top/build-bench" -S "$top" -DCMAKE_BUILD_TYPE=Release -DVINDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" -j2 >/dev/null
vindrel="$top/build-bench/vindrel"

clip() { # name, lavfi source, rate-control options...
  local name=$1 source=$2
  shift 2
  [ -s "$work/$name.m2v" ] && return
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$source" -t 20 \
    -c:v mpeg2video -g 12 -bf 2 "$@" -f mpeg2video "$work/$name.clip.m2v"
  : >"$work/$name.m2v"
  while [ "$(stat -c %s "$work/$name.m2v")" -lt 1000000000 ]; do
    cat "$work/$name.clip.m2v" >>"$work/$name.m2v"
  done
  rm "$work/$name.clip.m2v"
}
cbr=(-b:v 6600k -minrate 6600k -maxrate 6600k -bufsize 1835k)
clip cbr "testsrc2=size=720x576:rate=25" "${cbr[@]}"
clip still "color=c=0x336699:size=720x576:rate=25" -b:v 2M -minrate 2M -maxrate 2M -bufsize 1835k
clip vbr "testsrc2=size=720x576:rate=25" -q:v 3

printf '%-6s %14s %9s %11s %11s %11s %13s %10s\n' stream bytes removed "clean/cat" "stdin/cat" "stdout/cat" \
  "analyse/cat" "peak RSS"
for name in cbr still vbr; do
  src="$work/$name.m2v"
  dst="$work/$name.out.m2v"
  cat "$src" >/dev/null # warm the page cache
  hyperfine --style none --warmup 2 --runs 15 --export-json "$work/$name.json" \
    --prepare "rm -f '$dst'" \
    -n clean "'$vindrel' '$src' '$dst' >/dev/null" \
    -n cat "cat '$src' > '$dst'" \
    -n stdin "cat '$src' | '$vindrel' /dev/stdin '$dst' >/dev/null" \
    -n cat-pipe "cat '$src' | cat > '$dst'" \
    -n stdout "'$vindrel' '$src' /dev/stdout > '$dst' 2>/dev/null" \
    -n analyse "'$vindrel' -a '$src' >/dev/null" \
    -n read "cat '$src' >/dev/null" >/dev/null
  removed=$("$vindrel" -a "$src" | sed -n 's/.*Dateigroesse: \([0-9.]*\) Bytes => \([0-9.]*\) Bytes.*/\1 \2/p' | tr -d .)
  rss=$(/usr/bin/time -v "$vindrel" -a "$src" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p')
  python3 - "$work/$name.json" "$name" "$removed" "$rss" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size, kept = (int(x) for x in sys.argv[3].split())
print(f"{sys.argv[2]:<6} {size:>14} {100 * (size - kept) / size:>8.1f}% "
      f"{runs['clean'] / runs['cat']:>11.2f} {runs['stdin'] / runs['cat-pipe']:>11.2f} "
      f"{runs['stdout'] / runs['cat']:>11.2f} {runs['analyse'] / runs['read']:>13.2f} {int(sys.argv[4]) / 1024:>7.1f} MiB")
PY
  rm -f "$dst"
done
small_rss=$(/usr/bin/time -v "$vindrel" -a "$top/samples/testcard-pal-cbr.m2v" 2>&1 >/dev/null |
  sed -n 's/.*Maximum resident set size (kbytes): //p')
echo "peak RSS on the 2.9 MB sample: $((small_rss / 1024)).$(((small_rss % 1024) * 10 / 1024)) MiB"
