"""Independent oracle for the mixing, mid/side and panorama kernels.

Single-precision arithmetic comes from numpy float32 scalars (one IEEE rounding per operation); fused multiply-adds
are evaluated exactly with fractions and rounded once to float32 (or to double for the double-precision width).

Input file, one case per line: `name fused count | scalars | array | array ...`, values as C hex floats.
Output, one line per case: the output arrays as hex floats, separated by `|`.
"""

import math
import sys
from fractions import Fraction

import numpy as np

f32 = np.float32


def round32(x):
    """The float32 nearest to the rational x, ties to even (+0 for zero)."""
    guess = f32(float(x))  # float(x) is correctly rounded to double; the float32 may be one off
    best = guess
    for c in (np.nextafter(guess, f32(-np.inf)), np.nextafter(guess, f32(np.inf))):
        dc, db = abs(Fraction(float(c)) - x), abs(Fraction(float(best)) - x)
        if dc < db or (dc == db and int(np.array(c).view(np.uint32)) % 2 == 0):
            best = c
    return best


def fused32(a, b, c):
    """a·b + c rounded once. An exact zero is −0 only when the product and c are both −0 (IEEE 754, to nearest)."""
    a, b, c = float(a), float(b), float(c)
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    if exact == 0:
        product_negative = (math.copysign(1, a) < 0) != (math.copysign(1, b) < 0)
        both_minus_zero = a * b == 0 and product_negative and c == 0 and math.copysign(1, c) < 0
        return f32(-0.0) if both_minus_zero else f32(0.0)
    return round32(exact)


class Single:
    def __init__(self, fused):
        self.fused = fused

    def fma(self, a, b, c):
        """a·b + c: one rounding when fused, else product and sum rounded."""
        if self.fused:
            return fused32(a, b, c)
        return f32(f32(a) * f32(b)) + f32(c)

    def fnma(self, a, b, c):
        """c − a·b."""
        if self.fused:
            return fused32(-float(a), b, c)
        return f32(c) - f32(f32(a) * f32(b))


def fma_double(a, b, c, fused):
    if fused:
        return float(Fraction(a) * Fraction(b) + Fraction(c))
    return a * b + c


def fold_pan(s, g, p):
    g, p = f32(g), f32(p)
    one = f32(1.0)
    if p >= 0:
        ll = s.fnma(p, g, g) if s.fused else (one - p) * g
        return ll, f32(0.0), p * g, g
    rr = s.fma(p, g, g) if s.fused else (one + p) * g
    return g, (-g) * p, f32(0.0), rr


def mix(s, m, l, r, old=None):
    ll, rl, lr, rr = m
    if old is None:
        return s.fma(rl, r, ll * l), s.fma(rr, r, lr * l)
    return s.fma(rl, r, s.fma(ll, l, old[0])), s.fma(rr, r, s.fma(lr, l, old[1]))


