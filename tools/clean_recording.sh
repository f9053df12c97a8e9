#!/usr/bin/env bash
# clean_recording.sh [-f] RECORDING TARGET
# Cleans the MPEG-2 video of a TV recording. A transport stream cleaned into a
# TARGET.ts is vindrel's own work: the video is cleaned inside the stream, every other
# packet stays as it is. Otherwise (a program stream, .mpg or .vob, on either side) the
# video is taken out, cleaned and put back together with every sound track and every
# subtitle track the target can hold, every packet at its old time; the tracks left
# out are named. An existing TARGET is replaced only with -f. Installed as
# vindrel-aufnahme beside vindrel, it runs that vindrel; otherwise the one on PATH.
set -euo pipefail
vindrel=$(dirname -- "$(readlink -f -- "$0")")/vindrel
[ -x "$vindrel" ] || vindrel=vindrel

usage() {
  echo "Syntax: ${0##*/} [-f] AUFNAHME ZIELDATEI"
  echo "  AUFNAHME   = Transportstrom (.ts) oder Programmstrom (.mpg, .vob) mit MPEG-2-Video"
  echo "  ZIELDATEI  = .ts für einen Transportstrom, .mpg oder .vob für einen Programmstrom"
  echo "  -f         = eine vorhandene ZIELDATEI ersetzen"
}
fail() {
  echo "Fehler: $1" >&2
  exit 1
}
# 1234567 as 1.234.567, as vindrel writes sizes.
grouped() {
  local digits=$1 text=
  while [ ${#digits} -gt 3 ]; do
    text=.${digits: -3}$text
    digits=${digits:0:${#digits}-3}
  done
  echo "$digits$text"
}
# Each track of a file as "INDEX TYPE CODEC", once (ffprobe shows those of a transport
# stream's programme twice).
tracks() {
  ffprobe -v error -show_entries stream=index,codec_type,codec_name -of compact=p=0:nk=1 -i "$1" |
    awk -F'|' '$3 != "" && !seen[$1]++ { print $1, $3, ($2 == "" ? "unbekannt" : $2) }'
}
kind() {
  case $1 in
  video) echo Video ;; audio) echo Ton ;; subtitle) echo Untertitel ;; *) echo "Daten" ;;
  esac
}
# Whether five packets in a row begin with the sync byte of a transport stream, from
# the file's first byte or, in a recording that a tool cut inside a packet, from one
# of the next 187, as vindrel itself finds them.
is_transport_stream() {
  od -An -v -tu1 -N1127 -- "$1" | awk '
    { for (i = 1; i <= NF; i++) byte[n++] = $i }
    END {
      for (start = 0; start < 188 && start + 940 <= n; start++) {
        packets = 0
        while (packets < 5 && byte[start + 188 * packets] == 71) packets++
        if (packets == 5) exit 0
      }
      exit 1
    }'
}

force=
while [ $# -gt 0 ]; do
  case $1 in
  -f | --force) force=1 ;;
  -h | --help) usage; exit 0 ;;
  --) shift; break ;;
  -?*) usage >&2; exit 1 ;;
  *) break ;;
  esac
  shift
done
[ $# -eq 2 ] || { usage >&2; exit 1; }
recording=$1 target=$2
# Either name may begin with "-": the tools below get it after -i or --, where it cannot
# be taken for an option.

# Everything that can be known before the work starts.
for tool in "$vindrel" ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || fail "${tool##*/} ist nicht installiert (oder nicht im PATH)."
done
[ -f "$recording" ] || fail "Aufnahme „$recording“ nicht gefunden."
case ${target,,} in
*.ts) container=ts format=(-f mpegts -muxdelay 0) ;;
*.mpg | *.mpeg | *.vob) container=ps format=(-f vob) ;;
*) fail "Zieldatei „$target“: unbekannte Endung (.ts, .mpg oder .vob)." ;;
esac
[ -d "$(dirname -- "$target")" ] || fail "Den Ordner der Zieldatei „$target“ gibt es nicht."
if [ -e "$target" ] || [ -L "$target" ]; then
  [ "$recording" -ef "$target" ] && fail "Aufnahme und Zieldatei sind dieselbe Datei."
  [ -n "$force" ] || fail "Zieldatei „$target“ gibt es schon (mit -f wird sie ersetzt)."
