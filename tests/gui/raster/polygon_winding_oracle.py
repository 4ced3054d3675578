# Oracle of the polygon fill's rule, in exact rational arithmetic (fractions). Argument: width height. Reads pairs of
# lines: the polygon "x0 y0 x1 y1 ..." and the pixels we painted "x y x y ...". Prints per polygon two counts:
# pixels whose centre has non-zero winding and lies more than 2^-15 from every crossing on its row but were not
# painted, and painted pixels of winding 0 that lie more than one pixel from every crossing and off the vertex rows.
import sys
from fractions import Fraction

width, height = int(sys.argv[1]), int(sys.argv[2])
lines = [l.split() for l in sys.stdin.read().splitlines()]
eps = Fraction(1, 1 << 15)
for k in range(0, len(lines), 2):
    v = list(map(int, lines[k]))
    pts = list(zip(v[0::2], v[1::2]))
    p = list(map(int, lines[k + 1]))
    painted = set(zip(p[0::2], p[1::2]))
    n = len(pts)
    edges = [(pts[i], pts[(i + 1) % n]) for i in range(n)]
    vertex_rows = {y for _, y in pts}
    missing = extra = 0
    for y in range(height):
        touching = []   # x of every edge meeting row y (non-horizontal), for the distances
        upward = []     # (x, direction) of the half-open crossings that decide the winding
        for (x0, y0), (x1, y1) in edges:
            if y0 == y1:
                if y0 == y:
                    touching.extend([Fraction(min(x0, x1)), Fraction(max(x0, x1))])
                continue
            if min(y0, y1) <= y <= max(y0, y1):
                touching.append(Fraction(x0) + Fraction((y - y0) * (x1 - x0), y1 - y0))
            if (y0 <= y < y1) or (y1 <= y < y0):
                cx = Fraction(x0) + Fraction((y - y0) * (x1 - x0), y1 - y0)
                upward.append((cx, 1 if y1 > y0 else -1))
        horizontal = [(min(a[0], b[0]), max(a[0], b[0])) for a, b in edges if a[1] == b[1] == y]
        for x in range(width):
            winding = sum(d for cx, d in upward if cx > x)
            near = min((abs(cx - x) for cx in touching), default=None)
            on_horizontal = any(l <= x <= r for l, r in horizontal)
            if winding != 0 and (near is None or near > eps) and not on_horizontal and (x, y) not in painted:
                missing += 1
            if winding == 0 and (x, y) in painted and y not in vertex_rows and (near is None or near > 1):
                extra += 1
    print(missing, extra)
