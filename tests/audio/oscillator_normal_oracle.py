"""numpy's computation of one Normal-mode period: a morph of the two shapes given as raw float32 files (at 0.4),
rotated by 0.1 of a period, skewed (0.5), fully skewed (-0.3), halved (0.2), with harmonics 3 (0.4) and 5 (-0.3 at
a quarter cycle) over a fundamental of 0.8, normalised and post-scaled (0.8, offset 0.1). Raw float32 out."""

import sys

import numpy as np

N = 8192
a = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
b = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)


def read(k, p):
    p = np.asarray(p, dtype=np.float64)
    j = np.floor(p)
    t = p - j
    j = j.astype(np.int64) % N
    return k[j] + (k[(j + 1) % N] - k[j]) * t


n = np.arange(N)
w = a * 0.6 + b * 0.4
w = np.roll(w, int(round(0.1 * N)))
e = 3.0 ** 0.5
x = n / 8191.0
y = (2 * e - 2) * x ** 3 + (3 - 3 * e) * x ** 2 + e * x
w = read(w, y.astype(np.float32).astype(np.float64) * 8191.0)
e = 10.0 ** 0.3
w = read(w, 8191.0 - (1 - n / 8191.0) ** e * 8191.0)
m = int(0.2 * 4094)
s = 4096 + m
k = w.copy()


def half(src, length):
    j = np.arange(length)
    q = j * 4095.0 / (length - 1)
    out = np.interp(q, np.arange(4096), src)
    out[0] = src[0]
    out[-1] = src[4095]
    return out


w = np.concatenate([half(k[:4096], s), half(k[4096:], N - s)])
k = w.copy()
w = w * 0.8
w = w + 0.4 * k[(n * 3) % N]
w = w + (-0.3) * read(k, 0.25 * N + n * 5.0)
w = w / max(np.abs(w).max(), 0.1)
w = w * 0.8 + 1.8 * 0.1
w = np.clip(w, -1, 1)
sys.stdout.buffer.write(w.astype("<f4").tobytes())
