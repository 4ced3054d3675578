#!/usr/bin/env python3
"""Outside oracle for the float arithmetic and ramp kernels.

Writes cases (inputs and the expected outputs of the Default and the 8-wide builds) to standard output. The Default
formulas are evaluated with numpy float32 arithmetic, one rounding per operation; fused multiply-adds with exact
rational arithmetic (fractions) rounded once to float32 or double; ramps as Python doubles following each build's
lane scheme.

Line format, all numbers as hexadecimal bit patterns (float32: 8 digits, double: 16):
    case <name> <count>
    f <f0> <f1> <f2> <f3>          float arguments in parameter order
    d <d0> <d1>                    double arguments (ramp start and step)
    in <array> <values...>         dstA, dstB, srcA, srcB as the call finds them
    out <build> <array> <values>   build: Default or Wide (AVX2 and AVX512); array: dstA or dstB
    result <build> <0|1>           the silence test's answer
    end
"""

import struct
import sys
from fractions import Fraction

import numpy as np

f32 = np.float32


def bits32(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", float(x)))[0]


def bits64(x):
    return "%016x" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def round_f32(q):
    """The float32 nearest to the rational q, ties to even."""
    guess = f32(float(q))  # within one float32 step of the answer (double rounding at most)
    candidates = [np.nextafter(guess, f32(-np.inf)), guess, np.nextafter(guess, f32(np.inf))]

    def key(c):
        mantissa_odd = struct.unpack("<I", struct.pack("<f", float(c)))[0] & 1
        return (abs(Fraction(float(c)) - q), mantissa_odd)

    return min(candidates, key=key)


def fmaf(a, b, c):
    return round_f32(Fraction(float(a)) * Fraction(float(b)) + Fraction(float(c)))


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))  # int / int division: correctly rounded


def ramp(count, start, step, wide):
    """r_i as the build forms it (no arrays overlap here, so the vector part runs from its threshold on)."""
    r = [0.0] * count
    lanes, step_elements = (8, 32) if wide else (4, 8)
    n = count // step_elements * step_elements
    if n:
        lane = [fma(k, step, start) if wide else start + k * step for k in range(lanes)]
        for i in range(0, n, lanes):
            for k in range(lanes):
                r[i + k] = lane[k]
                lane[k] += lanes * step
    running = start if n == 0 else (fma(n, step, start) if wide else start + n * step)
    for i in range(n, count):
        r[i] = running
        running += step
    return r


def expected(name, count, f, d, dstA, dstB, srcA, srcB, wide):
    """Outputs (dstA, dstB) of one build."""
    A, B = dstA.copy(), dstB.copy()
    x, y = srcA, srcB
    r = np.array([f32(v) for v in ramp(count, d[0], d[1], wide)], dtype=np.float32)

    def fused(a, b, c):
        if not wide:
            return a * b + c
        return np.array([fmaf(a[i] if np.ndim(a) else a, b[i] if np.ndim(b) else b, c[i] if np.ndim(c) else c)
                         for i in range(count)], dtype=np.float32)

    def clamp(v, low, high):
        return np.maximum(np.minimum(v, high), low)

    if name == "NegI":
        A = -A
    elif name == "CopyIncreasing":
        A = r
    elif name == "Mod1":
        A = x - np.floor(x)
    elif name == "SubtractFrom":
        A = f[0] - x
    elif name == "Limit":
        A = clamp(x, f[0], f[1])
    elif name == "LimitNaNToZero":
        A = np.where(np.isnan(x), np.float32(0), clamp(x, f[0], f[1]))
    elif name == "Multiply":
        A = x * f[0]
    elif name == "MultiplyIncreasing":
        A = r * x
    elif name == "MultiplyAdd":
        A = fused(x, f[0], A)
    elif name == "MultiplyAddIncreasing":
        A = fused(r, x, A)
    elif name == "AddThenMultiply":
        A = (x + f[0]) * f[1]
    elif name == "AddThenMultiplyAndLimit":
        A = clamp((x + f[0]) * f[1], f[2], f[3])
    elif name == "MultiplyThenAdd":
        A = fused(x, f[0], np.full(count, f[1], dtype=np.float32))
    elif name == "Multiply2Dst":
        A = x * f[0]
        B = A.copy()
    elif name == "Multiply2DstAdd":
        A, B = A + x * f[0], B + x * f[0]
    elif name == "MultiplyArrays2Dst":
        A = x * y
        B = A.copy()
    elif name == "MultiplyArrays2DstAdd":
        A, B = A + x * y, B + x * y
    elif name == "MultiplyArraysMul":
        A = (x * f[0]) * y
    elif name == "MultiplyArraysMulAdd":
        A = fused(x * f[0], y, A)
    else:
        raise ValueError(name)
    return A.astype(np.float32), B.astype(np.float32)


