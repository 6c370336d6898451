# Shared by the decode_*.sh benchmarks (sourced, not run). Before sourcing, set `build` (the build
# folder) and `targets` (what must be built in it). Gives `tool`, a temporary `work` folder removed on
# exit, a private ORVANTO_HOME, and `best`.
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
best() {  # best of three runs of "$@", in seconds
  local b=""
  for _ in 1 2 3; do
    local t0 t1 d
    t0=$(now); "$@" >/dev/null; t1=$(now)
    d=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$b" ] || awk -v d="$d" -v b="$b" 'BEGIN { exit !(d < b) }'; then b=$d; fi
  done
  echo "$b"
}
