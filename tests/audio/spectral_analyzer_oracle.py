#!/usr/bin/python3
"""Outside oracle for the spectrum analyzer (numpy and scipy).

  frame N L FILE     FILE holds N float32 samples; writes float64 |rfft(x[:L] * hann(L), n=N)| / sum(hann(L)) for
                     bins 0 .. N/2 - 1 (bin 0 the DC magnitude): the magnitudes of one analysis frame
  butter FS F FILE   FILE holds float64 frequencies; writes float64 |H| of scipy.signal.butter(8, F, fs=FS,
                     output='sos') at them (sosfreqz)
"""
import sys

import numpy as np
import scipy.signal as signal


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


def main():
    command = sys.argv[1]
    if command == 'frame':
        n, length = int(sys.argv[2]), int(sys.argv[3])
        x = np.fromfile(sys.argv[4], dtype='<f4').astype(np.float64)
        w = signal.windows.hann(length, sym=True)
        frame = np.zeros(n)
        frame[:length] = x[:length] * w
        write(np.abs(np.fft.rfft(frame))[: n // 2] / w.sum())
    elif command == 'butter':
        fs, f = float(sys.argv[2]), float(sys.argv[3])
        freqs = np.fromfile(sys.argv[4], dtype='<f8')
        sos = signal.butter(8, f, fs=fs, output='sos')
        _, h = signal.sosfreqz(sos, worN=freqs, fs=fs)
        write(np.abs(h))
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
