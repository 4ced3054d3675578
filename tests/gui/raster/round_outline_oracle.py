# Oracle of the rounded-rectangle outline: reads lines "x1 y1 x2 y2 radius cl ct cr cb" and prints per line the
# processed pixels "x y coverage ..." in order. The arc steps are computed in single precision through
# struct.pack('f') (each operation rounded to float32 as the C++ float arithmetic rounds it), and every arc step from
# u = 1 is walked with each pixel tested against the clip (no skipping of steps).
import math
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def arc(r, u):
    s = f32(math.sqrt(f32(float(r * r - u * u))))
    t = int(f32(s + 1.0))
    v = f32(abs(f32(float(t)) - s))
    c = int(f32(255.0 - f32(v * 255.0))) & 255
    return t, c


def outline(x1, y1, x2, y2, radius, clip):
    cl, ct, cr, cb = clip
    out = []
    r = min((x2 - x1) // 2, (y2 - y1) // 2, max(radius, 0))
    xl, xr, yt, yb = x1 + r, x2 - r, y1 + r, y2 - r

    def pixel(x, y, c):
        if cl <= x <= cr and ct <= y <= cb:
            out.append((x, y, c))

    for y in (y1, y2):
        for x in range(xl, xr):
            pixel(x, y, 255)
    for x in (x1, x2):
        for y in range(yt, yb):
            pixel(x, y, 255)
    for x, y in ((xr, y2), (xr, y1), (x2, yb), (x1, yb)):
        pixel(x, y, 255)
    if r < 1:
        return out

    def outer(u, t):
        return [(xr + u, yb + t), (xr + u, yt - t), (xl - u, yb + t), (xl - u, yt - t),
                (xr + t, yb + u), (xr + t, yt - u), (xl - t, yb + u), (xl - t, yt - u)]

    def inner(u, t):
        return [(xr + u, yb + t - 1), (xr + u, yt - t + 1), (xl - u, yb + t - 1), (xl - u, yt - t + 1),
                (xr + t - 1, yb + u), (xr + t - 1, yt - u), (xl - t + 1, yb + u), (xl - t + 1, yt - u)]

    u = 1
    t, c = arc(r, u)
    while u + 1 < t:
        for p in outer(u, t):
            pixel(*p, c)
        if c != 255:
            for p in inner(u, t):
                pixel(*p, 255 - c)
        u += 1
        t, c = arc(r, u)
    if u < t:
        for p in outer(u, t):
            pixel(*p, c)
        if c != 255:
            for p in inner(u, t)[:4]:
                pixel(*p, 255 - c)
    else:
        for p in outer(u, t)[:4]:
            pixel(*p, c)
    return out


for line in sys.stdin:
    f = list(map(int, line.split()))
    if f:
        print(' '.join('%d %d %d' % p for p in outline(*f[:5], tuple(f[5:9]))))
