#!/usr/bin/env bash
# Makes the bundled sample: three seconds of a moving test card, PAL 720x576 at
# 25 frames/s, encoded by ffmpeg's MPEG-2 video encoder at a constant 8 Mbit/s.
# To hold the rate the encoder pads every picture with zero bytes in front of the
# next start code, which is the stuffing vindrel removes.
set -euo pipefail
out=${1:-"$(dirname "$0")/../samples/testcard-pal-cbr.m2v"}
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "testsrc2=size=720x576:rate=25" -t 3 \
  -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M -bufsize 1835k -g 12 -bf 2 \
  -flags +bitexact -fflags +bitexact \
  -f mpeg2video "$out"
