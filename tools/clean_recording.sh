#!/usr/bin/env bash
# clean_recording.sh RECORDING TARGET
# Cleans the MPEG-2 video of a program stream (.mpg, .vob) and puts it back together
# with all of its sound tracks, every packet at its old time: TARGET.ts becomes a
# transport stream, any other TARGET (such as TARGET.mpg) a program stream. A transport
# stream (.ts) needs no recipe: vindrel cleans it as it is (vindrel rec.ts).
set -euo pipefail
recording=$1 target=$2
video="$target.video.m2v"
trap 'rm -f "$video"' EXIT

# The video from its first key frame on, where the copy starts, without its stuffing.
ffmpeg -v error -i "$recording" -map 0:v:0 -c copy -f mpeg2video - | vindrel /dev/stdin "$video"
# The time of that key frame: the cleaned pictures keep their order and their spacing,
# so they get back the times they had when they start there.
start=$(ffprobe -v error -select_streams v:0 -read_intervals %+30 \
  -show_entries packet=dts_time,flags -of csv=p=0 "$recording" | awk -F, '$2 ~ /K/ { print $1; exit }')
case "$target" in
*.ts) format=(-f mpegts -muxdelay 0) ;;
*) format=(-f vob) ;;
esac
ffmpeg -v error -fflags +genpts -itsoffset "$start" -i "$video" -i "$recording" \
  -map 0:v -map 1:a -c copy -copyts "${format[@]}" "$target"
