"""Scroll-bar arithmetic modelled in Python floats: the locator's pixels and the wheel's steps.

Input lines on stdin:
  locator MIN MAX POS PAGE LENGTH ARROW MINIMAL   -> "START END"
  wheel MIN MAX POS PAGE DELTA HORIZONTAL         -> "POSITION"
Python's round() rounds half to even, as the bar must.
"""
import math
import sys

I32 = (-2**31, 2**31 - 1)


def clamp_position(p, lo, hi, page):
    last = hi - page + 1
    if p >= lo and p > last:
        p = last
    if p < lo:
        p = lo
    return max(I32[0], min(I32[1], p))


def locator(lo, hi, pos, page, length, arrow, minimal):
    if hi >= lo:
        p = clamp_position(pos, lo, hi, page)
        unit = 1.0 / (float(hi - lo) + 1.0)
        s = min(max(float(p - lo) * unit, 0.0), 1.0)
        e = min(max(float(p + page - lo) * unit, 0.0), 1.0)
    else:
        s, e = 0.0, 1.0
    track = float(length) - 2.0 * arrow - 1.0
    s *= track
    e *= track
    if e - s + 1.0 < minimal:
        grow = (minimal - (e - s + 1.0)) / 2.0
        s1 = s - grow
        e1 = e + grow
        if s1 < 0:
            e1 += -s1
        s2 = max(s1, 0.0)
        if e1 > track:
            s2 -= e1 - track
        e = min(e1, track)
        s = max(s2, 0.0)
    return arrow + round(s), arrow + round(e)


def wheel(lo, hi, pos, page, delta, horizontal):
    step = max(page // 16 if page >= 0 else -((-page) // 16), 1)
    steps = delta / 120.0 if abs(delta) > 119 else float((delta > 0) - (delta < 0))
    amount = round(steps * step)
    p = clamp_position(pos, lo, hi, page)
    return clamp_position(p + amount if horizontal else p - amount, lo, hi, page)


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    if f[0] == "locator":
        print(*locator(*map(int, f[1:])))
    elif f[0] == "wheel":
        print(wheel(*map(int, f[1:])))
    else:
        raise SystemExit("unknown request " + f[0])
