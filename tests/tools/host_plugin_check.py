#!/usr/bin/env python3
"""vornhelm-host --plugin renders a file through the built VST3 library.

A stereo 16-bit take written by Python's wave module goes through the library (the product) with its first
parameter ("A/B") at 0.75; scipy reads the 32-bit float result, which must be as long as the take, finite, not
silent, and the same at every block size (the product's automation and graph are sample-accurate), after the
latency the host prints. With a side chain and a mode (by name and by number) and the out gain set, the render is
the one the product gives in process (after the first blocks, over which the value glides in).

Usage: host_plugin_check.py HOST
"""

import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
from scipy.io import wavfile


def main():
    host = sys.argv[1]
    rate = 44100
    t = np.arange(rate) / rate
    # Noise over a tone: every band carries signal, whichever filters the default mode puts in its way.
    noise = np.random.default_rng(5).uniform(-0.15, 0.15, rate)
    left = np.round((0.15 * np.sin(2 * np.pi * 440 * t) + noise) * 32767).astype("<i2")
    right = (left // 3).astype("<i2")
    with tempfile.TemporaryDirectory() as folder:
        take = os.path.join(folder, "take.wav")
        with wave.open(take, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(np.stack([left, right], axis=1).tobytes())
        source = np.stack([left, right], axis=1) / 32768.0
        renders = {}
        for block in (1, 333, 4096):
            out = os.path.join(folder, f"out{block}.wav")
            result = subprocess.run([host, "--plugin", "--input", take, "--output", out, "--block", str(block),
                                     "--set", "0=0.75"], check=True, capture_output=True, text=True)
            latency = int(result.stdout.split("Latency:")[1].split()[0])
            got_rate, rendered = wavfile.read(out)
            assert got_rate == rate, got_rate
            assert rendered.dtype == np.float32, rendered.dtype
            assert rendered.shape == source.shape, rendered.shape
            assert np.all(np.isfinite(rendered))
            aligned = rendered[latency:]
            assert np.sqrt(np.mean(aligned ** 2)) > 0.01, f"block {block}: a silent render"
            renders[block] = aligned
        reference = renders[4096]
        for block, rendered in renders.items():
            error = np.sqrt(np.mean((rendered - reference) ** 2)) / np.sqrt(np.mean(reference ** 2))
            assert error < 1e-4, f"block {block}: relative RMS difference {error} to blocks of 4096"

        # A side chain and a mode, by name and by number: the same render as the product's in process.
        side = os.path.join(folder, "side.wav")
        with wave.open(side, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(np.round(0.5 * np.sin(2 * np.pi * 60 * t[: rate // 2]) * 32767).astype("<i2").tobytes())
        results = []
        # "Stereo" brings no latency of its own: the render through the library lines up with the one in process.
        # (A mode with spectral latency reports it from the interface timer, which a render faster than real time
        # does not wait for.)
        for mode in ("Stereo", "3"):
            out = os.path.join(folder, f"side-{mode}.wav")
            result = subprocess.run([host, "--plugin", "--input", take, "--sidechain", side, "--mode", mode,
                                     "--set", "6=0.75", "--block", "333", "--output", out],
                                    check=True, capture_output=True, text=True)
            latency = int(result.stdout.split("Latency:")[1].split()[0])
            results.append(wavfile.read(out)[1])
        assert np.array_equal(results[0], results[1]), "the mode by name and by number differ"
        in_process = os.path.join(folder, "in-process.wav")
        subprocess.run([host, "--in", take, "--sidechain", side, "--mode", "Stereo", "--set", "Out Gain=+12.00 dB",
                        "--block", "333", "--out", in_process], check=True, capture_output=True, text=True)
        expected = wavfile.read(in_process)[1]
        # A value sent as a parameter change glides in over the first block, as a host's automation does; after it
        # the two agree.
        got = results[0][latency + 1024:]
        error = np.max(np.abs(got - expected[1024: 1024 + len(got)]))
        assert error < 1e-6, f"through the library and in process differ by {error}"
    print("vornhelm-host --plugin renders the take through the library")


if __name__ == "__main__":
    main()
