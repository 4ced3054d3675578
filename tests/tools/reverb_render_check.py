#!/usr/bin/env python3
"""The product's "Wash" mode, heard through vornhelm-host: the one mode with reverbs ("Tassidor 1" on the main line,
"Tassidor 2" on the side-chain's). A 6 s stereo WAV of one -6 dBFS impulse, on the main input and then on the
side-chain, renders at 44.1, 48 and 96 kHz; numpy reads each result:
  - silence from 1 to 6 ms after the direct sound (the network's shortest line is 311 samples at 48 kHz);
  - Schroeder's backward integral of each channel's tail (from 1 ms), fitted from -5 to -35 dB, within 5 % of the
    reverbs' Length of 2 s;
  - the tail's energy within 1 dB of the direct sound's (Dry/Wet 0.5 with the sine/cosine law);
  - the tail's left and right channels (50 ms to 1 s) correlated below 0.2 at every lag within 1 ms, from identical
    input channels.

Usage: reverb_render_check.py HOST
"""

import os
import subprocess
import sys
import tempfile
import warnings
import wave

import numpy as np
from scipy.io import wavfile

LENGTH = 2.0
SECONDS = 6


def write(path, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(frames * 32767).astype("<i2").tobytes())


def read(path):
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    rate, data = wavfile.read(path)
    return rate, data.astype(np.float64)


def t60(tail, rate):
    energy = np.cumsum((tail ** 2)[::-1])[::-1]
    db = 10 * np.log10(np.maximum(energy / energy[0], 1e-300))
    t = np.arange(len(tail)) / rate
    part = (db <= -5) & (db >= -35)
    slope, _ = np.polyfit(t[part], db[part], 1)
    return -60.0 / slope


def largest_correlation(left, right, lags):
    left = left - left.mean()
    right = right - right.mean()
    norm = np.sqrt(np.sum(left ** 2) * np.sum(right ** 2))
    best = 0.0
    for lag in range(-lags, lags + 1):
        if lag >= 0:
            c = np.sum(left[lag:] * right[:len(right) - lag])
        else:
            c = np.sum(left[:lag] * right[-lag:])
        best = max(best, abs(c) / norm)
    return best


def check(host, folder, rate, side):
    n = SECONDS * rate
    impulse = np.zeros((n, 2))
    impulse[0, :] = 10 ** (-6 / 20)
    silence = np.zeros((n, 2))
    a, b = os.path.join(folder, "a%d.wav" % rate), os.path.join(folder, "b%d.wav" % rate)
    write(a, rate, silence if side else impulse)
    write(b, rate, impulse if side else silence)
    out = os.path.join(folder, "wash-%d-%s.wav" % (rate, "side" if side else "main"))
    run = subprocess.run([host, "--in", a, "--sidechain", b, "--mode", "Wash", "--out", out], capture_output=True,
                         text=True)
    where = "%d Hz, impulse on the %s input" % (rate, "side-chain" if side else "main")
    assert run.returncode == 0, (where, run.stderr)
    assert "Modes running: Wash" in run.stdout.splitlines(), (where, run.stdout)
    got_rate, y = read(out)
    assert got_rate == rate and y.shape == (n, 2), (where, got_rate, y.shape)
    assert np.all(np.isfinite(y)), where
    k = int(np.argmax(np.abs(y[:, 0])))
    assert k < rate // 1000, (where, "the direct sound comes first", k)
    direct = y[k]
    assert np.all(np.abs(direct) > 0.01), (where, direct)
    ms = rate // 1000
    quiet = np.max(np.abs(y[k + ms:k + 6 * ms]))
    assert quiet < 1e-6, (where, "the first reflection comes after 6 ms", quiet)
    for c in range(2):
        tail = y[k + ms:, c]
        measured = t60(tail, rate)
        assert abs(measured - LENGTH) <= 0.05 * LENGTH, (where, c, "decay", measured)
        ratio = 10 * np.log10(np.sum(tail ** 2) / direct[c] ** 2)
        assert abs(ratio) <= 1.0, (where, c, "tail against direct sound, dB", ratio)
    window = y[k + rate // 20:k + rate]
    correlation = largest_correlation(window[:, 0], window[:, 1], ms)
    assert correlation < 0.2, (where, "left and right tails correlate", correlation)
    print("%s: decay %.3f / %.3f s, correlation %.3f" % (where, t60(y[k + ms:, 0], rate), t60(y[k + ms:, 1], rate),
                                                         correlation))


def main():
    host = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        for rate in (44100, 48000, 96000):
            for side in (False, True):
                check(host, folder, rate, side)
    print("reverb render checks passed")


if __name__ == "__main__":
    main()
