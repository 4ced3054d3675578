#!/usr/bin/python3
"""Impulse responses for the dynamics module's convolution tests, made with numpy and encoded by the flac tool.

  response_oracle.py FOLDER   writes mono.flac, stereo.flac, silent.flac and long.flac (61 s) into FOLDER and prints
                              the 16-bit samples of mono.flac and stereo.flac (as decoded by flac -d) as float32
"""
import os
import subprocess
import sys
import wave

import numpy as np


def write(path, rate, channels):
    """channels: list of float arrays in -1..1; 16-bit PCM through a WAV and flac."""
    pcm = np.round(np.stack(channels, axis=1) * 32767).astype("<i2")
    wav = path[:-5] + ".wav"
    with wave.open(wav, "wb") as w:
        w.setnchannels(len(channels))
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())
    subprocess.run(["flac", "--silent", "--force", "-o", path, wav], check=True)
    os.remove(wav)
    # The flac tool decodes it back: the file holds exactly these samples.
    back = subprocess.run(["flac", "--silent", "--decode", "--stdout", "--force-raw-format", "--endian=little",
                           "--sign=signed", path], check=True, capture_output=True).stdout
    decoded = np.frombuffer(back, dtype="<i2").reshape(-1, len(channels))
    assert np.array_equal(decoded, pcm), path
    return (pcm.astype(np.float64) / 32768.0).T


def main():
    folder = sys.argv[1]
    rng = np.random.default_rng(7)
    n = 11025
    t = np.arange(n) / 44100.0
    decay = np.exp(-t / 0.05)
    mono = write(os.path.join(folder, "mono.flac"), 44100, [0.8 * rng.standard_normal(n) * decay / 3])
    stereo = write(os.path.join(folder, "stereo.flac"), 44100,
                   [0.8 * rng.standard_normal(n) * decay / 3, 0.5 * rng.standard_normal(n) * decay / 3])
    write(os.path.join(folder, "silent.flac"), 44100, [np.zeros(4410)])
    write(os.path.join(folder, "long.flac"), 8000, [0.01 * rng.standard_normal(61 * 8000)])
    sys.stdout.buffer.write(np.concatenate([mono[0], stereo[0], stereo[1]]).astype("<f4").tobytes())


if __name__ == "__main__":
    main()
