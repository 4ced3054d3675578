"""Independent evaluation of envelope curves for MEnvelopeComputerTest: numpy formulas of every segment kind and
scipy's CubicHermiteSpline for the "Smooth 2" segments and the Hermite cubic.

Input, one case per line: JSON {"points": [[x, y, type, c, cx, whole], ...], "positions": [...]} (no smoothing
around points). Output: one line per case, the values at the positions ("%.17g", space-separated).
A line {"hermite": [x1, y1, d1, x2, y2, d2], "positions": [...]} evaluates that cubic alone."""
import json
import math
import sys

import numpy as np
from scipy.interpolate import CubicHermiteSpline


def hermite(x1, y1, d1, x2, y2, d2, x):
    return float(CubicHermiteSpline([x1, x2], [y1, y2], [d1, d2], extrapolate=True)(x))


def smooth_tangent(a, b, c):
    if abs(a[0] - b[0]) >= 1e-6 and abs(b[0] - c[0]) >= 1e-6 and b[1] - 1e-10 > min(a[1], c[1]):
        return ((b[1] - a[1]) / (b[0] - a[0]) + (c[1] - b[1]) / (c[0] - b[0])) / 2
    return 0.0


def fourth_shape(c, u):
    if c > 0:
        return c * u ** 4 + (1 - c) * u
    return 1 - fourth_shape(-c, 1 - u) if c < 0 else u


def exp_value(x, x1, y1, x2, y2, p):
    u = max((x - x1) / (x2 - x1), 0.0)
    return y1 + (y2 - y1) * (1 - max(1 - u ** p, 0.0) ** (1 / p))


def bezier_value(p0, ctrl, p2, x):
    # Solve x(t) = x on [0, 1] with numpy's polynomial roots, then y(t).
    ax = p0[0] - 2 * ctrl[0] + p2[0]
    bx = 2 * (ctrl[0] - p0[0])
    roots = np.roots([ax, bx, p0[0] - x]) if abs(ax) > 1e-12 else np.array([(x - p0[0]) / bx])
    real = [r.real for r in np.atleast_1d(roots) if abs(r.imag) < 1e-9]
    t = min(real, key=lambda r: abs(r - min(max(r, 0.0), 1.0)))
    return (1 - t) ** 2 * p0[1] + 2 * t * (1 - t) * ctrl[1] + t * t * p2[1]


def segment_value(points, k, x):
    P, Q = points[k - 1], points[k]
    px, py, ptype, c, cx, whole = P
    qx, qy = Q[0], Q[1]
    dx = qx - px
    if abs(dx) <= 1e-8:
        return py
    if ptype >= 8:
        m = 64 * c * c
        m = max(math.floor(m + 0.5), 1) if whole else max(m, 0.5)
        base, other = (py, qy) if c + 1e-10 >= 0 else (qy, py)
        amp = other - base
        t = x - px
        if ptype == 8:
            if m <= 1:
                return py
            w = dx / m
            return py + (qy - py) / m * math.trunc(t * (1 / w))
        if ptype == 9:
            a, b = (py, qy) if c <= 1e-10 else (qy, py)
            half = dx / (2 * m)
            return b if math.trunc(t * (1 / half)) % 2 else a
        if ptype == 10:
            f = t * (m / dx)
            return base + amp * (f - math.floor(f))
        if ptype == 11:
            f = t * ((m - 0.5) / dx)
            return base + amp * (1 - abs(2 * (f - math.floor(f)) - 1))
        return base + amp / 2 + amp / 2 * math.sin(t * ((2 * math.pi * m - math.pi) / dx) - math.pi / 2)
    if ptype == 6:
        d1 = derivative(points, k - 1, px) if k >= 2 else 0.0
        d2 = derivative(points, k + 1, qx) if k + 1 < len(points) and points[k][2] not in (6, 7) else 0.0
        return hermite(px, py, d1, qx, qy, d2, x)
    if ptype == 7:
        P0 = points[max(k - 2, 0)]
        P3 = points[min(k + 1, len(points) - 1)]
        d1 = smooth_tangent(P0, P, Q)
        d2 = smooth_tangent(P, Q, P3)
        return hermite(px, py, d1, qx, qy, d2, x)
    if abs(py - qy) < 1e-10:
        return py
    dy = qy - py
    curved = abs(cx) >= 1e-10 if ptype == 3 else abs(c) >= 1e-10
    if ptype == 3:
        curved = curved or abs(c) >= 1e-10
    if not curved:
        return py + dy / dx * (x - px)
    u = (x - px) / dx
    if ptype == 0:
        s = (1 - c) * dy / dx
        A = (dy - s * dx) / dx ** 2
        return py + s * (x - px) + A * (x - px) ** 2
    if ptype == 1:
        return py + dy * fourth_shape(c, max(u, 0.0))
    if ptype == 2:
        return exp_value(x, px, py, qx, qy, math.exp(3 * c))
    if ptype == 3:
        ctrl = (px + (0.5 * cx + 0.5) * dx, py + (0.5 * c + 0.5) * dy)
        return bezier_value((px, py), ctrl, (qx, qy), x)
    xm, ym = (px + qx) / 2, (py + qy) / 2
    if ptype == 4:
        if x < xm:
            return py + (ym - py) * fourth_shape(c, max((x - px) / (xm - px), 0.0))
        return ym + (qy - ym) * fourth_shape(-c, (x - xm) / (qx - xm))
    e1 = math.log(2) / max(math.log(1 / max(0.5 * c + 0.5, 1e-10)), 1e-10)
    e2 = math.log(2) / max(math.log(1 / max(0.5 - 0.5 * c, 1e-10)), 1e-10)
    if x < xm:
        return exp_value(x, px, py, xm, ym, e1)
    return exp_value(x, xm, ym, qx, qy, e2)


def derivative(points, k, x):
    # Central difference of segment k's own formula (which extends past its ends).
    h = 1e-6
    return (segment_value(points, k, x + h) - segment_value(points, k, x - h)) / (2 * h)


def value(points, x):
    if x < points[0][0]:
        return points[0][1]
    for k in range(1, len(points)):
        if x < points[k][0]:
            return segment_value(points, k, x)
    return points[-1][1]


for line in sys.stdin:
    case = json.loads(line)
    if "hermite" in case:
        values = [hermite(*case["hermite"], x) for x in case["positions"]]
    else:
        values = [value(case["points"], x) for x in case["positions"]]
    print(" ".join("%.17g" % v for v in values))
