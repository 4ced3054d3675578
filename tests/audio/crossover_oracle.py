#!/usr/bin/python3
"""Outside oracle for the IIR crossover (numpy and scipy).

  butter_sos ORDER F FS KIND
                   scipy.signal.butter(ORDER, F, KIND, fs=FS, output='sos'): the rows b0 b1 b2 a0 a1 a2, float64
  first_order F FS numpy evaluation of the four first-order designs (e the pole e^(-2 pi F/FS), s and c the sine and
                   cosine of 2 pi F/FS): for the fixed-zero low-pass, its complement, the bilinear low-pass and its
                   complement, b0 b1 a1 in the filters' sign (y = b0 x + b1 x1 + a1 y1), float64
  band_sums FS FILE
                   FILE holds float64 values: the number of crossovers, then per crossover the split count S, the S
                   split frequencies, the band count G, then per band its sign, its section count n and n rows
                   b0 b1 b2 a1 a2 in the filters' sign. Each band's response is sign * prod(freqz) on 8192
                   frequencies from 1 Hz to 0.499 FS (log spaced) plus the splits. Writes float64 per crossover:
                   max | |sum| - 1 |, max |sum - 1|, then per split and band |H_band| at that split.
"""
import sys

import numpy as np
import scipy.signal as signal


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


def butter_sos(order, f, fs, kind):
    write(signal.butter(order, f, kind, fs=fs, output='sos').ravel())


def first_order(f, fs):
    w = 2 * np.pi * f / fs
    e = np.exp(-w)
    b0 = 0.8848307453347383 * (1 - e)
    b1 = 0.13015964383300485 * b0
    s, c = np.sin(w), np.cos(w)
    d = 1 + s + c
    lb = s / d
    la = (1 - s + c) / d
    write([b0, b1, e,
           1 - b0, -(b1 + e), e,
           lb, lb, la,
           1 - lb, -(la + lb), la])


def band_sums(fs, values):
    pos = 0

    def take():
        nonlocal pos
        pos += 1
        return values[pos - 1]

    out = []
    for _ in range(int(take())):
        out += crossover_sums(fs, take)
    write(out)


def crossover_sums(fs, take):
    splits = [take() for _ in range(int(take()))]
    freqs = np.concatenate([np.geomspace(1.0, 0.499 * fs, 8192), np.asarray(splits, dtype=float)])
    total = np.zeros(len(freqs), dtype=complex)
    bands = []
    for _ in range(int(take())):
        sign = take()
        h = np.full(len(freqs), sign, dtype=complex)
        for _ in range(int(take())):
            b0, b1, b2, a1, a2 = (take() for _ in range(5))
            _, hs = signal.freqz([b0, b1, b2], [1.0, -a1, -a2], worN=freqs, fs=fs)
            h = h * hs
        bands.append(h)
        total += h
    out = [np.max(np.abs(np.abs(total) - 1)), np.max(np.abs(total - 1))]
    for k in range(len(splits)):
        for h in bands:
            out.append(abs(h[8192 + k]))
    return out


def main():
    command = sys.argv[1]
    if command == 'butter_sos':
        butter_sos(int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
    elif command == 'first_order':
        first_order(float(sys.argv[2]), float(sys.argv[3]))
    elif command == 'band_sums':
        with open(sys.argv[3], 'rb') as f:
            band_sums(float(sys.argv[2]), np.frombuffer(f.read(), dtype='<f8'))
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main()
