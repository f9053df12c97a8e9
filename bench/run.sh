#!/usr/bin/env bash
# Throughput of vindrel against cat on streams of about 1 GB each.
#
# Usage: bash bench/run.sh [FOLDER [KIND...]]
#   FOLDER  where the streams are made and kept for the next run (default /tmp/vindrel-bench);
#           it needs about 1 GB for each stream and 1 GB more for a target. Delete it when done.
#   KIND    what to run, any of the following (default: all of them):
#     m2v        three elementary streams:
#                  cbr:    constant-bitrate material with about 15 % stuffing
#                  still:  a still picture at constant bitrate, about 90 % stuffing
#                  vbr:    variable bitrate, no stuffing at all
#     light      a recording with light stuffing: constant-bitrate video at 6.6 Mbit/s, an MP2
#                and an AC-3 track, padded with null packets to 8 Mbit/s
#     heavy      heavy stuffing: simpler pictures at a constant 8 Mbit/s with an MP2 track,
#                padded with null packets to 10 Mbit/s
#     unstuffed  variable-bitrate video with an MP2 track, no stuffing and no null packets
#     two        a multiplex of two programmes, each constant-bitrate video (5 and 4 Mbit/s)
#                with an MP2 track, padded with null packets to 12 Mbit/s
#     ts         all four recordings
# Needs cmake and a C++20 compiler, ffmpeg (with its mpeg2video, mp2 and ac3 encoders),
# hyperfine, python3, GNU time as /usr/bin/time and coreutils' sync (with -d).
# On Debian or Ubuntu: apt-get install cmake g++ ffmpeg hyperfine python3 time
#
# Each stream is a 20-second clip made with ffmpeg and repeated to 1 GB. Every copy begins
# with its own sequence header, so an elementary stream stays valid, and with its tables,
# so the joins of a recording read like reception gaps. The encoders run on one thread and
# bit-exact, so the same ffmpeg makes the same bytes on any machine.
#
# The page cache is warmed first; then one hyperfine run per stream times all its commands
# together, so that a machine busy with other work slows them alike, and the script prints
# the ratios of the medians (the runs are kept in FOLDER/NAME.json, hyperfine's warnings in
# FOLDER/NAME.log) and the peak resident memory (/usr/bin/time -f %M). For an elementary
# stream:
#   vindrel SRC DST                   against  cat SRC > DST
#   cat SRC | vindrel /dev/stdin DST  against  cat SRC | cat > DST
#   vindrel SRC /dev/stdout > DST     against  cat SRC > DST
#   vindrel -a SRC                    against  cat SRC > /dev/null
# A target named by a path of its own is synced to disk before it takes its name;
# cat does not do that, and neither does vindrel when it writes to standard output.
#
# For a recording, the copy the cleaning is timed against is synced as vindrel syncs its
# target, the file's data and then its folder, and the analysis is timed against a read
# and against the floor, count_video_zero_runs (bench/count_video_zero_runs.cpp): the
# least a remover must do, reading 1 MiB chunks, looking at each packet's PID and counting
# the zero runs of the video payloads:
#   vindrel SRC DST                   against  cat SRC > DST && sync -d DST && sync FOLDER
#   vindrel -a SRC                    against  cat SRC > /dev/null
#   vindrel -a SRC                    against  count_video_zero_runs SRC
# and the floor against the read, with the peak resident memory of the cleaning and of the
# analysis, and the machine's load average over one minute before and after the hyperfine
# run. The recordings' table ends with the aims these ratios are held to.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/tmp/vindrel-bench}
shift $(($# > 0 ? 1 : 0))
recordings=(light heavy unstuffed two)
[ $# -gt 0 ] || set -- m2v ts
kinds=()
for kind in "$@"; do
  case $kind in
  m2v | light | heavy | unstuffed | two) kinds+=("$kind") ;;
  ts) kinds+=("${recordings[@]}") ;;
  *)
    echo "bench/run.sh: unknown kind $kind (m2v, light, heavy, unstuffed, two or ts)" >&2
    exit 2
    ;;
  esac
done
for tool in cmake ffmpeg hyperfine python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || {
    echo "bench/run.sh: needs $tool" >&2
    exit 2
  }
done
mkdir -p "$work"

cmake -B "$top/build-bench" -S "$top" -DCMAKE_BUILD_TYPE=Release -DVINDREL_BUILD_TESTS=OFF \
  -DVINDREL_BUILD_BENCH=ON >/dev/null
cmake --build "$top/build-bench" -j2 >/dev/null
vindrel="$top/build-bench/vindrel"
floor="$top/build-bench/bench/count_video_zero_runs"

# Repeats a file until it is 1 GB long.
repeat_to_1gb() { # clip, result
  : >"$2"
  while [ "$(stat -c %s "$2")" -lt 1000000000 ]; do
    cat "$1" >>"$2"
  done
  rm "$1"
}

encode() { # ffmpeg arguments without the output's name..., output
  ffmpeg -hide_banner -loglevel error -y "${@:1:$#-1}" -threads 1 -fflags +bitexact -flags +bitexact "${@: -1}"
}

peak_rss_kib() { # command...
  local file
  file=$(mktemp)
  /usr/bin/time -f %M -o "$file" "$@" >/dev/null 2>&1
  cat "$file"
  rm "$file"
}

load() { cut -d' ' -f1 /proc/loadavg; }

# hyperfine, with its warnings (outliers are the rule on a busy machine) kept in
# FOLDER/NAME.log and shown only if it fails.
timed() { # name, hyperfine arguments...
  local name=$1
  shift
  hyperfine --style none --export-json "$work/$name.json" "$@" >/dev/null 2>"$work/$name.log" || {
    cat "$work/$name.log" >&2
    return 1
  }
}

