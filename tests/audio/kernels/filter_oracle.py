"""Outside reference for the filter kernels and designs: scipy.signal and numpy.

Input, one request per line, numbers as hexadecimal bit patterns of doubles:
    lfilter  b0 a1 b1 a2 b2  y1 x1 y2 x2  x...
        one section (A1, A2 the negated normalised feedback weights) from the given state over x;
        answers the outputs, then the final y1 x1 y2 x2
    sosfilt  n  (b0 a1 b1 a2 b2 y1 x1 y2 x2) * n  x...
        a chain of n sections, each from its state (scipy.signal.sosfilt); answers the outputs
    polymul  first(b0 a1 b1 a2 b2)  second(b0 a1 b1 a2 b2)
        the fourth-order product: answers b0 … b4, then A1 … A4 (negated denominator)
    freqz    b0 a1 b1 a2 b2  w...
        magnitude responses |H(e^jw)| at the given angular frequencies (radians per sample)
    butter   kind f
        second-order Butterworth ("low" or "high") at f (fraction of Nyquist): b0 a1 b1 a2 b2
The output has one line per request.
"""

import struct
import sys

import numpy as np
from scipy import signal


def from_hex(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def to_hex(x):
    return "%x" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def section(values):
    b0, a1, b1, a2, b2 = values
    return [b0, b1, b2], [1.0, -a1, -a2]


def initial(b, a, state):
    y1, x1, y2, x2 = state
    return signal.lfiltic(b, a, y=[y1, y2], x=[x1, x2])


def answer(request):
    words = request.split()
    op, args = words[0], words[1:]
    if op == "butter":
        b, a = signal.butter(2, float(args[1]), btype=args[0])
        return [b[0] / a[0], -a[1] / a[0], b[1] / a[0], -a[2] / a[0], b[2] / a[0]]
    numbers = [from_hex(w) for w in args]
    if op == "lfilter":
        b, a = section(numbers[0:5])
        x = np.array(numbers[9:], dtype=np.float64)
        y, zf = signal.lfilter(b, a, x, zi=initial(b, a, numbers[5:9]))
        full_x = numbers[6:9:2][::-1] + list(x)  # x2, x1, then the block
        full_y = [numbers[7], numbers[5]] + list(y)  # y2, y1, then the block
        return list(y) + [full_y[-1], full_x[-1], full_y[-2], full_x[-2]]
    if op == "sosfilt":
        n = int(numbers[0])
        rows, zi = [], []
        for k in range(n):
            part = numbers[1 + 9 * k : 10 + 9 * k]
            b, a = section(part[0:5])
            rows.append(b + a)
            zi.append(initial(b, a, part[5:9]))
        x = np.array(numbers[1 + 9 * n :], dtype=np.float64)
        y, _ = signal.sosfilt(np.array(rows), x, zi=np.array(zi))
        return list(y)
    if op == "polymul":
        bf, af = section(numbers[0:5])
        bs, as_ = section(numbers[5:10])
        b = np.polymul(bf, bs)
        a = np.polymul(af, as_)
        return list(b) + [-v for v in a[1:]]
    if op == "freqz":
        b, a = section(numbers[0:5])
        _, h = signal.freqz(b, a, worN=np.array(numbers[5:]))
        return list(np.abs(h))
    raise ValueError("unknown request " + op)


def main():
    for line in sys.stdin:
        if line.strip():
            sys.stdout.write(" ".join(to_hex(v) for v in answer(line)) + "\n")


if __name__ == "__main__":
    main()
