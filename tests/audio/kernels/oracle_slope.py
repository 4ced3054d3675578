"""Oracle for the spectral tilt: the gain of every bin as numpy computes it in float64.

Standard input, one case per line: count rate slope (rate and slope as hexadecimal bit patterns of doubles).
Standard output, one line per case: the gains max(1, f/20)^k of bins 0 .. count-1, f = j·rate/(2·count),
k = slope·log2(10)/20, as hexadecimal bit patterns of doubles.
"""

import struct
import sys

import numpy as np


def from_hex(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def main():
    for line in sys.stdin:
        fields = line.split()
        if not fields:
            continue
        count, rate, slope = int(fields[0]), from_hex(fields[1]), from_hex(fields[2])
        f = np.arange(count, dtype=np.float64) * rate / (2.0 * count)
        k = slope * np.log2(10.0) / 20.0
        gains = np.maximum(1.0, f / 20.0) ** k
        sys.stdout.write(" ".join("%x" % struct.unpack("<Q", struct.pack("<d", g))[0] for g in gains) + "\n")


if __name__ == "__main__":
    main()
