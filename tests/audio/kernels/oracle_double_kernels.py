"""Oracle for the double-precision array kernels: numpy float64 in each kernel's stated order of operations.

Standard input, one case per line:
    kernel wide count src dst p1 p2 m0 m1 ...
  kernel   stem without the MArray_ prefix and _Double suffix (NegI, CopyIncreasing, Limit, ...)
  wide     1 for the fused builds (AVX2, AVX512), 0 for the Default build
  count    elements (pairs for Normalize and Perpendicular)
  src dst  offsets into the memory m, in doubles
  p1 p2    the scalar arguments in call order (unused ones 0)
  m...     the memory before the call
Numbers are the hexadecimal bit patterns of doubles. Standard output has one line per case: the memory after the call.

Overlapping arrays follow the plain loop over i = 0 .. count - 1 on the shared memory. Fused steps are the exact
value rounded once, through fractions.
"""

import struct
import sys
from fractions import Fraction

import numpy as np


def from_hex(text):
    return np.float64(struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0])


def to_hex(x):
    return "%x" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def fma(a, b, c):
    return np.float64(float(Fraction(float(a)) * Fraction(float(b)) + Fraction(float(c))))


def flip_sign(x):
    bits = struct.unpack("<Q", struct.pack("<d", float(x)))[0] ^ (1 << 63)
    return np.float64(struct.unpack("<d", struct.pack("<Q", bits))[0])


def element_wise(mem, src, dst, count, f):
    for i in range(count):
        mem[dst + i] = f(mem[src + i])


def pairs(mem, src, dst, count, f):
    for i in range(count):
        x, y = mem[src + 2 * i], mem[src + 2 * i + 1]
        mem[dst + 2 * i], mem[dst + 2 * i + 1] = f(x, y)


def copy_increasing(mem, dst, count, start, step, wide):
    block, width = (16, 4) if wide else (4, 2)
    i = 0
    value = start
    if count >= block:
        if wide:
            lanes = [fma(np.float64(k), step, start) for k in range(4)]
        else:
            lanes = [start, start + np.float64(1.0) * step]
        advance = np.float64(width) * step
        while count - i >= block:
            for _ in range(block // width):
                for k in range(width):
                    mem[dst + i] = lanes[k]
                    i += 1
                lanes = [lane + advance for lane in lanes]
        value = fma(np.float64(i), step, start) if wide else np.float64(i) * step + start
    while i < count:
        mem[dst + i] = value
        value = value + step
        i += 1


def limit(wide, low, high):
    def default(s):
        t = s if s < high else high
        return t if t > low else low

    def fused(s):
        t = high if high < s else s
        return low if low > t else t

    return fused if wide else default


def normalize(wide):
    floor = np.float64(1e-10)

    def f(x, y):
        q = fma(y, y, x * x) if wide else y * y + x * x
        if not q > floor:
            q = floor
        factor = np.float64(1.0) / np.sqrt(q)
        return x * factor, y * factor

    return f


def run(fields):
    kernel = fields[0]
    wide = fields[1] == "1"
    count, src, dst = int(fields[2]), int(fields[3]), int(fields[4])
    p1, p2 = from_hex(fields[5]), from_hex(fields[6])
    mem = [from_hex(x) for x in fields[7:]]
    if kernel == "NegI":
        element_wise(mem, dst, dst, count, flip_sign)
    elif kernel == "CopyIncreasing":
        copy_increasing(mem, dst, count, p1, p2, wide)
    elif kernel == "Limit":
        element_wise(mem, src, dst, count, limit(wide, p1, p2))
    elif kernel == "AddThenMultiply":
        element_wise(mem, src, dst, count, lambda s: (s + p1) * p2)
    elif kernel == "MultiplyThenAdd":
        element_wise(mem, src, dst, count, (lambda s: fma(s, p1, p2)) if wide else (lambda s: s * p1 + p2))
    elif kernel == "Normalize":
        pairs(mem, src, dst, count, normalize(wide))
    elif kernel == "Perpendicular":
        pairs(mem, src, dst, count, lambda x, y: (-y, x))
    elif kernel == "Sqr3":
        element_wise(mem, src, dst, count, lambda s: (s * s) * s)
    elif kernel == "Sqr4":
        element_wise(mem, src, dst, count, lambda s: (s * s) * (s * s))
    else:
        raise ValueError("unknown kernel " + kernel)
    return " ".join(to_hex(x) for x in mem)


def main():
    for line in sys.stdin:
        fields = line.split()
        if fields:
            sys.stdout.write(run(fields) + "\n")


if __name__ == "__main__":
    with np.errstate(all="ignore"):
        main()
