#!/usr/bin/env bash
# The CPU that orvanto-today uses over 60 s while the player plays: the player runs headless on SDL's
# dummy audio driver (which plays in real time) with a 90-second tone, the Today screen headless with the
# registered orvantotoday item. Prints the host's CPU time and its share of one core (goal: under 1%).
# Usage: benchmarks/today_cpu.sh [BUILD_DIR] [SECONDS]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
seconds=${2:-60}
targets="orvanto orvanto-today gen_suite orvantotoday"
missing=0
for t in orvanto orvanto-today gen_suite.so orvantotoday.so; do [ -e "$build/bin/$t" ] || missing=1; done
if [ "$missing" = 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTO_TESTS=OFF -DORVANTO_BENCH=ON >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$build" -j 3 --target $targets >/dev/null
fi

work=$(mktemp -d)
player="" host=""
cleanup() {
  for pid in $host $player; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
export ORVANTO_HOME="$work/home" ORVANTO_DISPLAY=none
mkdir -p "$ORVANTO_HOME"

# 90 s of a 440 Hz square wave, 22050 Hz mono 16-bit.
python3 - "$work/tone.wav" <<'PY'
import struct, sys
rate, n = 22050, 22050 * 90
period = rate // 440
data = b"".join(struct.pack("<h", 8000 if (i % period) < period // 2 else -8000) for i in range(period))
body = (data * (n // period + 1))[: n * 2]
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16) + b"data" + struct.pack("<I", len(body)) + body)
PY

"$build/bin/orvanto-today" --register
"$build/bin/orvanto-today" --enable Orvanto
SDL_AUDIODRIVER=dummy ORVANTO_AUDIO=sdl "$build/bin/orvanto" "$work/tone.wav" >/dev/null 2>&1 &
player=$!
sleep 3
"$build/bin/orvanto-today" >/dev/null 2>&1 &
host=$!
sleep 5  # start-up is not part of the figure

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
before=$(ticks "$host")
sleep "$seconds"
after=$(ticks "$host")
kill -0 "$player" 2>/dev/null || { echo "today_cpu: the player ended early" >&2; exit 1; }
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN {
  printf "orvanto-today CPU over %d s: %.2f s (%.2f%% of one core)\n", s, t / hz, 100 * t / hz / s }'
