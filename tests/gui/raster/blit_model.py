"""Model of the tiled pattern blit and the arc blit: which source pixel each drawn target pixel takes.

Input lines:
  pattern W H  dl dt dr db  cl ct cr cb  sl st sr sb
  arc W H  dl dt dr db  cl ct cr cb  x0 y0 x1 y1  limit1 limit2
Output per line: "x y sx sy" for every drawn pixel, in drawing order, space separated.
Single-precision steps are rounded through struct.pack('f') after every operation (a product, sum or quotient of
two floats computed in double and rounded once is the correctly rounded float result).
"""
import math
import struct
import sys


def f32(v):
    return struct.unpack('f', struct.pack('f', v))[0]


def trunc(v):
    if v != v:
        return 0
    limit = f32(4.611686e18)
    return int(max(-limit, min(limit, v)))


def pattern(W, H, d, c, t):
    sl, st, sr, sb = max(t[0], 0), max(t[1], 0), min(t[2], W - 1), min(t[3], H - 1)
    if sr < sl or sb < st:
        return []
    l, tp, r, b = max(d[0], c[0]), max(d[1], c[1]), min(d[2], c[2]), min(d[3], c[3])
    tw, th = sr - sl + 1, sb - st + 1
    out = []
    for y in range(tp, b + 1):
        for x in range(l, r + 1):
            out.append((x, y, sl + (x - d[0]) % tw, st + (y - d[1]) % th))
    return out


def axis(lo, hi, clo, chi, p0, p1, n):
    span = hi - lo
    step = 0.0 if span == 0 else f32(f32(p1 - p0) / f32(span))
    per = (lambda v: 0.0) if step == 0 else (lambda v: f32(v / step))
    first = max(lo, clo)
    start = f32(p0 + f32(f32(clo - lo) * step)) if clo > lo else p0
    if start < 0:
        first += trunc(per(-start))
        start = 0.0
    e = min(hi, chi)
    far = f32(p1 - f32(f32(hi - chi) * step)) if hi > chi else p1
    last = min(first + trunc(per(f32(f32(n - 1.0) - start))), e) if far >= n else e
    return first, last, start, step


def angle(dx, dy):
    theta = 0.0 if abs(dx) < 1e-10 and abs(dy) < 1e-10 else math.atan2(dy, dx)
    phi = theta + 4.71238898038469
    return theta - 1.5707963267948966 if phi > 6.283185307179586 else phi


def arc(W, H, d, c, e, limits):
    x0, y0, x1, y1 = (f32(v) for v in e)
    if d[0] > d[2] or d[1] > d[3] or x0 > x1 or y0 > y1 or any(v != v for v in limits):
        return []
    xf, xl, px, sx = axis(d[0], d[2], c[0], c[2], x0, x1, W)
    yf, yl, py, sy = axis(d[1], d[3], c[1], c[3], y0, y1, H)
    cx, cy = (d[0] + d[2]) * 0.5, (d[1] + d[3]) * 0.5
    lo, hi = min(limits), max(limits)
    out = []
    for y in range(yf, yl + 1):
        row = min(trunc(f32(f32(f32(y - yf) * sy) + py)), H - 1)
        for x in range(xf, xl + 1):
            phi = angle(x - cx, y - cy)
            if lo <= phi <= hi:
                out.append((x, y, min(trunc(f32(f32(f32(x - xf) * sx) + px)), W - 1), row))
    return out


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    n = [int(v) for v in words[1:11]]
    W, H, d, c = n[0], n[1], n[2:6], n[6:10]
    if words[0] == 'pattern':
        result = pattern(W, H, d, c, [int(v) for v in words[11:15]])
    else:
        result = arc(W, H, d, c, [int(v) for v in words[11:15]], [float(v) for v in words[15:17]])
    print(' '.join('%d %d %d %d' % p for p in result))
