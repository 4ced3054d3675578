# References for the reverb module's tests. Arrays travel as raw little-endian float64 files; results go to standard
# output the same way (or as text for the decay fit).
#   t60 RATE FILE                   Schroeder's backward integral of the impulse response, a least-squares line
#                                   through its -5 to -35 dB part: prints the decay time to -60 dB in seconds
#   lfilter TYPE HZ RATE Q FILE     the audio-EQ cookbook's second-order low-pass or high-pass through
#                                   scipy.signal.lfilter
#   ramp TYPE X0 X1 RATE Q FILE     the same filter in direct form I, redesigned every 32 samples at log10 cut-offs
#                                   from X0 in steps of (X1 - X0) * 32 / n (the block length n)
#   hermite SIZE OFFSET FILE        the input read through a ring of SIZE samples at the fixed displacement OFFSET
#                                   by four-point cubic Hermite interpolation (a fractional delay of 3 - OFFSET)
import sys

import numpy as np
from scipy.signal import lfilter


def read(path):
    return np.fromfile(path, dtype='<f8')


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


def cookbook(kind, hz, rate, q):
    w = 2 * np.pi * hz / rate
    alpha = np.sin(w) / (2 * q)
    cw = np.cos(w)
    if kind == 'lowpass':
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
    else:
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
    a = [1 + alpha, -2 * cw, 1 - alpha]
    return np.array(b) / a[0], np.array(a) / a[0]


def t60(rate, h):
    energy = np.cumsum((h.astype(np.float64) ** 2)[::-1])[::-1]
    db = 10 * np.log10(np.maximum(energy / energy[0], 1e-300))
    t = np.arange(len(h)) / rate
    part = (db <= -5) & (db >= -35)
    slope, _ = np.polyfit(t[part], db[part], 1)
    print('%.9f' % (-60.0 / slope))


def ramp(kind, x0, x1, rate, q, x):
    n = len(x)
    y = np.zeros(n)
    x1s = x2s = y1s = y2s = 0.0
    value = x0
    step = (x1 - x0) * 32 / n
    for start in range(0, n, 32):
        b, a = cookbook(kind, min(10 ** value, 0.499 * rate), rate, q)
        for i in range(start, min(start + 32, n)):
            out = b[0] * x[i] + b[1] * x1s + b[2] * x2s - a[1] * y1s - a[2] * y2s
            x2s, x1s = x1s, x[i]
            y2s, y1s = y1s, out
            y[i] = out
        value += step
    return y


def hermite(size, offset, x):
    p = (size - 3) + offset
    i = int(np.floor(p))
    f = np.float32(p - i)
    padded = np.concatenate([np.zeros(size + 4), x])
    k = np.arange(len(x)) + size + 4
    j = k - size + i
    ym1, y0, y1, y2 = (padded[j + m].astype(np.float32) for m in (-1, 0, 1, 2))
    c1 = (y1 - ym1) * np.float32(0.5)
    c2 = ym1 - np.float32(2.5) * y0 + np.float32(2) * y1 - y2 * np.float32(0.5)
    c3 = (y2 - ym1) * np.float32(0.5) + np.float32(1.5) * (y0 - y1)
    return y0 + f * (c1 + f * (c2 + f * c3))


def main():
    command = sys.argv[1]
    if command == 't60':
        t60(float(sys.argv[2]), read(sys.argv[3]))
    elif command == 'lfilter':
        b, a = cookbook(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]))
        write(lfilter(b, a, read(sys.argv[6])))
    elif command == 'ramp':
        write(ramp(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6]),
                   read(sys.argv[7])))
    elif command == 'hermite':
        write(hermite(int(sys.argv[2]), float(sys.argv[3]), read(sys.argv[4])))
    else:
        raise SystemExit('unknown command ' + command)


main()
