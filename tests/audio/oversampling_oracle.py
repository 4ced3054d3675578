#!/usr/bin/python3
"""Outside oracle for the IIR oversampler: scipy.signal.sosfilt over the same sections.

  oversampling_oracle.py FACTOR SECTIONS_FILE INPUT_FILE
    SECTIONS_FILE holds float64 rows (b0, b1, b2, A1, A2) with y = b0 x + b1 x1 + b2 x2 + A1 y1 + A2 y2;
    INPUT_FILE holds float32 host samples. Writes, as float64, the up-sampled signal (zeros stuffed, scaled by
    the factor, then the cascade) followed by the host-rate output of running the cascade again over it and
    keeping every FACTOR-th sample from the first.
"""
import sys

import numpy as np
import scipy.signal as signal


def main():
    factor = int(sys.argv[1])
    rows = np.fromfile(sys.argv[2], dtype='<f8').reshape(-1, 5)
    x = np.fromfile(sys.argv[3], dtype='<f4').astype(np.float64)
    sos = np.array([[b0, b1, b2, 1.0, -a1, -a2] for b0, b1, b2, a1, a2 in rows])
    up = np.zeros(len(x) * factor)
    up[::factor] = x * factor
    source = signal.sosfilt(sos, up)
    down = signal.sosfilt(sos, source)[::factor]
    sys.stdout.buffer.write(np.concatenate([source, down]).astype('<f8').tobytes())


main()