# The two sizes of the summary line of an analysis, without their dots.
sizes() {
  "$vindrel" -a "$1" | sed -n 's/.*Dateigroesse: \([0-9.]*\) Bytes => \([0-9.]*\) Bytes.*/\1 \2/p' | tr -d .
}

cbr=(-b:v 6600k -minrate 6600k -maxrate 6600k -bufsize 1835k)
sine=(-f lavfi -i "sine=frequency=440:sample_rate=48000")

clip() { # name, lavfi source, rate-control options...
  local name=$1 source=$2
  shift 2
  [ -s "$work/$name.m2v" ] && return
  encode -f lavfi -i "$source" -t 20 -c:v mpeg2video -g 12 -bf 2 "$@" -f mpeg2video "$work/$name.clip.m2v"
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
    timed "$name" --warmup 2 --runs 15 \
      --prepare "rm -f '$dst'" \
      -n clean "'$vindrel' '$src' '$dst' >/dev/null" \
      -n cat "cat '$src' > '$dst'" \
      -n stdin "cat '$src' | '$vindrel' /dev/stdin '$dst' >/dev/null" \
      -n cat-pipe "cat '$src' | cat > '$dst'" \
      -n stdout "'$vindrel' '$src' /dev/stdout > '$dst' 2>/dev/null" \
      -n analyse "'$vindrel' -a '$src' >/dev/null" \
      -n read "cat '$src' >/dev/null"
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

# Sets clip to the ffmpeg arguments of a recording's clip, its inputs to its multiplexer's options.
recording_clip() { # kind
  local video=(-c:v mpeg2video -g 12 -bf 2)
  case $1 in
  light)
    clip=(-f lavfi -i "testsrc2=size=720x576:rate=25" "${sine[@]}" -t 20 -map 0:v -map 1:a -map 1:a \
      "${video[@]}" "${cbr[@]}" -c:a:0 mp2 -c:a:1 ac3 -muxrate 8M)
    ;;
  heavy)
    clip=(-f lavfi -i "testsrc=size=720x576:rate=25" "${sine[@]}" -t 20 -map 0:v -map 1:a \
      "${video[@]}" -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -c:a mp2 -muxrate 10M)
    ;;
  unstuffed)
    clip=(-f lavfi -i "testsrc2=size=720x576:rate=25" "${sine[@]}" -t 20 -map 0:v -map 1:a \
      "${video[@]}" -q:v 3 -c:a mp2)
    ;;
  two)
    clip=(-f lavfi -i "testsrc2=size=720x576:rate=25" -f lavfi -i "testsrc=size=720x576:rate=25" "${sine[@]}" \
      -t 20 -map 0:v -map 1:v -map 2:a -map 2:a "${video[@]}" -bufsize 1835k \
      -b:v:0 5M -minrate:v:0 5M -maxrate:v:0 5M -b:v:1 4M -minrate:v:1 4M -maxrate:v:1 4M -c:a mp2 \
      -program program_num=1:st=0:st=2 -program program_num=2:st=1:st=3 -muxrate 12M)
    ;;
  esac
}

recording() { # kind
  local kind=$1 src="$work/$1.ts" dst="$work/$1.out.ts"
  if [ ! -s "$src" ]; then
    recording_clip "$kind"
    encode "${clip[@]}" -f mpegts "$work/$kind.clip.ts"
    repeat_to_1gb "$work/$kind.clip.ts" "$src"
  fi
  cat "$src" >/dev/null # warm the page cache
  local load_before
  load_before=$(load)
  timed "$kind" --warmup 1 --runs 10 \
    --prepare "rm -f '$dst'" \
    -n clean "'$vindrel' '$src' '$dst' >/dev/null" \
    -n cat-sync "cat '$src' > '$dst' && sync -d '$dst' && sync '$work'" \
    -n analyse "'$vindrel' -a '$src' >/dev/null" \
    -n read "cat '$src' >/dev/null" \
    -n floor "'$floor' '$src' >/dev/null"
  local loads clean_rss
  loads="$load_before-$(load)"
  rm -f "$dst"
  clean_rss=$(peak_rss_kib "$vindrel" "$src" "$dst")
  rm -f "$dst"
  python3 - "$work/$kind.json" "$kind" "$(sizes "$src")" "$clean_rss" "$(peak_rss_kib "$vindrel" -a "$src")" \
    "$loads" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size, kept = (int(x) for x in sys.argv[3].split())
print(f"{sys.argv[2]:<10} {size:>14} {100 * (size - kept) / size:>8.1f}% "
      f"{runs['clean'] / runs['cat-sync']:>15.2f} {runs['analyse'] / runs['read']:>12.2f} "
      f"{runs['analyse'] / runs['floor']:>14.2f} {runs['floor'] / runs['read']:>10.2f} "
      f"{int(sys.argv[4]) / 1024:>8.1f} MiB {int(sys.argv[5]) / 1024:>8.1f} MiB {sys.argv[6]:>12}")
PY
}

recordings_header_shown=
for kind in "${kinds[@]}"; do
  if [ "$kind" = m2v ]; then
    elementary_streams
    continue
  fi
  if [ -z "$recordings_header_shown" ]; then
    printf '%-10s %14s %9s %15s %12s %14s %10s %12s %12s %12s\n' recording bytes removed "clean/cat+sync" \
      "analyse/cat" "analyse/floor" "floor/cat" "RSS clean" "RSS analyse" "load"
    recordings_header_shown=yes
  fi
  recording "$kind"
done
if [ -n "$recordings_header_shown" ]; then
  echo "(aims: clean/cat+sync within 1.1, analyse/floor within 1.3)"
fi
