"""Outside reference for the direct convolution kernel: numpy.convolve in float64.

usage: convolution_oracle.py N M INPUT TAPS OUTPUT
INPUT holds the m - 1 history samples and then the n new ones, TAPS the m taps, OUTPUT the n values the kernel adds
to; all raw little-endian float32. Prints OUTPUT + the convolution at the n new samples as raw float64.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype="<f4").astype(np.float64)


def main():
    n, m = int(sys.argv[1]), int(sys.argv[2])
    x, h, y = load(sys.argv[3]), load(sys.argv[4]), load(sys.argv[5])
    if len(x) != m - 1 + n or len(h) != m or len(y) != n:
        sys.exit("array lengths do not match n and m")
    # full[k] = sum of h[i]·x[k - i]; the new sample t sits at k = m - 1 + t, so every term reads real input.
    full = np.convolve(x, h)
    sys.stdout.buffer.write((y + full[m - 1 : m - 1 + n]).astype("<f8").tobytes())


if __name__ == "__main__":
    main()