fi

if [ $container = ts ] && is_transport_stream "$recording"; then
  # Standard input is no terminal, so that vindrel does not ask again what -f said.
  "$vindrel" "$recording" "$target" </dev/null
  left_out=
else
  # The first video track is the one cleaned; the sound tracks go along, and the
  # subtitles of a kind the target holds.
  maps=() left_out='' notes='' video=''
  while read -r index type codec; do
    case $type/$codec/$container/$video in
    video/*/) video=$codec; continue ;;
    video/*) why="nur die erste Videospur wird bereinigt" ;;
    audio/*) maps+=(-map "1:$index"); continue ;;
    subtitle/dvb_subtitle/ts/* | subtitle/dvb_teletext/ts/* | subtitle/dvd_subtitle/ps/*)
      maps+=(-map "1:$index"); continue ;;
    *) why="die Zieldatei kann sie nicht aufnehmen" ;;
    esac
    notes+="Ausgelassen: Spur $index ($(kind "$type") $codec), $why."$'\n'
    left_out+=", $(kind "$type") $codec"
  done < <(tracks "$recording")
  case $video in
  mpeg1video | mpeg2video) ;;
  '') fail "Die Aufnahme „$recording“ hat keine Videospur." ;;
  *) fail "Das Video der Aufnahme „$recording“ ist $video, kein MPEG-1- oder MPEG-2-Video." ;;
  esac
  printf %s "$notes"

  # Beside the target, where there is room for a recording.
  work=$(mktemp -d "$(dirname -- "$target")/.clean_recording.XXXXXX")
  messages=$work/ffmpeg.txt
  # ffmpeg's messages wait in a file, off vindrel's progress line, until a step is done.
  show_messages() {
    if [ -s "$messages" ]; then
      sed 's/^/ffmpeg: /' "$messages" >&2
      : >"$messages"
    fi
  }
  trap 'show_messages; rm -rf "$work"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  ffmpeg_quietly() { ffmpeg -nostdin -hide_banner -v error -nostats "$@" 2>>"$messages"; }

  # The video from its first key frame on, where the copy starts, without its stuffing.
  ffmpeg_quietly -i "$recording" -map 0:v:0 -c copy -f mpeg2video - | "$vindrel" /dev/stdin "$work/video.m2v"
  show_messages
  # The time of that key frame: the cleaned pictures keep their order and their spacing,
  # so they get back the times they had when they start there.
  start=$(ffprobe -v error -select_streams v:0 -read_intervals %+30 \
    -show_entries packet=dts_time,flags -of csv=p=0 -i "$recording" |
    awk -F, '$2 ~ /K/ && !found { found = 1; print $1 }')
  [ -n "$start" ] || fail "Kein Schlüsselbild in den ersten 30 Sekunden der Aufnahme."
  ffmpeg_quietly -fflags +genpts -itsoffset "$start" -i "$work/video.m2v" -i "$recording" \
    -map 0:v "${maps[@]}" -c copy -copyts "${format[@]}" "$work/target"
  show_messages
  mv -f -- "$work/target" "$target"
fi

kept=
while read -r index type codec; do
  kept+=", $(kind "$type") $codec"
done < <(tracks "$target")
echo "Fertig: $target, $(grouped "$(wc -c <"$target")") Bytes (Aufnahme: $(grouped "$(wc -c <"$recording")") Bytes)," \
  "Spuren: ${kept#, }${left_out:+; ausgelassen: ${left_out#, }}"
