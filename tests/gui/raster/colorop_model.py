#!/usr/bin/env python3
"""A model of the 26 colour operations, written from their rule table, for the colour operation tests.

Reads lines "shape OP dR dG dB dA sR sG sB sA COVERAGE" (the operation colour S with the operation alpha sA drawn
at a coverage) or "source OP dR dG dB dA sR sG sB sA ALPHA" (a source pixel S under the operation alpha) on its
standard input and answers each with the resulting pixel "R G B A". Standard library only.
"""

import sys


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def get_hsv(c):
    r, g, b = c[0], c[1], c[2]
    mx, mn = max(r, g, b), min(r, g, b)
    if mx == mn:
        return 0, 0, mx
    d = mx - mn
    s = (d * 255) // mx
    if r == mx:
        h = tdiv((g - b) * 255, 6 * d)
    elif g == mx:
        h = tdiv((b - r) * 255, 6 * d) + 85
    else:
        h = tdiv((r - g) * 255, 6 * d) + 170
    return h & 0xFF, s, mx


def set_hsv(c, h, s, v):
    c = list(c)
    if s == 0:
        c[0] = c[1] = c[2] = v
        return c
    t = 6 * h
    sector = t >> 8
    f = t & 255
    p = ((255 - s) * (v + 1)) >> 8
    if sector % 2 == 0:
        q = ((255 - (((255 - f) * (s + 1)) >> 8)) * (v + 1)) >> 8
        rgb = {0: (v, q, p), 2: (p, v, q), 4: (q, p, v)}[sector]
    else:
        q = ((255 - ((f * (s + 1)) >> 8)) * (v + 1)) >> 8
        rgb = {1: (q, v, p), 3: (p, q, v), 5: (v, p, q)}[sector]
    c[0], c[1], c[2] = rgb
    return c


def blend(d, t, w):
    if w == 0:
        return d
    if w == 255:
        return t
    return (d * (255 - w) + t * w) >> 8


def mod(d, s):
    return ((d + 1) * s) >> 8


def scr(d, s):
    return 255 - (((256 - d) * (255 - s)) >> 8)


def per_channel(P, S, w, target):
    return [blend(P[i], target(P[i], S[i]), w) for i in range(3)] + [P[3]]


def apply(op, P, S, w):
    dA = P[3]
    if op == 1:
        return per_channel(P, S, w, lambda d, s: s)
    if op == 2:
        return per_channel(P, S, w, lambda d, s: 2 * (((d + 1) * s) >> 8) if d < 128
                           else 255 - (((512 - 2 * d) * (255 - s)) >> 8))
    if op == 3:
        return per_channel(P, S, w, mod)
    if op == 4:
        return per_channel(P, S, w, scr)
    if op == 5:
        return per_channel(P, S, w, lambda d, s: scr(d, s) if d == 255 else mod(d, s) if d == 0
                           else (mod(d, s) * (255 - d) + scr(d, s) * d) >> 8)
    if op == 6:
        return per_channel(P, S, w, lambda d, s: scr(d, s) if d == 0 else mod(d, s) if d == 255
                           else (mod(d, s) * d + scr(d, s) * (255 - d)) >> 8)
    if op in (7, 8, 9, 10, 11):
        ph, ps, pv = get_hsv(P)
        sh, ss, sv = get_hsv(S)
        vmax = max(P[0], P[1], P[2])
        if op == 7:
            T = set_hsv(S, sh, ps, pv)
        elif op == 8:
            T = set_hsv(S, sh, ss, vmax)
        elif op == 9:
            T = set_hsv(S, sh, ((ss + 1) * ps) >> 8, vmax)
        elif op == 10:
            T = set_hsv(S, ph, ss, pv)
        else:
            T = set_hsv(S, ph, ps, sv)
        return [blend(P[i], T[i], w) for i in range(3)] + [dA]
    if op == 12:
        return [S[0], S[1], S[2], w]
    if op == 13:
        if dA == 0:
            return [S[0], S[1], S[2], w]
        return [blend(P[i], S[i], w) for i in range(3)] + [min(dA + w, 255)]
    if op == 14:
        return per_channel(P, S, w, lambda d, s: 255 - d)
    if op == 15:
        return [min(P[i] + (((S[i] + 1) * w) >> 8), 255) for i in range(3)] + [dA]
    if op == 16:
        return [max(P[i] - (((S[i] + 1) * w) >> 8), 0) for i in range(3)] + [dA]
    if op == 17:
        if dA == 0:
            return [S[0], S[1], S[2], w]
        return per_channel(P, S, w, lambda d, s: (s + d) >> 1)
    if op == 18:
        return per_channel(P, S, w, min)
    if op == 19:
        return per_channel(P, S, w, max)
    if op in (20, 21):
        V = max(P[0], max(P[1], P[2]))
        smax = max(S[0], S[1], S[2])
        if op == 20:
            V2 = min(V + (((smax + 1) * w) >> 8), 255)
        else:
            V2 = max(V - (((256 - smax) * w) >> 8), 0)
        if V == 0:
            return [V2, V2, V2, dA]
        return [tdiv(P[i] * V2, V) for i in range(3)] + [dA]
    if op == 22:
        return per_channel(P, S, w, lambda d, s: max(s - d, 0))
    if op == 23:
        return per_channel(P, S, w, lambda d, s: max(-127, min(128, tdiv((4335 - 16 * s) * (d - 127), 255))) + 127)
    if op == 24:
        return per_channel(P, S, w, lambda d, s: tdiv((d - 127) * s, 255) + 127)
    if op == 25:
        out = []
        for i in range(3):
            e = ((S[i] + 1) * w) >> 8
            out.append(255 if e == 255 else min((P[i] * 255) // (255 - e), 255))
        return out + [dA]
    if op == 26:
        out = []
        for i in range(3):
            b = ((256 - S[i]) * w) >> 8
            out.append(0 if b == 255 else max(0, min(255, tdiv((P[i] - b) * 255, 255 - b))))
        return out + [dA]
    raise ValueError("no operation %d" % op)


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        form, op = f[0], int(f[1])
        P = [int(x) for x in f[2:6]]
        S = [int(x) for x in f[6:10]]
        k = int(f[10])
        if form not in ("shape", "source"):
            raise ValueError("no form " + form)
        # shape: ((A + 1) x coverage) >> 8 with A the colour's alpha; source: ((source alpha + 1) x A) >> 8
        w = ((S[3] + 1) * k) >> 8
        out.append(" ".join(str(v) for v in apply(op, P, S, w)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
