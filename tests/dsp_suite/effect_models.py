#!/usr/bin/env python3
"""References for the effect modules of dsp_suite.so, made at test time.

  effect_models.py make IN.wav SECONDS
      a 16-bit stereo WAV at 44.1 kHz of seeded uniform noise peaking at -20 dBFS (other noise per channel)
  effect_models.py sox IN.wav OUT.wav MIN_SNR_DB EFFECT...
      compares OUT.wav with sox's float output of IN.wav through EFFECT (signal-to-noise ratio in dB)
  effect_models.py echo IN.wav OUT.wav
      compares OUT.wav with sox's 'echo 1 0.5 52.245 1' within 1 LSB over the whole file
  effect_models.py model IN.wav OUT.wav NAME [key=value ...]
      compares OUT.wav bit for bit with a model of the module's integer formulas: chorus, pitch, stereo,
      surround, boost-stereo (Bass Boost, then Stereo Balance, as one Multi-DSP chain)
Exits 0 when OUT.wav matches; prints what it measured either way.
"""
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, "16-bit expected"
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int64)
    return rate, data.reshape(-1, channels)


def write_wav(path, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(frames.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.astype("<i2").tobytes())


def sox_float(src, effect):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "ref.f64")
        subprocess.run(["sox", "-D", src, "-t", "f64", out] + effect, check=True)
        ref = np.fromfile(out, dtype="<f8")
    return ref.reshape(-1, 2) * 32768.0


def tdiv(a, b):
    """C's integer division: truncated toward zero."""
    a = np.asarray(a, dtype=np.int64)
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (np.asarray(b) < 0), -q, q)


def limit(v):
    return np.clip(v, -32768, 32767)


def makeup(v):
    return int(255.0 * math.pow(10.0, v * math.log10(2.0 / 3.0) / 255.0) + 1e-9)


def blocks(frames, size):
    return [frames[i:i + size] for i in range(0, len(frames), size)]


def stereo(x, s, p, mode):
    L, R = x[:, 0], x[:, 1]
    y = x.copy()
    if s == 0:
        return y
    if mode == 0:
        gs = makeup(s)
        y[:, 0] = limit(tdiv(gs * (L - tdiv(s * R, 510)), 255))
        y[:, 1] = limit(tdiv(gs * (R - tdiv(s * L, 510)), 255))
    elif mode == 1:
        if p < 0:
            y[:, 1] = limit(tdiv((p + 100) * R, 100))
        else:
            y[:, 0] = limit(tdiv((100 - p) * L, 100))
    else:
        wl, wr = (100, p + 100) if p < 0 else (100 - p, 100)
        m = tdiv(((tdiv(wr * R, 100) if p < 0 else R) + (L if p < 0 else tdiv(wl * L, 100))) * 100, wl + wr)
        y[:, 0] = y[:, 1] = limit(m)
    return y


def surround(x, t):
    L, R = x[:, 0], x[:, 1]
    y = x.copy()
    if t == 0:
        return y
    gt = makeup(t)
    c = t * (L - R)
    y[:, 0] = limit(tdiv(gt * (L + tdiv(c, 255)), 255))
    y[:, 1] = limit(tdiv(gt * (R - tdiv(c, 255)), 255))
    return y


