#!/usr/bin/env bash
# The start cost of the core: CPU time (user + system) of `orvanto-tool info` of a half-second MP3, after
# one run has listed the media engine's formats (goal: under 40 ms); the same in a fresh data folder for
# each run, against ffprobe's look at the same file (goal: at most 0.3 of ffprobe's CPU), beside the one
# run per engine that makes the cache of the engine's formats; and a 10-minute MP3 decode through
# `orvanto-tool decode` against ffmpeg's own decode of the same file to a WAV file (goal: at most 0.9
# times ffmpeg's time, wall and CPU; the best of five runs each, taken in turn).
# Usage: benchmarks/start_cost.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"

# The formats' cache of these runs alone, never the user's.
export XDG_CACHE_HOME="$work/cache"

# Least CPU seconds (user + system) of five runs of "$@". With fresh=home each run gets a new data folder,
# with fresh=cache a new cache folder.
cpu() {
  local b=""
  for _ in 1 2 3 4 5; do
    local home=$ORVANTO_HOME cache=$XDG_CACHE_HOME
    case ${fresh:-} in
      home) home=$(mktemp -d -p "$work") ;;
      cache) cache=$(mktemp -d -p "$work") ;;
    esac
    ORVANTO_HOME=$home XDG_CACHE_HOME=$cache /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
    local c
    c=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
    if [ -z "$b" ] || awk -v c="$c" -v b="$b" 'BEGIN { exit !(c < b) }'; then b=$c; fi
  done
  echo "$b"
}

ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*440*t):s=44100:d=0.5" -ac 2 -c:a pcm_s16le "$work/short.wav"
lame --quiet -b 128 "$work/short.wav" "$work/short.mp3"
make_long_mp3 "$work/long.mp3"

"$tool" info "$work/short.mp3" >/dev/null  # the first start lists the engine's formats
info=$(cpu "$tool" info "$work/short.mp3")
info_fresh=$(fresh=home cpu "$tool" info "$work/short.mp3")
info_uncached=$(fresh=cache cpu "$tool" info "$work/short.mp3")
ffprobe_cpu=$(cpu ffprobe -v error -show_entries format=duration:stream=sample_rate,channels,bit_rate "$work/short.mp3")
# In turn, so that a busy moment of the machine falls on both alike.
ffmpeg_wall="" decode_wall=""
for _ in 1 2 3 4 5; do
  f=$(best_of 1 ffmpeg -v error -y -i "$work/long.mp3" -f wav "$work/ffmpeg.wav")
  d=$(best_of 1 "$tool" decode "$work/long.mp3" "$work/out.wav")
  if [ -z "$ffmpeg_wall" ] || awk -v a="$f" -v b="$ffmpeg_wall" 'BEGIN { exit !(a < b) }'; then ffmpeg_wall=$f; fi
  if [ -z "$decode_wall" ] || awk -v a="$d" -v b="$decode_wall" 'BEGIN { exit !(a < b) }'; then decode_wall=$d; fi
done
ffmpeg_cpu=$(cpu ffmpeg -v error -y -i "$work/long.mp3" -f wav "$work/ffmpeg.wav")
decode_cpu=$(cpu "$tool" decode "$work/long.mp3" "$work/out.wav")
awk -v i="$info" -v fw="$ffmpeg_wall" -v dw="$decode_wall" -v fc="$ffmpeg_cpu" -v dc="$decode_cpu" \
  -v n="$info_fresh" -v u="$info_uncached" -v p="$ffprobe_cpu" 'BEGIN {
  printf "info of a short MP3: %.0f ms CPU\n", i * 1000
  printf "info of a short MP3 in a fresh data folder: %.0f ms CPU, ffprobe %.0f ms, ratio %.2f\n", n * 1000, p * 1000, n / p
  printf "the same without the formats cache (once per engine): %.0f ms CPU\n", u * 1000
  printf "10-minute MP3, wall: ffmpeg %.3f s, decode %.3f s, ratio %.2f\n", fw, dw, dw / fw
  printf "10-minute MP3, CPU:  ffmpeg %.3f s, decode %.3f s, ratio %.2f\n", fc, dc, dc / fc
}'
