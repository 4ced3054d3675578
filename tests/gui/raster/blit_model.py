"""Model of the tiled pattern, arc, scaled and rotated blits: which source pixel (or sample) each drawn pixel takes.

Input lines:
  pattern W H  dl dt dr db  cl ct cr cb  sl st sr sb
  arc W H  dl dt dr db  cl ct cr cb  x0 y0 x1 y1  limit1 limit2
  stretch W H  dl dt dr db  cl ct cr cb  x0 y0 x1 y1  mode        (edges as C hex floats)
  rotated W H  dl dt dr db  cl ct cr cb  l t r b  angle           (edges and angle as C hex floats)
Output per line: "x y sx sy" (pattern, arc) or "x y R G B A" of the sample (stretch, rotated, from the source
Coded() below) for every drawn pixel, in drawing order, space separated.
Single-precision steps are rounded through struct.pack('f') after every operation (a product, sum or quotient of
two floats computed in double and rounded once is the correctly rounded float result).
"""
import ctypes
import math
import struct
import sys

libm = ctypes.CDLL('libm.so.6')
for name in ('sinf', 'cosf'):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]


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


def coded(x, y):
    """The source pixel (x, y) the tests fill their bitmaps with."""
    return ((x * 53 + y * 29) & 255, (x * 17 + y * 71 + 40) & 255, (x * x + 3 * y) & 255, (x * 7 + y * 13 + 100) & 255)


# The source the samplers read: coded() unless a caller (the golden scenes) sets another.
source = coded


def clamp_position(v, last):
    if not v >= 0:
        return 0.0
    return float(last) if v > last else v


def mix(a, b, w):
    return tuple((q * w + p * (255 - w)) >> 8 for p, q in zip(a, b))


def bilinear(W, H, x, y):
    """The bitmap's GetItemf: 8-bit weights lrint(255 (x - cell)), each row mixed, then the two rows."""
    x, y = clamp_position(x, W - 1), clamp_position(y, H - 1)
    ix, iy = int(x), int(y)
    if W >= 2 and ix > W - 2:
        ix = W - 2
    if H >= 2 and iy > H - 2:
        iy = H - 2
    wx = round(f32(255.0 * f32(x - ix)))  # round: halves to even, as lrint in the default mode
    wy = round(f32(255.0 * f32(y - iy)))

    def row(py):
        p0 = source(ix, py)
        if W < 2 or wx == 0:
            return p0
        p1 = source(ix + 1, py)
        return p1 if wx == 255 else mix(p0, p1, wx)
    upper = row(iy)
    if H < 2 or wy == 0:
        return upper
    lower = row(iy + 1)
    return lower if wy == 255 else mix(upper, lower, wy)


def catmull_rom(p0, p1, p2, p3, t):
    """The bitmap's clamped Catmull-Rom curve, every operation in single precision in the C++ order."""
    a = f32(f32(p2 - p0) * f32(t * 0.5))
    b = f32(a + p1)
    inner = f32(f32(f32(f32(p1 - p2) * 3.0) - p0) + p3)
    inner2 = f32(f32(inner * t) + f32(f32(-5.0 * p1) - p3))
    c = f32(f32(f32(2.0 * p2) + p0) + f32(0.5 * inner2))
    s = f32(b + f32(f32(t * t) * c))
    if s <= 0.0:
        return 0.0
    if s >= 255.0:
        return 255.0
    return float(int(s))


def bicubic(W, H, x, y):
    """The bitmap's GetItemfCubic: four rows along x, then the four results along y; channels truncated."""
    x, y = clamp_position(x, W - 1), clamp_position(y, H - 1)
    ix, iy = int(x), int(y)
    tx, ty = min(max(f32(x - ix), 0.0), 1.0), min(max(f32(y - iy), 0.0), 1.0)
    cols = [min(max(ix + k - 1, 0), W - 1) for k in range(4)]
    rows = [min(max(iy + k - 1, 0), H - 1) for k in range(4)]
    values = [[catmull_rom(*(float(source(cx, r)[k]) for cx in cols), tx) for k in range(4)] for r in rows]
    return tuple(int(catmull_rom(values[0][k], values[1][k], values[2][k], values[3][k], ty)) for k in range(4))


