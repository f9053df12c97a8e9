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
# Then a recording, a transport stream of about 1 GB: constant-bitrate video with
# stuffing, an MP2 and an AC-3 track, and null packets that pad it to a constant rate;
# a clip made with ffmpeg and repeated (every copy begins with its tables, so the
# joins read like reception gaps). Here the copy it is timed against is synced to disk
# as vindrel syncs its target, the file's data and then its folder:
#   vindrel SRC DST                   against  cat SRC > DST && sync -d DST && sync FOLDER
#   vindrel -a SRC                    against  cat SRC > /dev/null
# with the peak resident memory of both runs.
#
# Usage: bench/run.sh [WORK_FOLDER [m2v|ts]]   (needs cmake, ffmpeg, hyperfine, python3, /usr/bin/time)
# The second argument runs only the elementary streams, or only the recording.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/vindrel-bench}
only=${2:-}
mkdir -p "$work"

cmake -B "$top/build-bench" -S "$top" -DCMAKE_BUILD_TYPE=Release -DVINDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$top/build-bench" -j2 >/dev/null
vindrel="$top/build-bench/vindrel"

# Repeats a file until it is 1 GB long.
repeat_to_1gb() { # clip, result
  : >"$2"
  while [ "$(stat -c %s "$2")" -lt 1000000000 ]; do
    cat "$1" >>"$2"
  done
  rm "$1"
}

peak_rss_kib() { # command...
  /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}

# The two sizes of the summary line of an analysis, without their dots.
sizes() {
  "$vindrel" -a "$1" | sed -n 's/.*Dateigroesse: \([0-9.]*\) Bytes => \([0-9.]*\) Bytes.*/\1 \2/p' | tr -d .
}

cbr=(-b:v 6600k -minrate 6600k -maxrate 6600k -bufsize 1835k)

clip() { # name, lavfi source, rate-control options...
  local name=$1 source=$2
  shift 2
  [ -s "$work/$name.m2v" ] && return
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i "$source" -t 20 \
    -c:v mpeg2video -g 12 -bf 2 "$@" -f mpeg2video "$work/$name.clip.m2v"
  repeat_to_1gb "$work/$name.clip.m2v" "$work/$name.m2v"
}

elementary_streams() {
  clip cbr "testsrc2=size=720x576:rate=25" "${cbr[@]}"
  clip still "color=c=0x336699:size=720x576:rate=25" -b:v 2M -minrate 2M -maxrate 2M -bufsize 1835k
  clip vbr "testsrc2=size=720x576:rate=25" -q:v 3

  printf '%-6s %14s %9s %11s %11s %11s %13s %10s\n' stream bytes removed "clean/cat" "stdin/cat" "stdout/cat" \
    "analyse/cat" "peak RSS"
  for name in cbr still vbr; do
    local src="$work/$name.m2v" dst="$work/$name.out.m2v"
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
    python3 - "$work/$name.json" "$name" "$(sizes "$src")" "$(peak_rss_kib "$vindrel" -a "$src")" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size, kept = (int(x) for x in sys.argv[3].split())
print(f"{sys.argv[2]:<6} {size:>14} {100 * (size - kept) / size:>8.1f}% "
      f"{runs['clean'] / runs['cat']:>11.2f} {runs['stdin'] / runs['cat-pipe']:>11.2f} "
      f"{runs['stdout'] / runs['cat']:>11.2f} {runs['analyse'] / runs['read']:>13.2f} {int(sys.argv[4]) / 1024:>7.1f} MiB")
PY
    rm -f "$dst"
  done
  local small_rss
  small_rss=$(peak_rss_kib "$vindrel" -a "$top/samples/testcard-pal-cbr.m2v")
  echo "peak RSS on the 2.9 MB sample: $((small_rss / 1024)).$(((small_rss % 1024) * 10 / 1024)) MiB"
}

recording() {
  local src="$work/recording.ts" dst="$work/recording.out.ts"
  if [ ! -s "$src" ]; then
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=720x576:rate=25" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 -map 0:v -map 1:a -map 1:a \
      -c:v mpeg2video -g 12 -bf 2 "${cbr[@]}" -c:a:0 mp2 -c:a:1 ac3 -muxrate 8M -f mpegts "$work/recording.clip.ts"
    repeat_to_1gb "$work/recording.clip.ts" "$src"
  fi
  cat "$src" >/dev/null # warm the page cache
  hyperfine --style none --warmup 1 --runs 10 --export-json "$work/recording.json" \
    --prepare "rm -f '$dst'" \
    -n clean "'$vindrel' '$src' '$dst' >/dev/null" \
    -n cat-sync "cat '$src' > '$dst' && sync -d '$dst' && sync '$work'" \
    -n analyse "'$vindrel' -a '$src' >/dev/null" \
    -n read "cat '$src' >/dev/null" >/dev/null
  local clean_rss
  clean_rss=$(peak_rss_kib "$vindrel" "$src" "$dst")
  rm -f "$dst"
  printf '%-9s %14s %9s %15s %12s %12s %12s\n' stream bytes removed "clean/cat+sync" "analyse/cat" \
    "RSS clean" "RSS analyse"
  python3 - "$work/recording.json" "$(sizes "$src")" "$clean_rss" "$(peak_rss_kib "$vindrel" -a "$src")" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size, kept = (int(x) for x in sys.argv[2].split())
print(f"{'recording':<9} {size:>14} {100 * (size - kept) / size:>8.1f}% "
      f"{runs['clean'] / runs['cat-sync']:>15.2f} {runs['analyse'] / runs['read']:>12.2f} "
      f"{int(sys.argv[3]) / 1024:>8.1f} MiB {int(sys.argv[4]) / 1024:>8.1f} MiB")
print("(aims: clean/cat+sync within 1.3, analyse/cat within 2.0)")
PY
}

[ "$only" = ts ] || elementary_streams
[ "$only" = m2v ] || recording
