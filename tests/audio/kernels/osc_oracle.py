"""Outside reference for the oscillator period-table readers.

usage:
  osc_oracle.py phases < JOBS        each line "start increment count" (C99 hexadecimal floats, an integer); prints
                                     per line the bit patterns of the readers' returned position, the generator's
                                     returned position and then of the count generated positions
  osc_oracle.py linear TABLE POSITIONS
  osc_oracle.py cubic TABLE POSITIONS   TABLE: 8195 raw float32 (guard, 8192 samples, two guards); POSITIONS raw
                                     float32; prints raw float64 reads
The phase arithmetic uses Python integers: a phase is an integer modulo 2^32.
"""
import struct
import sys

import numpy as np

SIZE = 8192
TO_POSITION = float.fromhex("0x1.00000001p-32")


def phase_of(r):
    # The fraction r - trunc(r) is exact in double; the product by 2^32 - 1 rounds once in double, as the kernels do.
    fraction = r - float(int(r))
    return int(fraction * 4294967295.0) % 2**32


def float_bits(x):
    return struct.unpack("<I", struct.pack("<f", np.float32(x)))[0]


def double_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


def phases():
    out = []
    for line in sys.stdin:
        if not line.strip():
            continue
        start, increment, count = line.split()
        phase, step = phase_of(float.fromhex(start)), phase_of(float.fromhex(increment))
        generated = []
        for _ in range(max(int(count), 0)):
            generated.append("%x" % float_bits(phase * TO_POSITION))
            phase = (phase + step) % 2**32
        reader_return = phase * TO_POSITION
        generator_return = float(np.float32(phase)) * 2.0**-32
        out.append(" ".join(["%x" % double_bits(reader_return), "%x" % double_bits(generator_return)] + generated))
    print("\n".join(out))


def load(path):
    return np.fromfile(path, dtype="<f4")


def linear(table, positions):
    samples = table[1 : SIZE + 1].astype(np.float64)
    xp = np.arange(SIZE + 1, dtype=np.float64)
    fp = np.append(samples, samples[0])  # one period continued
    x = np.mod(positions.astype(np.float64) * SIZE, SIZE)
    return np.interp(x, xp, fp)


def cubic(table, positions):
    y = table[1 : SIZE + 1].astype(np.longdouble)
    x = positions.astype(np.longdouble) * SIZE
    n = np.floor(x)
    f = x - n
    n = n.astype(np.int64) % SIZE
    ym1, y0, y1, y2 = y[(n - 1) % SIZE], y[n], y[(n + 1) % SIZE], y[(n + 2) % SIZE]
    # The uniform Catmull-Rom spline in its textbook coefficients.
    c3 = np.longdouble(0.5) * (3 * (y0 - y1) - ym1 + y2)
    c2 = 2 * y1 + ym1 - np.longdouble(0.5) * (5 * y0 + y2)
    c1 = np.longdouble(0.5) * (y1 - ym1)
    return (((c3 * f + c2) * f + c1) * f + y0).astype(np.float64)


def main():
    mode = sys.argv[1]
    if mode == "phases":
        phases()
        return
    result = (linear if mode == "linear" else cubic)(load(sys.argv[2]), load(sys.argv[3]))
    sys.stdout.buffer.write(result.astype("<f8").tobytes())


if __name__ == "__main__":
    main()
