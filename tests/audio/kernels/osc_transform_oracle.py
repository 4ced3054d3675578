"""Outside reference for the oscillator transformations that shape, quantise, reverse and modulate a period.

usage (all arrays raw little-endian, float32 in and float64 out unless said otherwise):
  osc_transform_oracle.py power VALUES AMOUNTS       sign(v)*|v|**(20**(2m - 1)) in mpmath at 50 digits
  osc_transform_oracle.py quantize POSITIONS AMOUNTS floor(p*N)/N with N = 100m^2 + 2, in mpmath
  osc_transform_oracle.py exact KIND TABLE POSITIONS AMOUNTS
                                                     KIND reverse, maximize or zeroUnder; exact rational arithmetic
                                                     (fractions) of each rule on the table (8195 float32 with its
                                                     guards), the result rounded once to float32, as raw float32
  osc_transform_oracle.py sine POSITIONS             -sin(2*pi*p)**2 in numpy float64
  osc_transform_oracle.py multiply A B               numpy's float32 element-wise product, as raw float32
"""
import sys
from fractions import Fraction

import mpmath
import numpy as np

SIZE = 8192
mpmath.mp.dps = 50


def load(path):
    return np.fromfile(path, dtype="<f4")


def emit64(values):
    sys.stdout.buffer.write(np.asarray(values, dtype="<f8").tobytes())


def emit32(values):
    sys.stdout.buffer.write(np.asarray(values, dtype="<f4").tobytes())


def power(values, amounts):
    out = []
    for v, m in zip(values.astype(np.float64), amounts.astype(np.float64)):
        e = mpmath.power(20, 2 * mpmath.mpf(m) - 1)
        r = mpmath.power(abs(mpmath.mpf(v)), e)
        out.append(float(-r if v < 0 else r))
    return out


def quantize(positions, amounts):
    out = []
    for p, m in zip(positions.astype(np.float64), amounts.astype(np.float64)):
        n = 100 * mpmath.mpf(m) ** 2 + 2
        out.append(float(mpmath.floor(mpmath.mpf(p) * n) / n))
    return out


def to_float32(q):
    """The float32 nearest to the rational q, ties to even, in one rounding (no double rounding through float64)."""
    if q == 0:
        return 0.0
    sign, q = (-1.0, -q) if q < 0 else (1.0, q)
    e = q.numerator.bit_length() - q.denominator.bit_length() - 24
    while q / Fraction(2) ** e >= 2**24:
        e += 1
    while q / Fraction(2) ** e < 2**23:
        e -= 1
    e = max(e, -149)  # subnormals share the smallest step
    scaled = q / Fraction(2) ** e
    n = round(scaled)  # Fraction rounds half to even
    return sign * float(n) * 2.0**e


def table_at(table, w):
    """The table sample at an exact position w that names a sample: index w*8192 modulo one period."""
    x = w * SIZE
    assert x.denominator == 1, "positions must name samples"
    return Fraction(float(table[1 + int(x) % SIZE]))


def exact(kind, table, positions, amounts):
    out = []
    for p, m in zip(positions.tolist(), amounts.tolist()):
        p, m = Fraction(p), Fraction(m)
        if kind == "reverse":
            w = p if p < m else max(1 - p, Fraction(0))
            out.append(to_float32(table_at(table, w)))
        else:
            v = table_at(table, p)
            if kind == "maximize":
                out.append(to_float32(max(2 * m - 1, v)))
            else:
                out.append(to_float32(v) if abs(v) >= m else 0.0)
    return out


def main():
    mode = sys.argv[1]
    if mode == "power":
        emit64(power(load(sys.argv[2]), load(sys.argv[3])))
    elif mode == "quantize":
        emit64(quantize(load(sys.argv[2]), load(sys.argv[3])))
    elif mode == "exact":
        emit32(exact(sys.argv[2], load(sys.argv[3]), load(sys.argv[4]), load(sys.argv[5])))
    elif mode == "sine":
        p = load(sys.argv[2]).astype(np.float64)
        emit64(-np.sin(2 * np.pi * p) ** 2)
    elif mode == "multiply":
        emit32(load(sys.argv[2]) * load(sys.argv[3]))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
