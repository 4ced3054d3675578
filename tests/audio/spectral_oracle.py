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
  voice PITCH SR         espeak-ng speaking an all-voiced sentence in a monotone variant of its English voice (pitch
                         base and range PITCH, no flutter or roughness), resampled to SR by sox; writes float64: the
                         fundamental in Hz, the first and one past the last sample of the voiced span, then the samples
  yintrack SR N HOP FILE FILE holds float32 samples; writes aubio's yin pitch in Hz (N-sample buffer) after every HOP
                         samples, float64, 0 where it finds none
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


def voice(pitch, sr):
    """A monotone espeak-ng voice: a private copy of its data folder (links to the installed one) gains a variant
    whose pitch base and range are equal, so every voiced frame has one fundamental, which is then measured here."""
    import os
    import subprocess
    import tempfile
    info = subprocess.run(['espeak-ng', '--version'], check=True, capture_output=True, text=True).stdout
    installed = info.split('Data at:')[1].strip()
    with tempfile.TemporaryDirectory() as root:
        data = os.path.join(root, 'espeak-ng-data')
        os.mkdir(data)
        for entry in os.listdir(installed):
            if entry != 'voices':
                os.symlink(os.path.join(installed, entry), os.path.join(data, entry))
        os.makedirs(os.path.join(data, 'voices', '!v'))
        with open(os.path.join(data, 'voices', '!v', 'flat'), 'w') as f:
            f.write('name flat\npitch %d %d\nflutter 0\nroughness 0\n' % (pitch, pitch))
        wav = os.path.join(root, 'voice.wav')
        subprocess.run(['espeak-ng', '--path=' + root, '-v', 'en+flat', '-w', wav, 'We were away a year ago'],
                       check=True, capture_output=True)
        made = subprocess.run(['sox', wav, '-t', 'f32', '-r', str(sr), '-', 'rate', '-v'], check=True,
                              capture_output=True).stdout
    x = np.frombuffer(made, dtype='<f4').astype(np.float64)
    # The voiced span: from the first to the last 20 ms whose level is within 30 dB of the loudest.
    w = int(0.02 * sr)
    level = np.sqrt(np.convolve(x * x, np.ones(w) / w, 'same'))
    loud = np.nonzero(level > level.max() / 31.6)[0]
    start, end = int(loud[0]), int(loud[-1]) + 1
    # The fundamental from the span's autocorrelation: the peaks at 1 .. 10 periods (parabolic interpolation, each
    # sought near k times the period found so far), their lags fitted through zero.
    y = x[start:end]
    size = 1 << int(np.ceil(np.log2(2 * len(y))))
    r = np.fft.irfft(np.abs(np.fft.rfft(y, size)) ** 2, size)[:len(y)]
    lo, hi = int(sr / (1.3 * pitch)), int(sr / (0.7 * pitch))
    period = float(lo + np.argmax(r[lo:hi]))
    lags = []
    for k in range(1, 11):
        c = int(round(k * period))
        j = c - 3 + int(np.argmax(r[c - 3:c + 4]))
        lag = j + 0.5 * (r[j - 1] - r[j + 1]) / (r[j - 1] - 2 * r[j] + r[j + 1])
        lags.append(lag)
        period = lag / k
    k = np.arange(1, 11)
    best = sr * np.sum(k * k) / np.sum(k * np.array(lags))
    return np.concatenate(([best, start, end], x))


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
    elif command == 'voice':
        write(voice(int(sys.argv[2]), int(sys.argv[3])))
    elif command == 'yintrack':
        import aubio
        sr, n, hop = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
        x = np.fromfile(sys.argv[5], dtype='<f4')
        detector = aubio.pitch('yin', n, hop, sr)
        detector.set_unit('Hz')
        detector.set_tolerance(0.15)
        write([max(float(detector(x[at:at + hop].astype(aubio.float_type))[0]), 0.0)
               for at in range(0, len(x) - hop + 1, hop)])
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
