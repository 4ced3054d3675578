#!/usr/bin/python3
"""Outside oracle for the spectral processors (numpy and scipy).

  stft N R SYNTH FILE    FILE holds float32 input samples; writes the float64 output of an overlap-add model:
                         O = min(N-1, floor(R*N)), H = N - O, the Hann window of N points with its first half
                         replaced by 1 - the second half, frame j = x[jH - O : jH - O + N] (zeros before the start),
                         irfft(rfft(frame * w)) * N * (1 - R) / S (S the window's sum, or sum of squares when SYNTH
                         is 1, the frame then windowed again) added at output j*H + H + i
  convolve TAPS FILE     FILE holds float64 taps then float64 input (TAPS taps); writes numpy.convolve(input, taps)
                         truncated to the input length, float64
  butter ORDER F FS N KIND
                         |H|^2 of scipy.signal.butter(ORDER, F, KIND, fs=FS) (second-order sections, sosfreqz) at
                         the N/2 + 1 frequencies k*FS/N, float64: the Linkwitz-Riley band of the squared filter
"""
import sys

import numpy as np
import scipy.signal as signal


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


def complement_hann(n):
    w = signal.windows.hann(n, sym=True).astype(np.float32)
    half = n // 2
    w[:half] = np.float32(1) - w[half:2 * half]
    return w.astype(np.float64)


def stft(n, r, synth, x):
    o = min(n - 1, int(np.floor(r * n)))
    o = max(o, 0)
    h = n - o
    w = complement_hann(n)
    s = np.sum(w * w) if synth else np.sum(w)
    gain = n * (1 - r) / s
    out = np.zeros(len(x))
    j = 0
    while (j + 1) * h < len(x):
        start = j * h - o
        frame = np.zeros(n)
        lo = max(start, 0)
        hi = min(start + n, len(x))
        if hi > lo:
            frame[lo - start:hi - start] = x[lo:hi]
        y = np.fft.irfft(np.fft.rfft(frame * w), n) * gain
        if synth:
            y = y * w
        at = (j + 1) * h
        m = min(n, len(x) - at)
        out[at:at + m] += y[:m]
        j += 1
    return out


def main():
    command = sys.argv[1]
    if command == 'stft':
        n, r, synth = int(sys.argv[2]), float.fromhex(sys.argv[3]), sys.argv[4] == '1'
        x = np.fromfile(sys.argv[5], dtype='<f4').astype(np.float64)
        write(stft(n, r, synth, x))
    elif command == 'convolve':
        taps = int(sys.argv[2])
        data = np.fromfile(sys.argv[3], dtype='<f8')
        h, x = data[:taps], data[taps:]
        write(np.convolve(x, h)[:len(x)])
    elif command == 'butter':
        order, f, fs, n, kind = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
        sos = signal.butter(order, f, btype=kind, fs=fs, output='sos')
        _, h = signal.sosfreqz(sos, worN=np.arange(n // 2 + 1) * fs / n, fs=fs)
        write(np.abs(h) ** 2)
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
