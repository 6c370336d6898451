#!/usr/bin/env bash
# Times `orvanto-tool decode` of a 10-minute 44.1 kHz stereo Ogg Vorbis file (made with oggenc in a
# temporary folder) against the decoder library's own read loop over the same file (bench_ogg_bare),
# and prints the ratio. Goal: at most 1.15.
# Usage: benchmarks/decode_ogg.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool bench_ogg_bare"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"
bare="$build/bin/bench_ogg_bare"

# Music-like content: two drifting tones over noise, 600 s, at oggenc's default quality.
ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*(220+40*sin(t/7))*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*(330+50*sin(t/5))*t)+0.1*(random(1)-0.5):s=44100:d=600" \
  -c:a pcm_s16le "$work/in.wav"
oggenc -Q -o "$work/in.ogg" "$work/in.wav"
# One second of it shows what the tool costs whatever the length (loading, core start and end).
ffmpeg -v error -i "$work/in.wav" -t 1 -c:a pcm_s16le "$work/short.wav"
oggenc -Q -o "$work/short.ogg" "$work/short.wav"
rm "$work/in.wav" "$work/short.wav"
sync

compare_decodes ogg "$bare" "$work/in.ogg" "$work/short.ogg"
