#!/usr/bin/env python3
"""Independent designs for the equalizer tests.

design: reads lines "type gain frequency sampleRate q b0 b1 b2 a1 a2 listen" (a1 and a2 added feedback weights,
        y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]; listen 1 means H(z) - 1 of the type) and
        prints, per line, the largest difference of the complex responses (scipy.signal.freqz, 512 points) between
        those coefficients and the Audio EQ Cookbook's second-order designs or the one-pole first-order types.
butter: argv kind ('lowpass'/'highpass'), order, frequency, sample rate; stdin lines "b0 b1 b2 a1 a2" of a cascade.
        Prints the largest difference of the complex responses of the cascade and scipy.signal.butter's.
"""
import sys

import numpy as np
import scipy.signal as signal


def cookbook(kind, gain, f, fs, q):
    w = 2 * np.pi * f / fs
    if kind in (6, 7):
        p = np.exp(-w)
        if kind == 6:
            return [1 - p, 0, 0], [1, -p, 0]
        return [(1 + p) / 2, -(1 + p) / 2, 0], [1, -p, 0]
    A = 10 ** (gain / 40)
    c, s = np.cos(w), np.sin(w)
    al = s / (2 * q)
    r = 2 * np.sqrt(A) * al
    if kind == 0:
        b, a = [1 + al * A, -2 * c, 1 - al * A], [1 + al / A, -2 * c, 1 - al / A]
    elif kind == 2:
        b = [A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r)]
        a = [(A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r]
    elif kind == 3:
        b = [A * ((A + 1) + (A - 1) * c + r), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - r)]
        a = [(A + 1) - (A - 1) * c + r, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - r]
    elif kind == 4:
        b, a = [(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + al, -2 * c, 1 - al]
    elif kind == 5:
        b, a = [(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + al, -2 * c, 1 - al]
    elif kind == 8:
        b, a = [al, 0, -al], [1 + al, -2 * c, 1 - al]
    elif kind == 9:
        b, a = [1, -2 * c, 1], [1 + al, -2 * c, 1 - al]
    elif kind == 10:
        b, a = [1 - al, -2 * c, 1 + al], [1 + al, -2 * c, 1 - al]
    else:
        raise SystemExit("no reference design for type %d" % kind)
    return b, a


def response(b, a):
    return signal.freqz(b, a, worN=512)[1]


def design():
    for line in sys.stdin:
        v = line.split()
        if not v:
            continue
        kind = int(v[0])
        gain, f, fs, q, b0, b1, b2, a1, a2 = map(float, v[1:10])
        listen = int(v[10])
        b, a = cookbook(kind, gain, f, fs, q)
        expected = response(b, a)
        if listen:
            expected = expected - 1
        ours = response([b0, b1, b2], [1, -a1, -a2])
        print(repr(float(np.max(np.abs(ours - expected)))))


def butter(argv):
    kind, order, f, fs = argv[0], int(argv[1]), float(argv[2]), float(argv[3])
    sos = []
    for line in sys.stdin:
        v = [float(x) for x in line.split()]
        if v:
            sos.append([v[0], v[1], v[2], 1, -v[3], -v[4]])
    reference = signal.butter(order, f, btype=kind, fs=fs, output='sos')
    _, ours = signal.sosfreqz(np.array(sos), worN=2048, fs=fs)
    _, expected = signal.sosfreqz(reference, worN=2048, fs=fs)
    print(repr(float(np.max(np.abs(ours - expected)))))


def main(argv):
    if argv[1] == 'design':
        design()
    elif argv[1] == 'butter':
        butter(argv[2:])
    else:
        raise SystemExit("unknown command " + argv[1])


if __name__ == '__main__':
    main(sys.argv)