def run(name, s, n, sc, arr):
    a = [[f32(v) for v in x] for x in arr]
    rng = range(n)
    if name == "combine":
        ga, gb = f32(sc[0]), f32(sc[1])
        return [[s.fma(gb, a[1][i], ga * a[0][i]) for i in rng]]
    if name == "combineI":
        gd, gs = f32(sc[0]), f32(sc[1])
        return [[s.fma(gs, a[1][i], gd * a[0][i]) for i in rng]]
    if name == "byArrays":
        return [[s.fma(a[3][i], a[1][i], a[2][i] * a[0][i]) for i in rng]]
    if name == "byArraysI":
        return [[s.fma(a[3][i], a[1][i], a[2][i] * a[0][i]) for i in rng]]
    if name == "increasing":
        # dyadic ramps: every value is exact, however a build splits the sum
        ra = [round32(Fraction(sc[0]) + i * Fraction(sc[1])) for i in rng]
        rb = [round32(Fraction(sc[2]) + i * Fraction(sc[3])) for i in rng]
        return [[s.fma(rb[i], a[1][i], ra[i] * a[0][i]) for i in rng]]
    if name == "combine2":
        d, c = f32(sc[0]), f32(sc[1])
        return [[s.fma(c, a[1][i], d * a[0][i]) for i in rng], [s.fma(d, a[1][i], c * a[0][i]) for i in rng]]
    if name == "drywet":
        return [[s.fma(a[1][i] - a[0][i], a[2][i], a[0][i]) for i in rng]]
    if name == "conj":
        out = []
        for k in rng:
            ar, ai, br, bi = a[0][2 * k], a[0][2 * k + 1], a[1][2 * k], a[1][2 * k + 1]
            out += [s.fma(bi, ai, br * ar), s.fma(br, ai, -(bi * ar))]
        return [out]
    if name == "sqr4":
        return [[(x * x) * (x * x) for x in a[0][:n]]]
    if name == "sumsq":
        gain = None if math.isnan(sc[0]) else f32(sc[0])
        out = []
        for i in rng:
            if len(a) == 2:
                v = s.fma(a[1][i], a[1][i], a[0][i] * a[0][i])
            else:
                v = a[0][i] * a[0][i]
                for ch in a[1:]:
                    v = f32(ch[i] * ch[i]) + v  # the platform multiply-add rounds twice in every build
            out.append(v if gain is None else v * gain)
        return [out]
    if name == "add":
        return [[a[0][i] + a[1][i] for i in rng]]
    if name == "lrtoms":
        h = f32(0.5)
        return [[(a[1][i] + a[0][i]) * h for i in rng], [(a[0][i] - a[1][i]) * h for i in rng]]
    if name == "mstolr":
        return [[a[1][i] + a[0][i] for i in rng], [a[0][i] - a[1][i] for i in rng]]
    if name in ("pan", "panramp", "lawramp"):
        # arrays: srcLeft, srcRight, sampleGains, oldLeft, oldRight; scalars: gain, gainStep, pan, panStep, law,
        # lawStep, accumulate (steps dyadic)
        g0, gs, p0, ps, law0, lstep, acc = sc
        left, right = [], []
        for i in rng:
            g = round32(Fraction(g0) + i * Fraction(gs))
            p = round32(Fraction(p0) + i * Fraction(ps))
            m = fold_pan(s, g, p)
            l, r = a[2][i] * a[0][i], a[2][i] * a[1][i]
            old = (a[3][i], a[4][i]) if acc else None
            if name == "lawramp":
                law = round32(Fraction(law0) + i * Fraction(lstep))
                factor = s.fma(law - f32(1.0), abs(p), f32(1.0))
                sl, sr = mix(s, m, l, r)
                if acc:
                    x, y = s.fma(factor, sl, old[0]), s.fma(factor, sr, old[1])
                else:
                    x, y = factor * sl, factor * sr
            else:
                x, y = mix(s, m, l, r, old)
            left.append(x)
            right.append(y)
        return [left, right]
    if name == "stereo":
        w = f32(sc[0])
        k = f32(0.5)
        if s.fused:
            ca, cb = s.fnma(k, w, k), s.fma(k, w, k)
        else:
            ca, cb = (f32(1.0) - w) * k, (f32(1.0) + w) * k
        m = (cb, ca, ca, cb)
        out = [mix(s, m, a[0][i], a[1][i]) for i in rng]
        return [[o[0] for o in out], [o[1] for o in out]]
    if name == "interp":
        w0, step, normalize = sc
        left, right = [], []
        for i in rng:
            w = w0 + i * step  # dyadic: exact
            if normalize:
                k = float(f32(0.5 / math.sqrt(fma_double(w * w, 0.5, 0.5, s.fused))))
                ca = f32(fma_double(-k, w, k, True) if s.fused else (1.0 - w) * k)
                cb = f32(fma_double(k, w, k, True) if s.fused else (1.0 + w) * k)
            else:
                ca = f32(fma_double(-0.5, w, 0.5, True) if s.fused else 0.5 - 0.5 * w)
                cb = f32(fma_double(0.5, w, 0.5, s.fused))
            x, y = mix(s, (cb, ca, ca, cb), a[0][i], a[1][i])
            left.append(x)
            right.append(y)
        return [left, right]
    raise ValueError("unknown kernel " + name)


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            sections = [part.split() for part in line.split("|")]
            name, fused, n = sections[0][0], sections[0][1] == "1", int(sections[0][2])
            scalars = [float.fromhex(v) for v in sections[1]]
            arrays = [[float.fromhex(v) for v in part] for part in sections[2:]]
            outputs = run(name, Single(fused), n, scalars, arrays)
            print(" | ".join(" ".join(float(v).hex() for v in out) for out in outputs))


if __name__ == "__main__":
    main()
