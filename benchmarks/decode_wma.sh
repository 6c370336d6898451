#!/usr/bin/env bash
# Times `orvanto-tool decode` of a 10-minute 44.1 kHz stereo WMA v2 file (made with ffmpeg in a
# temporary folder) against libavformat and libavcodec alone over the same file (bench_wma_bare), and
# prints the ratio. Goal: at most 1.15.
# Usage: benchmarks/decode_wma.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool bench_wma_bare"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"
bare="$build/bin/bench_wma_bare"

# Music-like content: two drifting tones over noise, 600 s, at 128 kbit/s.
tones="0.3*sin(2*PI*(220+40*sin(t/7))*t)+0.1*(random(0)-0.5)|0.3*sin(2*PI*(330+50*sin(t/5))*t)+0.1*(random(1)-0.5)"
ffmpeg -v error -f lavfi -i "aevalsrc=$tones:s=44100:d=600" -c:a wmav2 -b:a 128k "$work/in.wma"
# One second of it shows what the tool costs whatever the length (loading, core start and end).
ffmpeg -v error -f lavfi -i "aevalsrc=$tones:s=44100:d=1" -c:a wmav2 -b:a 128k "$work/short.wma"
sync

compare_decodes wma "$bare" "$work/in.wma" "$work/short.wma"
