# Single-precision model of the filled rounded rectangle: reads lines "l t r b radius cl ct cr cb" and prints, per
# line, the pixels handed to the operation in order as "x y coverage" triples on one line. The shape is walked
# whole and only then filtered by the clip, every float step in numpy float32, coverage rounded half to even.
import sys
import numpy as np

f32 = np.float32


def half_width(g, d):
    e = f32(abs(d)) - f32(0.5)
    return int(np.sqrt(f32(g * g) - e * e) + f32(0.99))


def coverage(g, dx, d):
    c = f32(g) - np.sqrt(f32(dx * dx + d * d)) + f32(1.0)
    c = min(max(c, f32(0.0)), f32(1.0))
    return int(np.rint(c * f32(255.0)))


def shape(l, t, r, b, radius):
    g = max(min((r - l) // 2, (b - t) // 2, radius), 0)
    out = []

    def band(y0, y1, x0, x1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                out.append((x, y, 255))

    band(t, t + g - 1, l + g, r - g - 1)
    band(b - g, b, l + g, r - g - 1)
    band(t + g, b - g - 1, l, r)
    if g == 0:
        out.append((r, b, 255))
        return out

    def end_row(y):
        h0 = half_width(g, g)
        for dx in range(-h0, 0):
            out.append((l + g + dx, y, coverage(g, dx, g)))
        for dx in range(0, h0 + 1):
            out.append((r - g + dx, y, coverage(g, dx, g)))

    def corner_row(y, d):
        h = half_width(g, d)
        e = coverage(g, h, d)
        out.append((l + g - h, y, e))
        for x in range(l + g - h + 1, l + g):
            out.append((x, y, 255))
        for x in range(r - g, r - g + h):
            out.append((x, y, 255))
        out.append((r - g + h, y, e))

    end_row(t)
    for d in range(1 - g, 0):
        corner_row(t + g + d, d)
    for d in range(0, g):
        corner_row(b - g + d, d)
    end_row(b)
    return out


for line in sys.stdin:
    v = list(map(int, line.split()))
    if not v:
        continue
    l, t, r, b, radius, cl, ct, cr, cb = v
    trace = [p for p in shape(l, t, r, b, radius) if cl <= p[0] <= cr and ct <= p[1] <= cb]
    print(" ".join("%d %d %d" % p for p in trace))
