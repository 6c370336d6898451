#!/usr/bin/env bash
# The CPU of playing a 128 kbit/s MP3 with the window shown, against mpv playing the same file with its own
# window: each on its own Xvfb 1024x1024x24 with SDL's disk audio driver (which plays in real time), both
# measured over the same seconds so that a busy machine weighs on both alike. Then the player stopped with
# its window shown. Prints each one's share of a core (goals: orvanto at most mpv's; stopped at most 0.3%).
# Usage: benchmarks/play_cpu.sh [BUILD_DIR] [SECONDS]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
seconds=${2:-30}
targets="orvanto"
for t in $targets; do
  if [ ! -x "$build/bin/$t" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTO_TESTS=OFF -DORVANTO_BENCH=ON >/dev/null
    # shellcheck disable=SC2086
    cmake --build "$build" -j 3 --target $targets >/dev/null
  fi
done
command -v mpv >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y mpv >/dev/null

work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a private X server and sets `display` to its name. Not called inside $(...): a subshell would
# lose the pid that cleanup must stop.
xserver() {
  local fifo="$work/fd.$1"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pids="$pids $!"
  local n
  read -r n <"$fifo"
  display=":$n"
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
share() { awk -v t="$1" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }

# Pink noise under a tone that sweeps up and down: the visualization's bars move all the time, as with music.
ffmpeg -v error -f lavfi -i "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=$((seconds + 30))" \
  -f lavfi -i "aevalsrc=0.3*sin(2*PI*(300+2000*abs(sin(t/3)))*t):s=44100:d=$((seconds + 30))" \
  -filter_complex amix=inputs=2 -ac 2 "$work/tone.wav"
lame --quiet -b 128 "$work/tone.wav" "$work/tone.mp3"
xserver 1
one=$display
xserver 2
two=$display

export SDL_AUDIODRIVER=disk ORVANTO_AUDIO=sdl
mkdir -p "$work/home" "$work/home2"
DISPLAY=$one ORVANTO_HOME="$work/home" SDL_DISKAUDIOFILE="$work/player.raw" \
  "$build/bin/orvanto" "$work/tone.mp3" >/dev/null 2>&1 &
player=$!
pids="$pids $player"
DISPLAY=$two SDL_DISKAUDIOFILE="$work/mpv.raw" \
  mpv --no-config --force-window=yes --vo=x11 --ao=sdl "$work/tone.mp3" >/dev/null 2>&1 &
mpv=$!
pids="$pids $mpv"
sleep 5  # start-up is not part of the figure
p0=$(ticks "$player") m0=$(ticks "$mpv")
sleep "$seconds"
p1=$(ticks "$player") m1=$(ticks "$mpv")
kill -0 "$player" 2>/dev/null || { echo "play_cpu: the player ended early" >&2; exit 1; }
kill -0 "$mpv" 2>/dev/null || { echo "play_cpu: mpv ended early" >&2; exit 1; }
kill "$player" "$mpv"
wait "$player" "$mpv" 2>/dev/null || true

# Stopped: a fresh data folder, started without media.
DISPLAY=$one ORVANTO_HOME="$work/home2" SDL_DISKAUDIOFILE="$work/player.raw" "$build/bin/orvanto" >/dev/null 2>&1 &
player=$!
pids="$pids $player"
sleep 5
s0=$(ticks "$player")
sleep "$seconds"
s1=$(ticks "$player")
kill -0 "$player" 2>/dev/null || { echo "play_cpu: the stopped player ended early" >&2; exit 1; }

p=$(share $((p1 - p0))) m=$(share $((m1 - m0))) s=$(share $((s1 - s0)))
awk -v p="$p" -v m="$m" -v s="$s" -v n="$seconds" 'BEGIN {
  printf "playing over %d s: orvanto %.2f%% of a core, mpv %.2f%%, ratio %.2f\n", n, p, m, (m > 0 ? p / m : 0)
  printf "stopped with the window shown: orvanto %.2f%% of a core\n", s
}'
