#!/usr/bin/python3
"""Outside oracle of the curve kernel tests, in mpmath at 40 digits. Reads request lines on standard input and
prints one value per line (25 digits):

  bezier x0 y0 x1 y1 x2 y2 x   the quadratic Bezier curve from (x0, y0) over the control point (x1, y1) to
                               (x2, y2) at position x: the parameter t in [0, 1] solving x(t) = x, then y(t)
  power o g y0 h p q x         y0 + h*(1 - max(1 - v^p, 0)^q) with v = max((x + o)*g, 0)
  poly c_n ... c_0 x           the polynomial with these coefficients (highest first) at x
"""
import sys

import mpmath as mp

mp.mp.dps = 40


def bezier(x0, y0, x1, y1, x2, y2, x):
    # x(t) = (x0 - 2 x1 + x2) t^2 + 2 (x1 - x0) t + x0
    a, b, c = x0 - 2 * x1 + x2, 2 * (x1 - x0), x0 - x
    if a == 0:
        t = -c / b
    else:
        d = b * b - 4 * a * c
        roots = [(-b + s * mp.sqrt(d)) / (2 * a) for s in (1, -1)]
        t = min(roots, key=lambda r: abs(r - mp.mpf("0.5")) if 0 <= r <= 1 else 10 + abs(r))
    return (1 - t) ** 2 * y0 + 2 * t * (1 - t) * y1 + t * t * y2


def power(o, g, y0, h, p, q, x):
    v = max((x + o) * g, mp.mpf(0))
    w = max(1 - v ** p, mp.mpf(0))
    return y0 + h * (1 - w ** q)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        values = [mp.mpf(w) for w in words[1:]]
        if words[0] == "bezier":
            y = bezier(*values)
        elif words[0] == "power":
            y = power(*values)
        else:
            y = mp.polyval(values[:-1], values[-1])
        print(mp.nstr(y, 25))


if __name__ == "__main__":
    main()