NAMES = ["NegI", "CopyIncreasing", "Mod1", "SubtractFrom", "Limit", "LimitNaNToZero", "Multiply", "MultiplyIncreasing",
         "MultiplyAdd", "MultiplyAddIncreasing", "AddThenMultiply", "AddThenMultiplyAndLimit", "MultiplyThenAdd", "Multiply2Dst",
         "Multiply2DstAdd", "MultiplyArrays2Dst", "MultiplyArrays2DstAdd", "MultiplyArraysMul",
         "MultiplyArraysMulAdd"]


def main():
    rng = np.random.default_rng(20240611)
    out = []

    def values(count, scale=4.0):
        # Full mantissas, no zeros: where fused and separate roundings differ, and no question of signed zeros.
        v = rng.uniform(0.01, 1.0, count) * rng.choice([-1.0, 1.0], count) * scale
        return v.astype(np.float32)

    def emit_arrays(tag, arrays):
        for label, a in arrays:
            out.append(f"{tag} {label} " + " ".join(bits32(v) for v in a))

    for name in NAMES:
        for count, ramp_kind in ((5, 0), (13, 1), (40, 2), (100, 0), (257, 1)):
            f = [f32(v) for v in values(4, 2.0)]
            if name in ("Limit", "LimitNaNToZero", "AddThenMultiplyAndLimit") and count == 13:
                f[-2], f[-1] = f32(1.0), f32(-1.0)  # low above high: everything becomes low
            elif name in ("Limit", "LimitNaNToZero", "AddThenMultiplyAndLimit"):
                f[-2], f[-1] = min(f[-2], f[-1]), max(f[-2], f[-1])
            if ramp_kind == 0:
                d = [float(rng.uniform(-2, 2)), float(rng.uniform(-1, 1)) / 64]
            elif ramp_kind == 1:
                d = [1.0, -1.0 / count]
            else:
                d = [1.0 + 2.0 ** -24, 2.0 ** -23 / 3]  # float midpoints: the lane scheme decides the roundings
            dstA, dstB, srcA, srcB = values(count), values(count), values(count), values(count)
            out.append(f"case {name} {count}")
            out.append("f " + " ".join(bits32(v) for v in f))
            out.append("d " + " ".join(bits64(v) for v in d))
            emit_arrays("in", (("dstA", dstA), ("dstB", dstB), ("srcA", srcA), ("srcB", srcB)))
            for build, wide in (("Default", False), ("Wide", True)):
                A, B = expected(name, count, f, d, dstA, dstB, srcA, srcB, wide)
                emit_arrays("out " + build, (("dstA", A), ("dstB", B)))
            out.append("end")

    # The silence test: numpy's magnitudes against the threshold, the hit placed anywhere or nowhere.
    for count in (0, 1, 7, 8, 33, 100):
        src = (rng.uniform(-1, 1, max(count, 1)) * 1e-9).astype(np.float32)
        if count and rng.integers(0, 2):
            src[rng.integers(0, count)] = f32(rng.choice([-1.0, 1.0]) * 1e-8)
        threshold = f32(1e-8)
        hit = bool(np.any(np.abs(src[:count]) >= threshold))
        out.append(f"case IsAboveThresholdAbs {count}")
        out.append("f " + " ".join(bits32(v) for v in (threshold, 0, 0, 0)))
        out.append("d " + " ".join(bits64(0.0) for _ in range(2)))
        emit_arrays("in", (("srcA", src[:count]),))
        for build in ("Default", "Wide"):
            out.append(f"result {build} {int(hit)}")
        out.append("end")

    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
