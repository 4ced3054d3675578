#!/usr/bin/env python3
"""A modulator heard through the product: vornhelm-host --settings loads the default graph with the default mode's
nested host ("Filter") given a "Volume & Panorama" module on its output path and an "LFO0" that drives that
module's Gain (range 0.375..0.625 of -24..+24 dB, so a sine of 6 dB around 0 dB). numpy reads the renders: the
output's block RMS against a render with the modulator off gives the gain in dB, and a least-squares sine fit gives
its rate, depth and phase. Free-running at 2 Hz it starts at the shape's first value; tempo-synchronised at 1/4 it
runs one cycle per beat (1.5 Hz at 90 bpm, 2.5 Hz at 150) with its peaks on the beats of the host's position. A
settings file that does not load is refused with its reason and nothing is written.

Usage: host_modulator_check.py HOST DEFAULT_SETTINGS
"""

import os
import subprocess
import sys
import tempfile
import warnings
import wave

import numpy as np
from scipy.io import wavfile

RATE = 48000
BLOCK = 480  # 10 ms, six periods of the 600 Hz input
DEPTH_DB = 6.0  # (0.625 - 0.375) / 2 of the Gain's 48 dB


def make_settings(default, path, enabled=True, sync=""):
    """The default graph with the volume module placed after the Filter mode's blend and the modulator driving it.
    Text edits: the stored form's "#" attributes are no XML names, so no XML library reads it."""
    text = open(default, encoding="utf-8").read()
    start = text.index('FullName="Filter"')
    end = text.index("</Plugins>", start)
    volpan = ('<Plugin X="0" Y="7" Name="VolPan" FullName="Volume &amp; Panorama 1" BankCount="1"><Bank0/>'
              '<PluginSettings #="1"/></Plugin>')
    lfos = ('<LFOs><LFO0 Enabled="%d" Frequency="2" Mode="Normal">%s<Parameter ParameterName="Volume &amp; '
            'Panorama 1 - Gain" FullRange="4" Value="0.375" MaxValue="0.625"/></LFO0></LFOs>' % (int(enabled), sync))
    text = text[:end] + volpan + "</Plugins>" + lfos + text[end + len("</Plugins>"):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_sine(path, seconds=4.0):
    t = np.arange(int(RATE * seconds)) / RATE
    x = 0.25 * np.sin(2 * np.pi * 600 * t)
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.round(np.stack([x, x], axis=1) * 32767).astype("<i2").tobytes())


def read(path):
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    _, data = wavfile.read(path)
    return data.astype(np.float64)


def render(host, settings, source, out, tempo=120):
    run = subprocess.run([host, "--settings", settings, "--in", source, "--tempo", str(tempo), "--out", out],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return read(out)


def gain_db(y, reference):
    """Block RMS of the output against the render without the modulator, in dB, with the block centres' times."""
    n = len(y) // BLOCK
    rms = lambda x: np.sqrt(np.mean(x[:n * BLOCK, 0].reshape(n, BLOCK) ** 2, axis=1))
    t = (np.arange(n) + 0.5) * BLOCK / RATE
    return t, 20 * np.log10(rms(y) / rms(reference))


def fit_sine(t, g, guess):
    """Least squares of g ≈ a sin(2 pi f t) + b cos(2 pi f t) + c over a fine grid of f around the guess."""
    best = None
    for f in np.linspace(guess * 0.9, guess * 1.1, 4001):
        design = np.stack([np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t), np.ones_like(t)], axis=1)
        c, _, _, _ = np.linalg.lstsq(design, g, rcond=None)
        residual = np.sum((design @ c - g) ** 2)
        if best is None or residual < best[0]:
            best = (residual, f, c)
    residual, f, c = best
    return f, np.hypot(c[0], c[1]), np.arctan2(c[1], c[0]), c[2], np.sqrt(residual / len(t))


def check(host, default, folder):
    source = os.path.join(folder, "sine.wav")
    write_sine(source)
    paths = {name: os.path.join(folder, name + ".xml") for name in ("free", "off", "sync")}
    make_settings(default, paths["free"])
    make_settings(default, paths["off"], enabled=False)
    make_settings(default, paths["sync"], sync='<Sync Enabled="1" Length="2"/>')
    reference = render(host, paths["off"], source, os.path.join(folder, "off.wav"))
    assert np.sqrt(np.mean(reference ** 2)) > 1e-3, "the Filter mode passes the 600 Hz input"

    # Free running: 2 Hz, 6 dB, starting at the sine's first value (phase 0, rising).
    y = render(host, paths["free"], source, os.path.join(folder, "free.wav"))
    t, g = gain_db(y, reference)
    keep = t > 0.05
    f, depth, phase, offset, residual = fit_sine(t[keep], g[keep], 2.0)
    assert abs(f - 2.0) <= 0.005 * 2.0, f
    assert abs(depth - DEPTH_DB) <= 0.1, depth
    assert abs(phase) <= 0.05, phase
    assert abs(offset) <= 0.1 and residual <= 0.1, (offset, residual)

    # Tempo sync at 1/4: one cycle a beat, the Phase default 0.25 putting the peaks on the beats.
    for tempo in (90, 150):
        y = render(host, paths["sync"], source, os.path.join(folder, "sync%d.wav" % tempo), tempo)
        t, g = gain_db(y, reference)
        keep = t > 0.05
        rate = tempo / 60.0
        f, depth, phase, offset, residual = fit_sine(t[keep], g[keep], rate)
        assert abs(f - rate) <= 0.005 * rate, (tempo, f)
        assert abs(depth - DEPTH_DB) <= 0.1, (tempo, depth)
        assert abs(phase - np.pi / 2) <= 0.05, (tempo, phase)
        beats = np.arange(1, int(t[-1] * rate)) / rate
        for beat in beats:
            near = np.abs(t - beat) <= 0.5 / rate
            peak = t[near][np.argmax(g[near])]
            assert abs(peak - beat) <= 1.5 * BLOCK / RATE, (tempo, beat, peak)

    # Refusals: a file that is not there and one that is no settings at all; nothing is written.
    garbage = os.path.join(folder, "garbage.xml")
    with open(garbage, "wb") as f:
        f.write(b"\x00MBX\x07\xff\xff\xff\xff truncated")
    for bad in (os.path.join(folder, "missing.xml"), garbage):
        out = os.path.join(folder, "refused.wav")
        run = subprocess.run([host, "--settings", bad, "--in", source, "--out", out], capture_output=True, text=True)
        assert run.returncode == 1, (bad, run.returncode, run.stdout)
        assert "do not load" in run.stderr, run.stderr
        assert not os.path.exists(out), bad


def main():
    host, default = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        check(host, default, folder)
    print("modulator renders checked")


if __name__ == "__main__":
    main()
