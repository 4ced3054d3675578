# Single-precision model of the filled disc: reads lines "cx cy r cl ct cr cb" and prints, per line, the pixels
# handed to the operation in order as "x y coverage" triples on one line. The disc is walked whole (rows -r ... r,
# each -w ... w) and only then filtered by the clip; every float step in numpy float32, coverage rounded half to
# even. The rows -r and r give every pixel its own coverage, the other rows their two ends and 255 between.
import sys
import numpy as np

f32 = np.float32


def half_width(r, dy):
    t = f32(abs(dy)) - f32(0.5)
    inside = f32(r) * f32(r) - t * t
    return int(np.sqrt(max(f32(0.0), inside)) + f32(0.5))


def coverage(r, dx, dy):
    d = min(f32(1.0), f32(r) + f32(1.0) - np.sqrt(f32(dx * dx + dy * dy)))
    d = max(d, f32(0.0))
    return int(np.rint(d * f32(255.0)))


def disc(cx, cy, r):
    out = []
    if r <= 0:
        return out
    for dy in range(-r, r + 1):
        w = half_width(r, dy)
        for dx in range(-w, w + 1):
            exact = abs(dy) == r or abs(dx) == w
            out.append((cx + dx, cy + dy, coverage(r, dx, dy) if exact else 255))
    return out



def main():
    for line in sys.stdin:
        v = [int(x) for x in line.split()]
        if len(v) != 7:
            continue
        cx, cy, r, cl, ct, cr, cb = v
        kept = [p for p in disc(cx, cy, r) if cl <= p[0] <= cr and ct <= p[1] <= cb]
        print(" ".join("%d %d %d" % p for p in kept))


if __name__ == '__main__':
    main()
