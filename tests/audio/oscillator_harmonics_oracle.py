"""numpy's computation of the harmonic generator's lists (no analysed sample, no post-processing) for the given
harmonicity, slope, fullness, fundamental minimum and seed: 256 levels then 256 phases as raw float32."""

import sys

import numpy as np

c, e, fullness, minimum = (float(v) for v in sys.argv[1:5])
seed = int(sys.argv[5])
M = (1 << 64) - 1
SH = [1.0, 0.1, 0.6, 0.3, 0.3, 0.5, 0.15, 0.8, 0.15, 0.4, 0.45, 0.2]

state = (seed * ((seed * 0xABCDEF12 + 0xABCDEF12) & M)) & M


def draw():
    global state
    state = (state * 214013 + 2531011) & M
    return 0.0 if state == M else float(np.float64(np.uint64(state))) * 2.0 ** -64


levels = np.zeros(256, dtype=np.float32)
phases = np.zeros(256, dtype=np.float32)
levels[0] = np.float32(minimum + (1 - minimum) * draw())
q = (1 - fullness) ** 10
for i in range(255):
    h = i + 2
    phases[i + 1] = np.float32(draw())
    x = np.log(h) * 17.31234049066756
    r = np.round(x)
    d = x - r
    w = max(0.0, SH[int(r) % 12] - (2 * d) ** 2)
    if c >= 0.5:
        t = w ** (8 * c - 3)
    elif c >= 0:
        t = w * 2 * c + (1 - 2 * c)
    elif c > -0.5:
        t = w * 2 * c + 1
    else:
        t = (1 - w) ** (-3 - 8 * c)
    p = min(1.0, max(0.0, -1000 * q + (1 + 1200 * q) * draw()))
    pos = (i + 1) / 256
    f = (pos if e >= 0 else 1 - pos) ** (10 * e * e)
    levels[i + 1] = np.float32(f * p * t)
top = levels.max()
if top > 1e-10:
    levels = levels / top
sys.stdout.buffer.write(levels.astype("<f4").tobytes() + phases.astype("<f4").tobytes())