def pitch(x, q, block):
    """Each block the decoder hands on is resampled on its own."""
    q = min(max(q, 50), 200)
    if q == 100:
        return x
    out = []
    for b in blocks(x, block):
        n = len(b)
        m = n * (100000 // q) // 1000
        if m == 0:
            continue
        step = n * 16384 // m
        out.append(b[(np.arange(m, dtype=np.int64) * step) >> 14])
    return np.concatenate(out)


def chorus(x, rate, speed=250, delay=20, depth=10, gain=600, decay=666):
    f32 = np.float32
    max_delay = int(float(f32(rate) * (f32(depth) + f32(delay))) * 0.001)
    depth_samples = int(float(f32(rate) * f32(depth)) * 0.001)
    T = int(f32(rate) / f32(speed * 0.001))
    base = max_delay - 1 - 2 * depth_samples
    i = np.arange(T // 2, dtype=np.int64)
    k = np.arange(T - T // 2, 0, -1, dtype=np.int64)
    table = np.concatenate([base + 4 * i * depth_samples // T, base + 4 * k * depth_samples // T])
    L = max_delay
    vgain, ogain = int(decay * 65.536), int(gain * 65.536)
    y = x.copy()
    t = np.arange(len(x), dtype=np.int64)
    back = (table[t % T] - 1) % L + 1  # how far back the ring entry read at frame t was written
    for c in range(2):
        src = x[:, c]
        delayed = np.where(t - back >= 0, src[np.maximum(t - back, 0)], 0)
        acc = src + ((delayed * vgain) >> 16)
        y[:, c] = limit((acc * ogain) >> 16)
    return y


def boost(x, rate, frequency=60, gain=15):
    fc = min(float(max(frequency, 1)), rate * 0.45)
    w0 = 2 * math.pi * fc / rate
    sn, cs = math.sin(w0), math.cos(w0)
    A = math.pow(10.0, gain / 40.0)
    beta = math.sqrt((A * A + 1) - (A - 1) * (A - 1))
    b0 = A * ((A + 1) - (A - 1) * cs + beta * sn)
    b1 = 2 * A * ((A - 1) - (A + 1) * cs)
    b2 = A * ((A + 1) - (A - 1) * cs - beta * sn)
    a0 = (A + 1) + (A - 1) * cs + beta * sn
    a1 = -2 * ((A - 1) + (A + 1) * cs)
    a2 = (A + 1) + (A - 1) * cs - beta * sn
    c = [int(v / a0 * 16777216.0) for v in (b0, b1, b2, a1, a2)]
    y = x.copy()
    for ch in range(x.shape[1]):
        x1 = x2 = y1 = y2 = 0
        col = x[:, ch].tolist()
        out = []
        for s in col:
            x0 = s * 256
            acc = c[0] * x0 + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2
            v = min(max((acc + (1 << 23)) >> 24, -(1 << 36)), 1 << 36)
            x2, x1, y2, y1 = x1, x0, y1, v
            out.append(min(max((v + 128) >> 8, -32768), 32767))
        y[:, ch] = out
    return y


def model(name, x, rate, params):
    p = {k: int(v) for k, v in params.items()}
    if name == "chorus":
        return chorus(x, rate, **p)
    if name == "pitch":
        return pitch(x, p["q"], p["block"])
    if name == "stereo":
        return stereo(x, p["s"], p.get("p", 0), p.get("mode", 0))
    if name == "surround":
        return surround(x, p["t"])
    if name == "boost-stereo":
        return stereo(boost(x, rate), p["s"], p.get("p", 0), p.get("mode", 0))
    raise SystemExit("unknown model " + name)


def main(argv):
    command = argv[1]
    if command == "make":
        rng = np.random.default_rng(53)
        frames = int(float(argv[3]) * RATE)
        write_wav(argv[2], RATE, rng.integers(-3277, 3278, size=(frames, 2)))
        return 0
    rate, x = read_wav(argv[2])
    _, out = read_wav(argv[3])
    if command == "sox":
        ref = sox_float(argv[2], argv[5:])[: len(out)]
        if len(ref) != len(out):
            print(f"length {len(out)} frames, sox gives {len(ref)}")
            return 1
        snr = 10 * math.log10(np.sum(ref ** 2) / max(np.sum((out - ref) ** 2), 1e-12))
        print(f"snr {snr:.1f} dB")
        return 0 if snr >= float(argv[4]) else 1
    if command == "echo":
        ref = sox_float(argv[2], ["echo", "1", "0.5", "52.245", "1"])[: len(out)]
        worst = np.max(np.abs(out - ref)) if len(ref) == len(out) else float("inf")
        print(f"frames {len(out)}, largest difference {worst:.3f} LSB")
        return 0 if worst <= 1.0 else 1
    if command == "model":
        want = model(argv[4], x, rate, dict(a.split("=", 1) for a in argv[5:]))
        if want.shape != out.shape:
            print(f"shape {out.shape}, model {want.shape}")
            return 1
        wrong = np.nonzero(np.any(want != out, axis=1))[0]
        if len(wrong):
            f = wrong[0]
            print(f"{len(wrong)} frames differ, first {f}: {out[f].tolist()} against {want[f].tolist()}")
            return 1
        print(f"bit-exact over {len(out)} frames")
        return 0
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
