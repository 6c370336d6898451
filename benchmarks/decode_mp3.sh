#!/usr/bin/env bash
# Times `orvanto-tool decode` of a 10-minute 44.1 kHz stereo MP3 (made with lame in a temporary folder)
# against the decoding library's own loop on the same file (bench_mp3_bare), and prints the ratio.
# Usage: benchmarks/decode_mp3.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool bench_mp3_bare"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"
bare="$build/bin/bench_mp3_bare"

make_long_mp3 "$work/in.mp3"

library=$(best "$bare" "$work/in.mp3" "$work/bare.wav")
decode=$(best "$tool" decode "$work/in.mp3" "$work/out.wav")
cmp -s <(tail -c +45 "$work/bare.wav") <(tail -c +45 "$work/out.wav") || {
  echo "decode_mp3: the decoded samples differ from the library's own decode" >&2
  exit 1
}
awk -v c="$library" -v d="$decode" 'BEGIN { printf "library %8.3f s\ndecode  %8.3f s\nratio   %8.2f\n", c, d, d / c }'
