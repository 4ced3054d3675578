#!/usr/bin/python3
"""Generates the impulse-response library the dynamics module's convolution reads, reproducibly (fixed seeds, the
flac tool at a fixed compression level, no metadata that changes between runs):

  Plate/Medium 01.flac   a synthetic plate: stereo noise through a gentle low-pass and a dark-to-bright decay, 3 s
  Room/Small 01.flac     a short room: a few early reflections and a quickly decaying diffuse tail, 0.4 s

  make_impulse_responses.py FOLDER          write the library into FOLDER
  make_impulse_responses.py --check         write it twice into temporary folders: identical bytes, decodable
"""
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

RATE = 44100


def one_pole_low_pass(x, coefficient):
    y = np.empty_like(x)
    state = 0.0
    for i, v in enumerate(x):
        state += coefficient * (v - state)
        y[i] = state
    return y


def plate():
    rng = np.random.default_rng(20260101)
    n = 3 * RATE
    t = np.arange(n) / RATE
    channels = []
    for c in range(2):
        noise = rng.standard_normal(n)
        # Brighter at first, darker later: two bands decaying at different rates (RT60 about 2.4 s and 1.2 s).
        low = one_pole_low_pass(noise, 0.08)
        high = noise - low
        x = low * np.exp(-t * 6.9 / 2.4) + 0.5 * high * np.exp(-t * 6.9 / 1.2)
        x[: int(0.002 * RATE)] *= np.linspace(0.0, 1.0, int(0.002 * RATE))  # a soft onset
        channels.append(x)
    peak = max(np.max(np.abs(x)) for x in channels)
    return [0.5 * x / peak for x in channels]


def room():
    rng = np.random.default_rng(20260102)
    n = int(0.4 * RATE)
    t = np.arange(n) / RATE
    channels = []
    for c in range(2):
        x = 0.25 * rng.standard_normal(n) * np.exp(-t * 6.9 / 0.3)
        x[0] = 1.0
        for delay_ms, gain in ((3.1 + c, 0.6), (7.4, -0.45), (11.9 - c, 0.35), (17.2, 0.25)):
            x[int(delay_ms * RATE / 1000)] += gain
        channels.append(x)
    peak = max(np.max(np.abs(x)) for x in channels)
    return [0.5 * x / peak for x in channels]


def write_flac(path, channels):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pcm = np.round(np.stack(channels, axis=1) * 32767).astype("<i2")
    wav = path[:-5] + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    subprocess.run(["flac", "--silent", "--force", "-8", "--no-padding", "--no-seektable", "-o", path, wav],
                   check=True)
    os.remove(wav)
    back = subprocess.run(["flac", "--silent", "--decode", "--stdout", "--force-raw-format", "--endian=little",
                           "--sign=signed", path], check=True, capture_output=True).stdout
    if not np.array_equal(np.frombuffer(back, dtype="<i2").reshape(pcm.shape), pcm):
        raise SystemExit("%s does not decode to its samples" % path)


def make(folder):
    files = {"Plate/Medium 01.flac": plate(), "Room/Small 01.flac": room()}
    for name, channels in files.items():
        write_flac(os.path.join(folder, name), channels)
    return sorted(files)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--check":
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            names = make(a)
            make(b)
            for name in names:
                with open(os.path.join(a, name), "rb") as fa, open(os.path.join(b, name), "rb") as fb:
                    if fa.read() != fb.read():
                        raise SystemExit("%s differs between two runs" % name)
        print("%d responses, reproducible" % len(names))
        return 0
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    make(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
