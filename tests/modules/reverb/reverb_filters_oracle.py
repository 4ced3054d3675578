# References for the tests of the reverb structure language's filter and crossover processors. Arrays travel as raw
# little-endian float64 files; results go to standard output as text, one value per line.
#   biquad KIND HZ RATE Q GAIN FILE   the audio-EQ cookbook section (lowshelf, highshelf, allpass, lowpass, highpass,
#                                     peak) from its published formulas: the largest difference between its impulse
#                                     response (scipy.signal.lfilter) and the one in FILE; then scipy.signal.freqz
#                                     of the cookbook coefficients: |H| at DC, |H| at Nyquist, the largest
#                                     deviation of |H| from 1 over 4096 frequencies; then the same three of FILE's
#                                     response (its spectrum by numpy.fft.rfft)
#   flatness FILE                     the largest |20 log10 |H|| in dB over the spectrum of the response in FILE
#   symmetry FILE                     the largest |h[c + k] - h[c - k]| around the centre c = argmax |h|, relative
#                                     to max |h|; then c
#   lag FILE_IN FILE_OUT              the lag of the cross-correlation peak of output against input
#   closed KIND VALUE IN_L IN_R OUT_L OUT_R
#                                     the largest difference between a stereo output and the closed form of KIND
#                                     over the input: level (VALUE in dB on both channels), mono (the mean on both),
#                                     widening (width VALUE, normalised: k = 0.5 / sqrt((w^2 + 1) / 2))
import sys

import numpy as np
from scipy.signal import freqz, lfilter


def read(path):
    return np.fromfile(path, dtype='<f8')


def cookbook(kind, hz, rate, q, gain):
    a_ = 10 ** (gain / 40)
    w = 2 * np.pi * hz / rate
    cw, sw = np.cos(w), np.sin(w)
    alpha = sw / (2 * q)
    if kind == 'lowshelf':
        r = 2 * np.sqrt(a_) * alpha
        b = [a_ * ((a_ + 1) - (a_ - 1) * cw + r), 2 * a_ * ((a_ - 1) - (a_ + 1) * cw), a_ * ((a_ + 1) - (a_ - 1) * cw - r)]
        a = [(a_ + 1) + (a_ - 1) * cw + r, -2 * ((a_ - 1) + (a_ + 1) * cw), (a_ + 1) + (a_ - 1) * cw - r]
    elif kind == 'highshelf':
        r = 2 * np.sqrt(a_) * alpha
        b = [a_ * ((a_ + 1) + (a_ - 1) * cw + r), -2 * a_ * ((a_ - 1) + (a_ + 1) * cw), a_ * ((a_ + 1) + (a_ - 1) * cw - r)]
        a = [(a_ + 1) - (a_ - 1) * cw + r, 2 * ((a_ - 1) - (a_ + 1) * cw), (a_ + 1) - (a_ - 1) * cw - r]
    elif kind == 'allpass':
        b = [1 - alpha, -2 * cw, 1 + alpha]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == 'lowpass':
        b = [(1 - cw) / 2, 1 - cw, (1 - cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == 'highpass':
        b = [(1 + cw) / 2, -(1 + cw), (1 + cw) / 2]
        a = [1 + alpha, -2 * cw, 1 - alpha]
    elif kind == 'peak':
        b = [1 + alpha * a_, -2 * cw, 1 - alpha * a_]
        a = [1 + alpha / a_, -2 * cw, 1 - alpha / a_]
    else:
        raise SystemExit('unknown kind ' + kind)
    return np.array(b) / a[0], np.array(a) / a[0]


def main():
    command = sys.argv[1]
    if command == 'biquad':
        kind = sys.argv[2]
        hz, rate, q, gain = (float.fromhex(v) for v in sys.argv[3:7])
        ours = read(sys.argv[7])
        b, a = cookbook(kind, hz, rate, q, gain)
        impulse = np.zeros(len(ours))
        impulse[0] = 1
        reference = lfilter(b, a, impulse)
        _, h = freqz(b, a, worN=4096, include_nyquist=True)
        spectrum = np.abs(np.fft.rfft(ours))
        values = [np.max(np.abs(reference - ours)),
                  abs(h[0]), abs(h[-1]), np.max(np.abs(np.abs(h) - 1)),
                  spectrum[0], spectrum[-1], np.max(np.abs(spectrum - 1))]
    elif command == 'flatness':
        spectrum = np.abs(np.fft.rfft(read(sys.argv[2])))
        values = [np.max(np.abs(20 * np.log10(np.maximum(spectrum, 1e-300))))]
    elif command == 'symmetry':
        h = read(sys.argv[2])
        c = int(np.argmax(np.abs(h)))
        k = min(c, len(h) - 1 - c)
        left = h[c - k:c][::-1]
        right = h[c + 1:c + 1 + k]
        values = [np.max(np.abs(left - right)) / np.max(np.abs(h)) if k > 0 else 0.0, c]
    elif command == 'lag':
        x, y = read(sys.argv[2]), read(sys.argv[3])
        n = len(x) + len(y)
        size = 1 << (n - 1).bit_length()
        xc = np.fft.irfft(np.fft.rfft(y, size) * np.conj(np.fft.rfft(x, size)), size)
        values = [int(np.argmax(xc[:len(y)]))]
    elif command == 'closed':
        kind, value = sys.argv[2], float.fromhex(sys.argv[3])
        l, r, ol, orr = (read(p) for p in sys.argv[4:8])
        if kind == 'level':
            g = 10 ** (value / 20)
            el, er = l * g, r * g
        elif kind == 'mono':
            el = er = (l + r) / 2
        elif kind == 'widening':
            k = 0.5 / np.sqrt((value ** 2 + 1) / 2)
            el = k * ((1 + value) * l + (1 - value) * r)
            er = k * ((1 + value) * r + (1 - value) * l)
        else:
            raise SystemExit('unknown kind ' + kind)
        values = [max(np.max(np.abs(ol - el)), np.max(np.abs(orr - er)))]
    else:
        raise SystemExit('unknown command ' + command)
    print('\n'.join(repr(float(v)) for v in values))


main()
