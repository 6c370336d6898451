# Shared by the decode_*.sh and start_cost.sh benchmarks (sourced, not run). Before sourcing, set `build`
# (the build folder) and `targets` (what must be built in it). Gives `tool`, a temporary `work` folder
# removed on exit, a private ORVANTO_HOME, `best`, `best_of`, `compare_decodes` and `make_long_mp3`.
missing=0
for t in $targets; do [ -x "$build/bin/$t" ] || missing=1; done
if [ "$missing" = 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTO_TESTS=OFF -DORVANTO_BENCH=ON >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$build" -j 3 --target $targets >/dev/null
fi
tool="$build/bin/orvanto-tool"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANTO_HOME="$work/home"
mkdir -p "$ORVANTO_HOME"

now() { date +%s.%N; }
best() { best_of 3 "$@"; }
best_of() {  # best of $1 runs of the rest, in seconds
  local b="" n=$1
  shift
  for _ in $(seq "$n"); do
    local t0 t1 d
    t0=$(now); "$@" >/dev/null; t1=$(now)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$b" ] || awk -v d="$d" -v b="$b" 'BEGIN { exit !(d < b) }'; then b=$d; fi
  done
  echo "$b"
}

# Times `bare IN OUT.pcm` against `orvanto-tool decode IN` and the tool's fixed cost on SHORT (a 1-second
# file), checks that the tool wrote the bare program's samples and prints the figures.
# Usage: compare_decodes NAME BARE IN SHORT
compare_decodes() {
  local name=$1 bare=$2 in=$3 short=$4 library decode fixed bytes
  library=$(best "$bare" "$in" "$work/bare.pcm")
  decode=$(best "$tool" decode "$in" "$work/out.wav")
  fixed=$(best "$tool" decode "$short" "$work/short_out.wav")
  bytes=$(stat -c %s "$work/bare.pcm")
  cmp -s "$work/bare.pcm" <(tail -c "$bytes" "$work/out.wav") || {
    echo "decode_$name: the decoded samples differ from the library's own" >&2
    exit 1
  }
  awk -v c="$library" -v d="$decode" -v f="$fixed" 'BEGIN {
    printf "library %8.3f s\ndecode  %8.3f s\nratio   %8.2f\n", c, d, d / c
    printf "tool start and end (1 s file) %.3f s; ratio without it %.2f\n", f, (d - f) / c
  }'
}

# Ten minutes of a rising tone over soft noise, so that every band has something to code, as an MP3
# (lame -V 2) at $1.
make_long_mp3() {
  ffmpeg -v error -f lavfi -i "aevalsrc=0.3*sin(2*PI*(220+t)*t)|0.3*sin(2*PI*(330+t/2)*t):s=44100:d=600" \
    -f lavfi -i "anoisesrc=c=pink:a=0.05:r=44100:d=600" -filter_complex amix=inputs=2:normalize=0 \
    -ac 2 -c:a pcm_s16le "$work/long.wav"
  lame --quiet -V 2 "$work/long.wav" "$1"
  rm "$work/long.wav"
  sync
}
