#!/usr/bin/env bash
# Times `orvanto-tool decode` of a 10-minute 44.1 kHz stereo 16-bit WAV (made in a temporary folder)
# against a plain copy of the same file, the floor, and prints the ratio.
# Usage: benchmarks/decode_wav.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
targets="orvanto-tool"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"

# 600 s x 44100 frames x 4 bytes of noise behind a canonical 44-byte header.
bytes=$((600 * 44100 * 4))
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))\\x$(printf %02x $(($1 >> 16 & 255)))\\x$(printf %02x $(($1 >> 24 & 255)))"; }
{
  printf 'RIFF'; le32 $((bytes + 36)); printf 'WAVEfmt '; le32 16
  printf '\x01\x00\x02\x00'; le32 44100; le32 $((44100 * 4)); printf '\x04\x00\x10\x00'
  printf 'data'; le32 "$bytes"
  head -c "$bytes" /dev/urandom
} > "$work/in.wav"
sync

copy=$(best cp "$work/in.wav" "$work/copy.wav")
# The player syncs a finished file to disk before renaming it into place; so does this copy.
synced=$(best dd if="$work/in.wav" of="$work/copy.wav" bs=1M conv=fsync status=none)
decode=$(best "$tool" decode "$work/in.wav" "$work/out.wav")
cmp -s <(tail -c "$bytes" "$work/in.wav") <(tail -c "$bytes" "$work/out.wav") || {
  echo "decode_wav: the decoded samples differ from the input" >&2
  exit 1
}
awk -v c="$copy" -v s="$synced" -v d="$decode" 'BEGIN {
  printf "copy              %8.3f s\ncopy with fsync   %8.3f s\ndecode            %8.3f s\n", c, s, d
  printf "ratio to copy     %8.2f\nratio to synced   %8.2f\n", d / c, d / s }'
