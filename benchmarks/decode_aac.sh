#!/usr/bin/env bash
# Times `orvanto-tool decode` of a 10-minute 44.1 kHz stereo .m4a (made in a temporary folder with
# ffmpeg's AAC encoder) against FAAD2's own decode loop over the same frames in ADTS form
# (bench_aac_bare), and prints the ratio.
# Usage: benchmarks/decode_aac.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool bench_aac_bare"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"
bare="$build/bin/bench_aac_bare"

ffmpeg -v error -y -f lavfi -i "anoisesrc=c=pink:r=44100:a=0.3:d=600" -ac 2 -c:a aac -b:a 128k "$work/in.m4a"
ffmpeg -v error -y -i "$work/in.m4a" -c:a copy -f adts "$work/in.aac"
sync

bare_time=$(best "$bare" "$work/in.aac" "$work/bare.pcm")
decode=$(best "$tool" decode "$work/in.m4a" "$work/out.wav")
bare_bytes=$(stat -c %s "$work/bare.pcm")
out_bytes=$(stat -c %s "$work/out.wav")
# The decode drops the first (priming) frame and adds a 44-byte header; anything else means lost audio.
diff=$((bare_bytes - out_bytes))
if [ "${diff#-}" -gt 16384 ]; then
  echo "decode_aac: the decode wrote $out_bytes bytes, FAAD2 alone $bare_bytes" >&2
  exit 1
fi
awk -v c="$bare_time" -v d="$decode" 'BEGIN { printf "faad2  %8.3f s\ndecode %8.3f s\nratio  %8.2f\n", c, d, d / c }'
