"""numpy's own computation of the signal generator's essential shapes (16 × 8192) and step shapes (37 × 1024),
written to standard output as raw little-endian float32 values, essentials first."""

import sys

import numpy as np

N, S = 8192, 1024


def symmetric(f):
    a = np.arange(1, 2049)
    v = f(a).astype(np.float32)
    p = np.zeros(N, dtype=np.float32)
    p[a] = v
    p[4096 - a] = v
    p[4096 + a] = -v
    p[8192 - a] = -v
    return p


def quarter_sine(a):
    return np.sin(a * np.pi / 4096)


n = np.arange(N)
w = 2 * np.pi / N
e = [
    symmetric(lambda a: (a / 2048.0) ** 4),
    symmetric(lambda a: a / 2048.0),
    symmetric(lambda a: quarter_sine(a) ** 8),
    symmetric(lambda a: quarter_sine(a) ** 4),
    symmetric(lambda a: quarter_sine(a) ** 2),
    symmetric(quarter_sine),
]
h6 = (0.5 * np.sin(w * n) + 0.3 * np.sin(2 * w * n) + 0.1 * np.sin(4 * w * n)).astype(np.float32)
e.append(h6)
e.append((h6.astype(np.float64) + 0.05 * np.sin(8 * w * n) + 0.02 * np.sin(16 * w * n)).astype(np.float32))
d = (0.3 * np.sin(w * n) + 0.2 * (np.sin(1.1 * w * n) + np.sin(1.2 * w * n) + np.sin(1.3 * w * n))
     + 0.1 * np.sin(1.4 * w * n)).astype(np.float32)
k = np.arange(1024)
d[k] = (d[k].astype(np.float64) * (k / 1023.0)).astype(np.float32)
d[N - 1 - k] = (d[N - 1 - k].astype(np.float64) * (k / 1023.0)).astype(np.float32)
e.append(d)
e.append(symmetric(lambda a: np.sqrt(quarter_sine(a))))
e.append(symmetric(lambda a: quarter_sine(a) ** 0.2))
rect = np.where(n < 4096, 1.0, -1.0).astype(np.float32)
ramp = (np.arange(16) / 15.0).astype(np.float32)
kk = np.arange(16)
rect[kk] = ramp
rect[4095 - kk] = ramp
rect[4096 + kk] = -ramp
rect[8191 - kk] = -ramp
e.append(rect)
e.append(np.minimum(np.float32(1), np.maximum(np.float32(-1), np.float32(2) - n.astype(np.float32) / np.float32(2048))))
e.append((1.0 - n / 4096.0).astype(np.float32))
h = 0
noise = np.empty(N, dtype=np.float32)
for i in range(N):
    h = (h * 214013 + 2531011) & 0xFFFFFFFF
    r = ((h >> 16) & 0x7FFF) % 32767
    noise[i] = np.float32(r * (2.0 / 32767) - 1.0)
e.append(noise)
m = ((n.astype(np.uint64) * 1111917978) & 0xFFFFFFFF) ^ 0xCCDD1122
e.append(((m % 1000000).astype(np.float64) * 2e-6 - 1.0).astype(np.float32))

j = np.arange(S)
x = j / 1023.0
frac = lambda v: v - np.floor(v)
s = [None] * 37
s[0] = np.ones(S)
for first, values in [(1, x), (3, x ** 2), (5, x ** 4), (7, np.sqrt(x)), (9, np.sqrt(np.sqrt(x))),
                      (11, 0.5 + 0.5 * np.sin(j * np.pi / 1023 - np.pi / 2)),
                      (13, (0.5 + 0.5 * np.cos(j * np.pi / 1023 - np.pi / 2)) ** 8),
                      (15, np.where(j >= 512, 1.0, 0.0))]:
    s[first] = values
    s[first + 1] = values.astype(np.float32)[::-1]
s[17] = 1 - np.abs(2.0 * j / 1023 - 1)
s[18] = 1 - s[17]
s[19] = 0.5 + 0.5 * np.sin(j * 2 * np.pi / 1023 - np.pi / 2)
s[20] = 1 - s[19]
for family, exponent in enumerate([1.6, 0.625]):
    base = 21 + 4 * family
    s[base] = x ** exponent
    for mult in range(2, 5):
        s[base + mult - 1] = frac(mult * j / 1023.0) ** exponent * (0.8 + 0.2 * x)
    for q in range(4):
        s[base + q + 8] = np.asarray(s[base + q]).astype(np.float32)[::-1]

out = np.concatenate([np.asarray(v, dtype=np.float32) for v in e] + [np.asarray(v).astype(np.float32) for v in s])
sys.stdout.buffer.write(out.astype("<f4").tobytes())
