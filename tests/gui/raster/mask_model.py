# Independent model of the mask disc and the fractional mask line at strength 255 on an empty mask. Reads lines
#   C w h cl ct cr cb cx cy r
#   L w h cl ct cr cb x1 y1 x2 y2     (coordinates as C99 hex floats)
# and prints, per line, the non-zero bytes as "x y v" triples. Single-precision steps are emulated by rounding
# through struct.pack('f'): exact for +, -, *, / and sqrt of single-precision operands, since 53 >= 2 * 24 + 2.
import math
import struct
import sys


def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def add(m, w, x, y, c):
    m[y * w + x] = min(255, m[y * w + x] + c)  # Add at 255: the increment is c itself


def disc(m, w, clip, cx, cy, r):
    cl, ct, cr, cb = clip
    if r <= 0 or cx - r > cr or cx + r < cl or cy - r > cb or cy + r < ct:
        return

    def edge(dx, dy):
        dist = f(math.sqrt(f(dx * dx + dy * dy)))
        cov = f(f(f(r) - dist) + 1.0)
        cov = max(min(cov, 1.0), 0.0)
        return round(f(cov * 255.0))  # halves to even

    first, last = max(ct - cy, -r), min(cb - cy, r)
    for dy in range(first, last + 1):
        t = float(abs(dy)) - 0.5
        inside = float(r * r) - t * t
        if inside < 0:
            continue
        hw = int(f(f(math.sqrt(f(inside))) + 0.5))
        a, b = max(-hw, cl - cx), min(hw, cr - cx)
        if a > b:
            continue
        y = cy + dy
        if dy == last or (dy == first and first < 0):
            for dx in range(a, b + 1):
                add(m, w, cx + dx, y, edge(dx, dy))
            continue
        add(m, w, cx + a, y, edge(a, dy))
        for dx in range(a + 1, b):
            add(m, w, cx + dx, y, 255)
        if b > a:
            add(m, w, cx + b, y, edge(b, dy))


def clip_line(r, a, b):
    x1, y1, x2, y2 = r
    if x1 + 1e-10 >= x2 or y1 + 1e-10 >= y2:
        return None
    if a[0] > b[0]:
        a, b = b, a
    a, b = list(a), list(b)

    def code(p):
        return (1 if p[0] < x1 else 0) | (2 if p[0] > x2 else 0) | (4 if p[1] < y1 else 0) | (8 if p[1] > y2 else 0)

    ca, cb = code(a), code(b)
    if ca & cb:
        return None
    if (ca | cb) & 1:
        a[1] += (b[1] - a[1]) * (x1 - a[0]) / (b[0] - a[0])
        a[0] = x1
    if (ca | cb) & 2:
        b[1] += (a[1] - b[1]) * (b[0] - x2) / (b[0] - a[0])
        b[0] = x2
    ca, cb = code(a), code(b)
    if ca & cb:
        return None

    def move(p, o, y):
        p[0] += (o[0] - p[0]) * (y - p[1]) / (o[1] - p[1])
        p[1] = y

    if (ca | cb) & 4:
        if a[1] < y1:
            move(a, b, y1)
        else:
            move(b, a, y1)
    if (ca | cb) & 8:
        if a[1] > y2:
            move(a, b, y2)
        else:
            move(b, a, y2)
    return a, b


def line(m, w, clip, p, q):
    cl, ct, cr, cb = clip
    if not all(math.isfinite(v) for v in (*p, *q)):
        return
    got = clip_line((float(cl), float(ct), float(cr), float(cb)), p, q)
    if got is None:
        return
    a, b = got

    def splat(x, y):
        if not (cl - 1.0 < x < cr + 1.0 and ct - 1.0 < y < cb + 1.0):
            return
        ix, iy = int(x), int(y)
        fx, fy = int((x - ix) * 255.0) & 255, int((y - iy) * 255.0) & 255
        for px, py, wt in ((ix + 1, iy + 1, (fx + 1) * fy), (ix + 1, iy, (fx + 1) * (255 - fy)),
                           (ix, iy + 1, (256 - fx) * fy), (ix, iy, (256 - fx) * (255 - fy))):
            if wt >= 256 and cl <= px <= cr and ct <= py <= cb:
                add(m, w, px, py, wt >> 8)

    dx, dy = b[0] - a[0], b[1] - a[1]
    n = math.sqrt(dx * dx + dy * dy)
    ux, uy = (1.0, 0.0) if n == 0 else (dx / n, dy / n)
    if abs(ux) >= 0.001:
        x, y = a
        while x <= b[0] + 1.2e-38:
            splat(x, y)
            x += ux
            y += uy
    else:
        s, e = (a, b) if a[1] <= b[1] else (b, a)
        sx, sy = (e[0] - s[0]) / n, (e[1] - s[1]) / n
        x, y = s
        while y <= e[1] + 1.2e-38:
            splat(x, y)
            x += sx
            y += sy


for text in sys.stdin:
    parts = text.split()
    if not parts:
        continue
    w, h, cl, ct, cr, cb = (int(v) for v in parts[1:7])
    m = [0] * (w * h)
    if parts[0] == 'C':
        disc(m, w, (cl, ct, cr, cb), int(parts[7]), int(parts[8]), int(parts[9]))
    else:
        x1, y1, x2, y2 = (float.fromhex(v) for v in parts[7:11])
        line(m, w, (cl, ct, cr, cb), (x1, y1), (x2, y2))
    print(' '.join('%d %d %d' % (i % w, i // w, v) for i, v in enumerate(m) if v))
