# Models of the circle outline. Reads command lines and prints one line per command:
#   trace cx cy r cl ct cr cb  -> the processed pixels "x y coverage ..." in order. Every step from j = 1 is walked
#                                 (no skipping) in numpy float32, which rounds each operation as C++ float does, and
#                                 each pixel is tested against the clip; the last step is found by a plain search.
#   count r0 r1                -> per radius r0 .. r1 "r pixels w" with nothing clipped (pixels = 4 + 16 (w - 1) +
#                                 12 or 4), from the same float32 steps.
#   exact r                    -> the coverage map of the radius in exact arithmetic ("p q coverage ..." sorted),
#                                 floor(255 u) taken as an integer square root, untouched pixels absent.
import math
import sys

import numpy as np

F = np.float32


def steps(r, j):
    u = np.sqrt((r * r - j * j).astype(np.float32))
    k = (u + F(1.0)).astype(np.int64)
    f = np.abs(k.astype(np.float32) - u)
    c = (F(255.0) - f * F(255.0)).astype(np.int64) & 255
    return k, c


def last_step(r):
    # The first j with k <= j + 1, searched in blocks from j = 1.
    start = 1
    while True:
        j = np.arange(start, min(start + 65536, r + 1), dtype=np.int64)
        k, c = steps(r, j)
        hit = np.nonzero(k <= j + 1)[0]
        if hit.size:
            i = int(hit[0])
            return int(j[i]), int(k[i]), int(c[i])
        start += 65536


def trace(cx, cy, r, clip):
    cl, ct, cr, cb = clip
    if r < 0 or cx - r > cr or cx + r < cl or cy - r > cb or cy + r < ct:
        return []
    out = []

    def emit(p, q, c):
        x, y = cx + p, cy + q
        m = (x >= cl) & (x <= cr) & (y >= ct) & (y <= cb)
        for a, b, v in zip(x[m].tolist(), y[m].tolist(), c[m].tolist()):
            out.append((a, b, v))

    emit(np.array([0, 0, r, -r]), np.array([r, -r, 0, 0]), np.full(4, 255))
    if r == 0:
        return out
    w, kw, cw = last_step(r)
    for start in range(1, w, 65536):
        j = np.arange(start, min(start + 65536, w), dtype=np.int64)
        k, c = steps(r, j)
        m = k - 1
        p = np.stack([j, j, -j, -j, k, k, -k, -k, j, j, -j, -j, m, m, -m, -m], axis=1)
        q = np.stack([k, -k, k, -k, j, -j, j, -j, m, -m, m, -m, j, -j, j, -j], axis=1)
        inner = np.where(c == 255, -1, 255 - c)
        v = np.concatenate([np.repeat(c[:, None], 8, axis=1), np.repeat(inner[:, None], 8, axis=1)], axis=1)
        keep = v >= 0
        emit(p[keep], q[keep], v[keep])
    w_, k_ = np.int64(w), np.int64(kw)
    if w < kw:
        emit(np.array([w_, w_, -w_, -w_, k_, k_, -k_, -k_]), np.array([k_, -k_, k_, -k_, w_, -w_, w_, -w_]),
             np.full(8, cw))
        if cw != 255:
            m_ = k_ - 1
            emit(np.array([w_, w_, -w_, -w_]), np.array([m_, -m_, m_, -m_]), np.full(4, 255 - cw))
    else:
        emit(np.array([w_, w_, -w_, -w_]), np.array([k_, -k_, k_, -k_]), np.full(4, cw))
    return out


def count(r):
    if r == 0:
        return 4, 0
    w, k, _ = last_step(r)
    return 4 + 16 * (w - 1) + (12 if w < k else 4), w


def exact(r):
    cov = {}

    def put(p, q, c):
        cov[(p, q)] = c

    for p, q in ((0, r), (0, -r), (r, 0), (-r, 0)):
        put(p, q, 255)
    j = 1
    while True:
        s = r * r - j * j
        fl = math.isqrt(s)
        k = fl + 1
        c = math.isqrt(255 * 255 * s) - 255 * fl  # floor(255 frac(u)), exactly
        last = k <= j + 1
        pts = [(j, k), (j, -k), (-j, k), (-j, -k), (k, j), (k, -j), (-k, j), (-k, -j)]
        if last and w_is_diagonal(j, k):
            for p in pts[:4]:
                put(*p, c)
            break
        for p in pts:
            put(*p, c)
        m = k - 1
        ins = [(j, m), (j, -m), (-j, m), (-j, -m), (m, j), (m, -j), (-m, j), (-m, -j)]
        for p in (ins[:4] if last else ins):
            put(*p, 255 - c)
        if last:
            break
        j += 1
    return sorted(cov.items())


def w_is_diagonal(j, k):
    return not j < k


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 'trace':
        a = list(map(int, f[1:]))
        print(' '.join('%d %d %d' % t for t in trace(a[0], a[1], a[2], tuple(a[3:7]))))
    elif f[0] == 'count':
        print(' '.join('%d %d %d' % ((r,) + count(r)) for r in range(int(f[1]), int(f[2]) + 1)))
    elif f[0] == 'exact':
        print(' '.join('%d %d %d' % (p, q, c) for (p, q), c in exact(int(f[1]))))
    sys.stdout.flush()
