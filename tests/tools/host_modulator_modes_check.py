#!/usr/bin/env python3
"""Modulator modes heard through the product: vornhelm-host --settings loads the default graph with a "Volume &
Panorama" module after the Filter mode's blend and an "LFO0" driving its Gain (range 0.375..0.625 of -24..+24 dB,
so a modulator value v gives 6 v dB). numpy reads the output's block RMS against a render with the modulator off.

- "Envelope" (the level follower) on the side-chain of the built-in render, whose side chain pulses on every beat:
  the gain peaks once per beat of --tempo, the peaks 60/tempo s apart within one piece.
- "Pitch" on a sox glide from 220 to 880 Hz: the gain rises monotonically and follows aubio's yin track of the same
  file mapped onto the modulator's frequency range.
- "Random" without TrueRandom: two renders are bit-identical, and differ from the render with the modulator off.

Usage: host_modulator_modes_check.py HOST DEFAULT_SETTINGS
"""

import os
import subprocess
import sys
import tempfile
import warnings

import aubio
import numpy as np
from scipy.io import wavfile

BLOCK = 480  # analysis block, shorter than the host's piece of 512 samples
GAIN = 'Volume &amp; Panorama 1 - Gain'


def make_settings(default, path, mode, enabled=True, attributes="", items=""):
    """The default graph with the volume module placed after the Filter mode's blend and the modulator driving it.
    Text edits: the stored form's "#" attributes are no XML names, so no XML library reads it."""
    text = open(default, encoding="utf-8").read()
    start = text.index('FullName="Filter"')
    end = text.index("</Plugins>", start)
    volpan = ('<Plugin X="0" Y="7" Name="VolPan" FullName="Volume &amp; Panorama 1" BankCount="1"><Bank0/>'
              '<PluginSettings #="1"/></Plugin>')
    lfos = ('<LFOs><LFO0 Enabled="%d" Frequency="2" Mode="%s"%s>%s<Parameter ParameterName="%s" FullRange="4" '
            'Value="0.375" MaxValue="0.625"/></LFO0></LFOs>' % (int(enabled), mode, attributes, items, GAIN))
    text = text[:end] + volpan + "</Plugins>" + lfos + text[end + len("</Plugins>"):]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(path):
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    rate, data = wavfile.read(path)
    return rate, data.astype(np.float64)


def render(host, settings, out, source=None, tempo=120):
    command = [host, "--settings", settings, "--tempo", str(tempo), "--out", out]
    if source:
        command += ["--in", source]
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    return read(out)


def gain_db(y, reference, rate):
    """Block RMS of the output against the render without the modulator, in dB, with the block centres' times."""
    n = len(y) // BLOCK
    rms = lambda x: np.sqrt(np.mean(x[:n * BLOCK, 0].reshape(n, BLOCK) ** 2, axis=1))
    t = (np.arange(n) + 0.5) * BLOCK / rate
    return t, 20 * np.log10(rms(y) / np.maximum(rms(reference), 1e-12))


def check_follower(host, default, folder):
    """The side-chain pulse drives the follower: one gain peak per beat."""
    on, off = os.path.join(folder, "follower.xml"), os.path.join(folder, "follower_off.xml")
    envelope = '<Envelope LevelMin="-50" LevelMax="-6" Attack="0.001" Release="0.05"/>'
    make_settings(default, on, "Envelope", attributes=' SideChain="1"', items=envelope)
    make_settings(default, off, "Envelope", enabled=False, attributes=' SideChain="1"', items=envelope)
    for tempo in (90, 150):
        rate, reference = render(host, off, os.path.join(folder, "off%d.wav" % tempo), tempo=tempo)
        _, y = render(host, on, os.path.join(folder, "on%d.wav" % tempo), tempo=tempo)
        t, g = gain_db(y, reference, rate)
        beat = 60.0 / tempo
        assert g.max() > 3.0 and np.median(g) < -5.0, (tempo, g.max(), np.median(g))
        # The highest block of every beat, and the distances between them.
        peaks = []
        for k in range(int(t[-1] / beat)):
            near = (t >= k * beat) & (t < (k + 1) * beat)
            peaks.append(t[near][np.argmax(g[near])])
        gaps = np.diff(peaks)
        piece = 512.0 / rate
        assert len(gaps) >= 4 and np.all(np.abs(gaps - beat) <= piece + BLOCK / rate), (tempo, gaps)
        assert all(g[np.abs(t - p) <= 0.5 * BLOCK / rate].max() > 3.0 for p in peaks), tempo


def check_pitch(host, default, folder):
    """A glide from 220 to 880 Hz moves the gain monotonically, as aubio's track of the same file says."""
    glide = os.path.join(folder, "glide.wav")
    run = subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", glide, "synth", "4", "sine",
                          "220:880", "vol", "0.5"], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    lo, hi = np.log10(100.0), np.log10(2000.0)
    pitch = '<Pitch MinFrequency="%r" MaxFrequency="%r" Speed="1" MaxFrequencyRec="3.3"/>' % (lo, hi)
    on, off = os.path.join(folder, "pitch.xml"), os.path.join(folder, "pitch_off.xml")
    make_settings(default, on, "Pitch", items=pitch)
    make_settings(default, off, "Pitch", enabled=False, items=pitch)
    rate, reference = render(host, off, os.path.join(folder, "pitch_off.wav"), glide)
    _, y = render(host, on, os.path.join(folder, "pitch.wav"), glide)
    t, g = gain_db(y, reference, rate)

    _, x = read(glide)
    x = (x[:, 0] / 32768.0).astype(np.float32)
    tracker = aubio.pitch("yin", 4096, BLOCK, rate)
    tracker.set_unit("Hz")
    f = np.array([tracker(x[i * BLOCK:(i + 1) * BLOCK])[0] for i in range(len(g))])
    expected = 6.0 * (2.0 * (np.log10(np.maximum(f, 1.0)) - lo) / (hi - lo) - 1.0)
    keep = (t > 0.2) & (t < 3.9)
    assert np.all(np.diff(g[keep]) >= -0.02), np.diff(g[keep]).min()
    assert g[keep][-1] - g[keep][0] > 4.0, (g[keep][0], g[keep][-1])
    assert np.max(np.abs(g[keep] - expected[keep])) <= 0.3, np.max(np.abs(g[keep] - expected[keep]))


def check_random(host, default, folder):
    """Without TrueRandom the random steps are a function of the position: two renders agree to the bit."""
    random = '<Random Mode="Steps" Speed="1"/>'
    paths = [os.path.join(folder, name) for name in ("random.xml", "random_off.xml")]
    make_settings(default, paths[0], "Random", items=random)
    make_settings(default, paths[1], "Random", enabled=False, items=random)
    outs = [os.path.join(folder, name) for name in ("random1.wav", "random2.wav", "random_off.wav")]
    render(host, paths[0], outs[0])
    render(host, paths[0], outs[1])
    render(host, paths[1], outs[2])
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    data = [wavfile.read(p)[1].tobytes() for p in outs]  # the samples' bits (the files' headers may differ)
    assert data[0] == data[1], "two renders differ"
    assert data[0] != data[2], "the modulator changes nothing"


def main():
    host, default = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        check_follower(host, default, folder)
        check_pitch(host, default, folder)
        check_random(host, default, folder)
    print("modulator modes checked")


if __name__ == "__main__":
    main()
