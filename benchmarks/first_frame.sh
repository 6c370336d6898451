#!/usr/bin/env bash
# The time from starting orvanto to the first frame of its skin on the desktop (goal: under 400 ms), at
# the 240x320 screen on an Xvfb 1024x1024x24 with a black root: the server's screen is read every 2 ms
# until the middle of the window shows something other than black. Five starts, each with a fresh data
# folder after one start has set it up; prints each time, the best and the middle one.
# Usage: benchmarks/first_frame.sh [BUILD_DIR]   (default build/release, configured and built if needed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
if [ ! -x "$build/bin/orvanto" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANTO_TESTS=OFF -DORVANTO_BENCH=ON >/dev/null
  cmake --build "$build" -j 3 --target orvanto >/dev/null
fi

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/fd"
Xvfb -displayfd 3 -screen 0 1024x1024x24 -br -nolisten tcp 3>"$work/fd" >/dev/null 2>&1 &
server=$!
read -r n <"$work/fd"

DISPLAY=":$n" SDL_AUDIODRIVER=dummy python3 - "$build/bin/orvanto" "$work" <<'PY'
import ctypes, os, shutil, statistics, subprocess, sys, time

player, work = sys.argv[1], sys.argv[2]
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.c_void_p
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XGetPixel.restype = ctypes.c_ulong
x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)

class XImage(ctypes.Structure):  # the leading fields, as far as the destroy function
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]

def painted():
    # The middle 256x256 of the screen lies inside the window at any whole factor.
    image = x.XGetImage(display, root, 384, 384, 256, 256, 0xFFFFFFFF, 2)
    if not image:
        return False
    img = ctypes.cast(image, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
    img.destroy_image(image)
    return data.strip(b"\0") != b""

def start(home):
    env = dict(os.environ, ORVANTO_HOME=home)
    begun = time.monotonic()
    process = subprocess.Popen([player], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not painted():
        if time.monotonic() - begun > 20 or process.poll() is not None:
            process.kill()
            sys.exit("first_frame: no frame within 20 s")
        time.sleep(0.002)
    shown = time.monotonic() - begun
    process.terminate()
    process.wait()
    while painted():  # the window has gone from the screen
        time.sleep(0.01)
    return shown

setup = os.path.join(work, "setup")
start(setup)
times = []
for i in range(5):
    home = os.path.join(work, "home%d" % i)
    shutil.copytree(setup, home)
    times.append(start(home) * 1000)
print("first frame: " + ", ".join("%.0f" % t for t in times) + " ms; best %.0f ms, middle %.0f ms"
      % (min(times), statistics.median(times)))
PY
