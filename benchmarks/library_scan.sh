#!/usr/bin/env bash
# `orvanto-tool scan` of a folder of small tagged files (MP3, Ogg Vorbis, M4A, WMA and FLAC in equal parts),
# beside mutagen reading the same files' tags and a bare stat walk of the folder, at 3,000 and 20,000 files.
# Goals: the first scan's CPU time (user + system) at most mutagen's; an unchanged rescan at most twice the
# stat walk's; the first scan's peak memory not growing with the number of files.
# The files are the test fixtures' tagged files (and a FLAC file made with ffmpeg), copied under new names
# with a title, artist, album and track number of their own.
# Usage: benchmarks/library_scan.sh [BUILD_DIR] [COUNTS...]   (default build/release, 3000 20000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(3000 20000)
targets="orvanto-tool"
# shellcheck source=benchmarks/decode_common.sh
. "$root/benchmarks/decode_common.sh"
# Debian's python3-mutagen is the system Python's.
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
"$py" -c 'import mutagen' 2>/dev/null || { echo "library_scan: python3-mutagen is needed" >&2; exit 1; }

fixtures="$root/tests/fixtures"
mkdir -p "$work/base"
cp "$fixtures/mp3/tagged.mp3" "$work/base/a.mp3"
cp "$fixtures/tags/tagged.ogg" "$work/base/a.ogg"
cp "$fixtures/tags/tagged.m4a" "$work/base/a.m4a"
cp "$fixtures/tags/tagged.wma" "$work/base/a.wma"
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=0.2" -ac 1 -c:a flac \
  -metadata title=Flac -metadata artist=Flac "$work/base/a.flac"

# make_corpus FOLDER COUNT: COUNT files, 50 to a folder, each with tags of its own.
make_corpus() {
  "$py" - "$work/base" "$1" "$2" <<'EOF'
import os, shutil, sys
import mutagen
from mutagen.asf import ASF
from mutagen.mp4 import MP4
base, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
kinds = ["mp3", "ogg", "m4a", "wma", "flac"]
for i in range(count):
    kind = kinds[i % len(kinds)]
    sub = os.path.join(folder, "album%04d" % (i // 50))
    os.makedirs(sub, exist_ok=True)
    path = os.path.join(sub, "track%05d.%s" % (i, kind))
    shutil.copyfile(os.path.join(base, "a." + kind), path)
    title, artist, album, track = "Track %05d" % i, "Artist %03d" % (i % 397), "Album %04d" % (i // 50), str(i % 50 + 1)
    if kind == "m4a":
        f = MP4(path)
        f["\xa9nam"], f["\xa9ART"], f["\xa9alb"], f["trkn"] = [title], [artist], [album], [(i % 50 + 1, 50)]
    elif kind == "wma":
        f = ASF(path)
        f["Title"], f["Author"], f["WM/AlbumTitle"], f["WM/TrackNumber"] = [title], [artist], [album], [track]
    else:
        f = mutagen.File(path, easy=True)
        if f.tags is None:
            f.add_tags()
        f["title"], f["artist"], f["album"], f["tracknumber"] = [title], [artist], [album], [track]
    f.save()
EOF
}

cpu_mem() {  # "CPU seconds (user + system) peak-KiB" of one run of "$@"
  /usr/bin/time -f "%U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}
least() {  # the least CPU seconds of three runs of "$@"
  local b=""
  for _ in 1 2 3; do
    local c
    c=$(cpu_mem "$@" | cut -d' ' -f1)
    if [ -z "$b" ] || awk -v c="$c" -v b="$b" 'BEGIN { exit !(c < b) }'; then b=$c; fi
  done
  echo "$b"
}

cat >"$work/mutagen_read.py" <<'EOF'
import os, sys
import mutagen
n = 0
for folder, _, names in os.walk(sys.argv[1]):
    for name in names:
        f = mutagen.File(os.path.join(folder, name))
        if f is not None and f.tags is not None:
            n += len(list(f.tags.keys()))
print(n)
EOF

for count in "${counts[@]}"; do
  music="$work/music$count"
  make_corpus "$music" "$count"
  sync
  mutagen_cpu=$(least "$py" "$work/mutagen_read.py" "$music")
  # Ten walks a run: one walk of a small folder takes less than the timer's hundredth of a second.
  walk_cpu=$(least sh -c 'for _ in 1 2 3 4 5 6 7 8 9 10; do find "$1" -type f -printf "%s %T@\n"; done' walk "$music")
  walk_cpu=$(awk -v w="$walk_cpu" 'BEGIN { printf "%.4f", w / 10 }')
  first_cpu="" first_mem=""
  for run in 1 2 3; do
    export ORVANTO_HOME="$work/home$count-$run"
    mkdir -p "$ORVANTO_HOME"
    cpu_mem "$tool" scan "$music" >"$work/cm"
    read -r c m <"$work/cm"
    if [ -z "$first_cpu" ] || awk -v c="$c" -v b="$first_cpu" 'BEGIN { exit !(c < b) }'; then
      first_cpu=$c first_mem=$m
    fi
  done
  summary=$(cat "$work/out")
  rescan_cpu=$(least "$tool" scan "$music")
  mkdir -p "$work/empty"
  fixed_cpu=$(least "$tool" scan "$work/empty")  # the tool's start and end with this library
  awk -v n="$count" -v mu="$mutagen_cpu" -v w="$walk_cpu" -v f="$first_cpu" -v m="$first_mem" -v r="$rescan_cpu" \
    -v x="$fixed_cpu" -v s="$summary" 'BEGIN {
    printf "%d files (first scan: %s)\n", n, s
    printf "  first scan  %7.3f s CPU, peak %6.1f MB; mutagen %7.3f s: ratio %.2f\n", f, m / 1024, mu, f / mu
    printf "  rescan      %7.3f s CPU; stat walk %.4f s: ratio %.2f\n", r, w, r / w
    printf "  the tool start and end (an empty folder) %.3f s CPU; rescan without it: ratio %.2f\n", x, (r - x) / w
  }'
done
