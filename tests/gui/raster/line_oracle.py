# Oracle of the antialiased lines, for segments that lie inside the clip. Reads lines
#   I x0 y0 x1 y1                      (integer points)
#   F x0 y0 x1 y1 left top right bottom (C99 hexadecimal doubles, then the clip)
# and prints per line the touched pixels "x y coverage ..." in order.
# The integer walk is a closed form in exact rationals, not the stepping loop: after k major steps the ideal line is
# q = k m / D minor units from the start, the walk's pixel is j = floor(q + 1/2) units along, and the coverage split
# is u = trunc(256 (q - j)). The fractional walk is the sampling and splatting rule literally, in float64.
import math
import struct
import sys
from fractions import Fraction


def sign(v):
    return -1 if v < 0 else 1


def integer_line(x0, y0, x1, y1):
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    dx, dy = x1 - x0, y1 - y0
    major_x = abs(dx) > abs(dy)
    d, m = (abs(dx), abs(dy)) if major_x else (abs(dy), abs(dx))
    step = sign(dx if major_x else dy)
    t = sign(dy if major_x else dx)
    a0, b0 = (x0, y0) if major_x else (y0, x0)
    out = []

    def put(a, b, c):
        out.append((a, b, c) if major_x else (b, a, c))

    for k in range(d):
        q = Fraction(k * m, d)
        j = math.floor(q + Fraction(1, 2))
        u = int(256 * (q - j))
        a, b = a0 + k * step, b0 + j * t
        put(a, b, 255 - abs(u))
        if u != 0:
            put(a, b + (t if u > 0 else -t), abs(u))
    out.append((x1, y1, 255))
    return out


EPS = struct.unpack('f', struct.pack('f', 1.2e-38))[0]


def fractional_line(x0, y0, x1, y1, clip):
    left, top, right, bottom = clip
    if x0 > x1:
        x0, y0, x1, y1 = x1, y1, x0, y0
    dx, dy = x1 - x0, y1 - y0
    length = math.sqrt(dx * dx + dy * dy)
    if length == 0:
        ux, uy = 1.0, dy
    else:
        r = 1.0 / length
        ux, uy = r * dx, dy * r
    out = []

    def splat(x, y):
        ix, iy = int(x), int(y)
        fx = int((x - ix) * 255) & 255
        fy = int((y - iy) * 255) & 255
        for px, py, w in ((ix + 1, iy + 1, ((fx + 1) * fy) >> 8), (ix + 1, iy, ((fx + 1) * (255 - fy)) >> 8),
                          (ix, iy + 1, ((256 - fx) * fy) >> 8), (ix, iy, ((256 - fx) * (255 - fy)) >> 8)):
            if w != 0 and left <= px <= right and top <= py <= bottom:
                out.append((px, py, w))

    if abs(ux) >= 0.001:
        x, y = x0, y0
        while True:
            splat(x, y)
            x += ux
            y += uy
            if x > x1 + EPS:
                break
    else:
        if y1 >= y0:
            x, y, sx, sy, end = x0, y0, ux, uy, y1
        else:
            x, y, sx, sy, end = x1, y1, -ux, -uy, y0
        while True:
            splat(x, y)
            x += sx
            y += sy
            if y > end + EPS:
                break
    return out


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == 'I':
        trace = integer_line(*map(int, f[1:5]))
    else:
        trace = fractional_line(*[float.fromhex(v) for v in f[1:5]], tuple(map(int, f[5:9])))
    print(' '.join('%d %d %d' % p for p in trace))
