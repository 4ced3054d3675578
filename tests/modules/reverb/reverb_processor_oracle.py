"""Outside references for the modulation, pitch, spectral and noise-convolution processors of the reverb language.

Commands (first argument), answers on standard output:
  peak FS FILE [F ...]          FILE: float32 raw signal; numpy.fft.rfft with a Hann window: the frequency of the
                                largest peak (parabolic interpolation), then for each F the level in dB of the
                                largest bin within 2 % of F relative to the peak: "peak level ..."
  stft FS N FILE T0 T1          FILE: float32 raw signal; scipy.signal.stft with a Hann window of N samples and
                                hop N/4; for every bin the decay in dB per second fitted from T0 to T1 s (bins
                                whose level at T0 is less than 30 dB above the floor are given as nan): the
                                median decay of the lower quarter of the bins, then that of the upper quarter
"""
import sys

import numpy as np
import scipy.signal


def load(path):
    return np.fromfile(path, dtype="<f4").astype(np.float64)


def peak(fs, path, freqs):
    x = load(path)
    w = np.hanning(len(x))
    m = np.abs(np.fft.rfft(x * w))
    k = int(np.argmax(m[1:-1])) + 1
    a, b, c = np.log(m[k - 1 : k + 2] + 1e-30)
    d = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) != 0 else 0.0
    out = [(k + d) * fs / len(x)]
    for f in freqs:
        lo = max(int(f * 0.98 * len(x) / fs), 0)
        hi = min(int(f * 1.02 * len(x) / fs) + 1, len(m) - 1)
        out.append(20 * np.log10(np.max(m[lo : hi + 1]) / m[k] + 1e-30))
    print(" ".join(repr(float(v)) for v in out))


def stft(fs, n, path, t0, t1):
    x = load(path)
    f, t, z = scipy.signal.stft(x, fs=fs, window="hann", nperseg=n, noverlap=n - n // 4, boundary=None,
                                padded=False)
    level = 20 * np.log10(np.abs(z) + 1e-20)
    sel = (t >= t0) & (t <= t1)
    slopes = []
    for row in level:
        y = row[sel]
        if y[0] < row.max() - 200 or y[0] < -170:
            slopes.append(np.nan)
            continue
        slopes.append(np.polyfit(t[sel], y, 1)[0])
    slopes = np.array(slopes)
    q = len(slopes) // 4
    print(repr(float(np.nanmedian(slopes[1:q]))), repr(float(np.nanmedian(slopes[-q:-1]))))


def main():
    cmd = sys.argv[1]
    if cmd == "peak":
        peak(float(sys.argv[2]), sys.argv[3], [float(v) for v in sys.argv[4:]])
    elif cmd == "stft":
        stft(float(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5]), float(sys.argv[6]))
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main()
