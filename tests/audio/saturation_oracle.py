#!/usr/bin/python3
"""Outside oracle for the saturation tests, in mpmath at 40 digits.

  values                 named reference values of the curves, one "name value" per line
  mean FILE              lines "curve x0 x1": the mean of the curve's slope function g over the step from
                         u0 = x0*c to u1 = x1*c (g continued with its full-scale slope beyond |x| = 1), or g at
                         the midpoint when u0 == u1; prints one value per line
  shaped FILE            lines "curve threshold normalize fold a": the exact output magnitude of the plain
                         (not anti-aliased) saturation at input magnitude a, from the curve's definition; prints
                         one value per line
  sweep sin|cos|tanh|atan|exp|log FILE
                         FILE holds float32 pairs (argument, result); prints the largest error in units of the
                         last place of the exact result, the largest absolute error, and how many pairs were left
                         out because the result is not finite (a lane logarithm's -inf of a subnormal)
  sweep64 exp|log FILE   the same for float64 pairs
"""
import math
import struct
import sys

import mpmath as mp

mp.mp.dps = 40
pi = mp.pi

# Curves in u, their argument scale c and the slope beyond full scale, as the curves are defined (not as the
# code under test writes its antiderivatives).
CURVES = {
    "soft1": (pi / 2, lambda u: mp.sin(u)),
    "soft2": ((mp.sqrt(mp.mpf("1.89")) - mp.mpf("0.3")) / mp.mpf("0.9"),
              lambda u: u - mp.mpf("0.15") * u * abs(u) - mp.mpf("0.15") * u ** 3),
    "soft3": (mp.mpf(1), lambda u: 2 * u - u * abs(u)),
    "soft4": (mp.mpf(1), lambda u: u / (1 + u * u)),
    "clip1": (pi, lambda u: mp.tanh(u)),
    "clip2": (mp.mpf(3), lambda u: u / 9 + 8 * u / (3 * u * u + 9)),
    "clip3": (2 * pi, lambda u: mp.atan(u)),
}


def slope(name, u):
    c, g = CURVES[name]
    if abs(u) <= c:
        return g(u)
    return mp.sign(u) * g(c)


def bare(name, v):
    """The bare curve of the plain kernels in v = 0 .. 1: slope 1 at 0 and flat at 1, except Clip3 (steep
    arctangent) and Clip1 (tanh), which are cut at 1. Soft3 halves its natural curve 2v - v^2."""
    c, g = CURVES[name]
    if name == "soft3":
        return g(v) / 2
    return g(v * c) / c


def fold(v):
    n = mp.floor(v)
    r = v - n
    return 1 - r if int(n) % 2 else r


def shaped(path):
    for line in open(path):
        name, t, normalize, folding, a = line.split()
        t, a = mp.mpf(t), mp.mpf(a)
        normalize, folding = int(normalize), int(folding)
        w = 1 - t

        def f(v):  # the curve stretched over the excess 0 .. 1 - t
            return w * bare(name, v / w)

        end = f(w)
        gain = 1 / (t + end) if normalize else mp.mpf(1)
        ceiling = mp.mpf(1) if normalize else end
        if a < t:
            m = gain * a
        elif a >= 1 and not folding:
            m = ceiling
        elif a <= 1:
            m = gain * (t + f(a - t))
        else:
            m = gain * (t + f(w * fold((a - t) / w)))
        print(mp.nstr(m, 25))


def values():
    out = {}
    out["sin_pi_4"] = mp.sin(pi / 4)
    out["soft1_top"] = 2 / pi
    out["soft1_raw_half"] = 2 / pi * mp.sin(pi / 4)
    # Soft1 with threshold 0.5, normalised: gain 1/(0.5 + 0.5*2/pi)
    g = 1 / (mp.mpf("0.5") + mp.mpf("0.5") * 2 / pi)
    out["soft1_t05_gain"] = g
    out["soft1_t05_at_025"] = g * mp.mpf("0.25")
    out["soft1_t05_at_075"] = g * (mp.mpf("0.5") + mp.mpf("0.5") * 2 / pi * mp.sin(pi / 4))
    c2 = CURVES["soft2"][0]
    out["soft2_top"] = CURVES["soft2"][1](c2) / c2
    out["soft3_top"] = mp.mpf("0.5")
    out["soft4_top"] = mp.mpf("0.5")
    out["clip1_top"] = mp.tanh(pi) / pi
    out["clip1_gain"] = pi / mp.tanh(pi)
    out["clip1_half"] = mp.tanh(pi / 2) / pi
    out["clip2_top"] = mp.mpf(1) / 3
    out["clip3_top"] = mp.atan(2 * pi) / (2 * pi)
    for k, v in out.items():
        print(k, mp.nstr(v, 25))


def mean(path):
    for line in open(path):
        name, x0, x1 = line.split()
        c = CURVES[name][0]
        u0, u1 = mp.mpf(x0) * c, mp.mpf(x1) * c
        if u0 == u1:
            v = slope(name, u0)
        else:
            points = sorted({u0, u1} | {p for p in (-c, c) if min(u0, u1) < p < max(u0, u1)})
            v = mp.quad(lambda u: slope(name, u), points) / (points[-1] - points[0])
        print(mp.nstr(v, 25))


def sweep(kind, path, double=False):
    f = {"sin": mp.sin, "cos": mp.cos, "tanh": mp.tanh, "atan": mp.atan, "exp": mp.exp, "log": mp.log}[kind]
    data = open(path, "rb").read()
    worst_ulp = mp.mpf(0)
    worst_abs = mp.mpf(0)
    left_out = 0
    size, form, mantissa, lowest = (16, "<dd", 52, -1022) if double else (8, "<ff", 23, -126)
    for i in range(0, len(data), size):
        z, y = struct.unpack(form, data[i:i + size])
        if math.isinf(y) or math.isnan(y):
            left_out += 1
            continue
        exact = f(mp.mpf(z))
        err = abs(mp.mpf(y) - exact)
        if exact != 0:
            e = mp.floor(mp.log(abs(exact), 2))
            ulp = mp.mpf(2) ** (max(e, lowest) - mantissa)
            worst_ulp = max(worst_ulp, err / ulp)
        worst_abs = max(worst_abs, err)
    print(mp.nstr(worst_ulp, 10), mp.nstr(worst_abs, 10), left_out)


if __name__ == "__main__":
    if sys.argv[1] == "values":
        values()
    elif sys.argv[1] == "mean":
        mean(sys.argv[2])
    elif sys.argv[1] == "shaped":
        shaped(sys.argv[2])
    elif sys.argv[1] == "sweep":
        sweep(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "sweep64":
        sweep(sys.argv[2], sys.argv[3], double=True)
    else:
        sys.exit("unknown mode")