def stretch(W, H, d, c, e, mode):
    x0, y0, x1, y1 = (f32(v) for v in e)
    if d[0] > d[2] or d[1] > d[3] or not x0 <= x1 or not y0 <= y1 or mode not in (0, 1, 2):
        return []
    if not math.isfinite(f32(x1 - x0)) or not math.isfinite(f32(y1 - y0)):
        return []
    xf, xl, px, sx = axis(d[0], d[2], c[0], c[2], x0, x1, W)
    yf, yl, py, sy = axis(d[1], d[3], c[1], c[3], y0, y1, H)
    if W < 2 or H < 2:
        mode = 0
    out = []
    for y in range(yf, yl + 1):
        fy = min(f32(f32((y - yf) * sy) + py), float(H - 1))
        for x in range(xf, xl + 1):
            fx = min(f32(f32((x - xf) * sx) + px), float(W - 1))
            if mode == 0:
                sample = source(round(clamp_position(fx, W - 1)), round(clamp_position(fy, H - 1)))
            elif mode == 1:
                sample = bilinear(W, H, fx, fy)
            else:
                sample = bicubic(W, H, fx, fy)
            out.append((x, y) + sample)
    return out


def rotated(W, H, d, c, e, angle):
    l, t, rr, b = (f32(v) for v in e)
    if not (l <= rr and t <= b):
        return []
    al, at, ar, ab = max(d[0], c[0]), max(d[1], c[1]), min(d[2], c[2]), min(d[3], c[3])
    if al > ar or at > ab:
        return []
    sn, cs = libm.sinf(angle), libm.cosf(angle)
    if not (math.isfinite(sn) and math.isfinite(cs)):
        return []
    cx, cy = f32(f32(l + rr) * 0.5), f32(f32(t + b) * 0.5)
    spanX, spanY = d[2] - d[0], d[3] - d[1]
    sw = 0.0 if spanX == 0 else f32(rr - l)
    sh = 0.0 if spanY == 0 else f32(b - t)
    ox = 0.0 if spanX == 0 else f32(l - cx)
    oy = 0.0 if spanY == 0 else f32(t - cy)
    kx = 0.0 if spanX == 0 else f32(1.0 / f32(spanX))
    ky = 0.0 if spanY == 0 else f32(1.0 / f32(spanY))
    slack = 1.0 / 1024.0
    out = []
    for y in range(at, ab + 1):
        v = f32(f32(f32(f32(y - d[1]) * sh) * ky) + oy)
        for x in range(al, ar + 1):
            u = f32(f32(f32(f32(x - d[0]) * sw) * kx) + ox)
            px = f32(f32(cx + f32(u * cs)) - f32(v * sn))
            py = f32(f32(cy + f32(u * sn)) + f32(v * cs))
            if not (px >= f32(l - slack) and px <= f32(rr + slack) and py >= f32(t - slack) and py <= f32(b + slack)):
                continue
            out.append((x, y) + bilinear(W, H, min(max(px, l), rr), min(max(py, t), b)))
    return out


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        n = [int(v) for v in words[1:11]]
        W, H, d, c = n[0], n[1], n[2:6], n[6:10]
        if words[0] == 'pattern':
            result = pattern(W, H, d, c, [int(v) for v in words[11:15]])
        elif words[0] == 'stretch':
            result = stretch(W, H, d, c, [float.fromhex(v) for v in words[11:15]], int(words[15]))
        elif words[0] == 'rotated':
            result = rotated(W, H, d, c, [float.fromhex(v) for v in words[11:15]], f32(float.fromhex(words[15])))
        else:
            result = arc(W, H, d, c, [int(v) for v in words[11:15]], [float(v) for v in words[15:17]])
        print(' '.join(' '.join('%d' % v for v in p) for p in result))


if __name__ == '__main__':
    main()
