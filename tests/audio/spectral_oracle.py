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
  acflag FILE            FILE holds a float32 block of n samples; prints the lag of the fundamental from
                         numpy.correlate(x, x, 'full'): the first lag >= 1 below 0, from there the first above 0,
                         from max(that, 3) the lag of the largest |r| (first on ties); -1 for energy <= 1e-5 or n < 3
  yin SR FILE            FILE holds float32 samples; prints the median pitch in Hz that aubio's yin detector (2048-
                         sample buffer, hop 512) reports over the frames it is confident about
  pluck NOTE SR          sox's plucked string NOTE (e.g. "E2"), 1.5 s at SR, as float32 samples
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
    elif command == 'acflag':
        x = np.fromfile(sys.argv[2], dtype='<f4').astype(np.float64)
        n = len(x)
        r = np.correlate(x, x, 'full')[n - 1:]
        if n < 3 or r[0] <= 1e-5:
            print(-1)
            return
        t = 1
        while t < n and not r[t] < 0:
            t += 1
        while t < n and not r[t] > 0:
            t += 1
        start = max(t, 3)
        print(n - 1 if start >= n else start + int(np.argmax(np.abs(r[start:n]))))
    elif command == 'yin':
        import aubio
        sr = int(sys.argv[2])
        x = np.fromfile(sys.argv[3], dtype='<f4')
        detector = aubio.pitch('yin', 2048, 512, sr)
        detector.set_unit('Hz')
        detector.set_tolerance(0.15)
        found = []
        for at in range(0, len(x) - 512 + 1, 512):
            f = detector(x[at:at + 512].astype(aubio.float_type))[0]
            if detector.get_confidence() > 0.8 and f > 0:
                found.append(f)
        print(float(np.median(found)) if found else -1)
    elif command == 'pluck':
        import subprocess
        made = subprocess.run(['sox', '-n', '-r', sys.argv[3], '-c', '1', '-t', 'f32', '-', 'synth', '1.5', 'pluck',
                               sys.argv[2]], check=True, capture_output=True).stdout
        sys.stdout.buffer.write(made)
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
