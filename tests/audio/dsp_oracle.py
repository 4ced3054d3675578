#!/usr/bin/python3
"""Outside oracle for the FFT, window and FIR tests (numpy and scipy).

  rfft FILE N...         FILE holds signals of N float64 samples one after another; writes for each the packed
                         spectrum (DC, Nyquist, then the real and imaginary parts of bins 1 .. N/2-1) of
                         numpy.fft.rfft as N float64
  irfft FILE N...        FILE holds packed spectra of N float64; writes each unnormalised inverse, N float64
  windows FILE           FILE holds lines "NAME N ATT"; writes each symmetric window of N points as float64:
                         hamming (0.53836), hann, blackman, bartlett, gauss (std (N-1)/5) from
                         scipy.signal.windows; cosine and lanczos from their formulas; kaiser (centred on N//2,
                         scaled by N, beta from the attenuation ATT) with scipy.special.i0
  i0 X...                scipy.special.i0 of each X, one per line
  firwin TAPS CUTOFF FS BETA
                         scipy.signal.firwin with a Kaiser window of BETA, unscaled, as float64
  stopband FS EDGE FILE  FILE holds float32 taps; prints the largest gain in dB at or above EDGE Hz (freqz)
"""
import sys

import numpy as np
import scipy.signal as signal
import scipy.special as special


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


def window(name, n, attenuation):
    m = n - 1
    i = np.arange(n)
    windows = signal.windows
    if name == 'hamming':
        w = windows.general_hamming(n, 0.53836, sym=True)
    elif name == 'hann':
        w = windows.hann(n, sym=True)
    elif name == 'blackman':
        w = windows.blackman(n, sym=True)
    elif name == 'bartlett':
        w = windows.bartlett(n, sym=True)
    elif name == 'gauss':
        w = windows.gaussian(n, m / 5, sym=True)
    elif name == 'cosine':
        w = np.sin(np.pi * i / m)
    elif name == 'lanczos':
        x = 2 * i / m - 1
        w = np.where(np.abs(x) < 1e-10, 1.0, np.sin(x) / np.where(x == 0, 1, x))
    elif name == 'kaiser':
        beta = 0.1102 * (attenuation - 8.7) if attenuation >= 20 else 0.0
        r = 2.0 * (i - n // 2) / n
        w = special.i0(beta * np.sqrt(np.maximum(0, 1 - r * r))) / special.i0(beta)
    else:
        raise SystemExit('unknown window ' + name)
    return w


def main(argv):
    command = argv[1]
    if command in ('rfft', 'irfft'):
        data = np.fromfile(argv[2], dtype='<f8')
        start = 0
        for n in map(int, argv[3:]):
            chunk = data[start:start + n]
            start += n
            if command == 'rfft':
                spectrum = np.fft.rfft(chunk, n)
                packed = np.empty(n)
                packed[0] = spectrum[0].real
                packed[1] = spectrum[n // 2].real
                packed[2::2] = spectrum[1:n // 2].real
                packed[3::2] = spectrum[1:n // 2].imag
                write(packed)
            else:
                spectrum = np.zeros(n // 2 + 1, dtype=complex)
                spectrum[0] = chunk[0]
                spectrum[n // 2] = chunk[1]
                spectrum[1:n // 2] = chunk[2::2] + 1j * chunk[3::2]
                write(np.fft.irfft(spectrum, n) * n)
    elif command == 'windows':
        for line in open(argv[2]):
            name, n, attenuation = line.split()
            write(window(name, int(n), float(attenuation)))
    elif command == 'i0':
        for x in argv[2:]:
            print(repr(float(special.i0(float(x)))))
    elif command == 'firwin':
        taps, cutoff, fs, beta = int(argv[2]), float(argv[3]), float(argv[4]), float(argv[5])
        write(signal.firwin(taps, cutoff, window=('kaiser', beta), scale=False, fs=fs))
    elif command == 'stopband':
        fs, edge = float(argv[2]), float(argv[3])
        taps = np.fromfile(argv[4], dtype='<f4').astype(float)
        freqs, response = signal.freqz(taps, worN=1 << 18, fs=fs)
        gain = np.abs(response[freqs >= edge])
        print(repr(float(20 * np.log10(max(gain.max(), 1e-300)))))
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main(sys.argv)
