#!/usr/bin/env python3
"""vornhelm-host runs the product in process and renders through it.

Bare, it prints the seven host parameters in order with their texts, the default graph and the state chunk's round
trip, and writes vornhelm-out.wav of the built-in four seconds, which soxi reads without a warning; no library
demonstration lines, nothing on standard error. With files, the main take and the side-chain are
read, resampled to --rate and rendered in odd blocks with a mode and a value set. sox and numpy read every result:
32-bit float, finite, as long as the input at the chosen rate. Only the mode that "Mode" selects runs, and the
modes whose modules process are heard alone: "Stereo" and "Pan" against sox remixes, "Dynamics" by least squares,
"Spectrum" and "Transients" by numpy spectra and envelopes, "Multi" against scipy's multiband split of the two
inputs, and the spectral transformer's "Pitch", "Shift", "Blur" and "Diffuser" by numpy spectra and envelopes (sox's
pitch for "Pitch"). With "Dry/Wet" at 0 % the output is the plain blend of the two inputs by "A/B", scaled by "Out
Gain". An output that cannot be
written leaves no file behind and exits non-zero with the reason; bad options are refused.

"Liquid" is heard against B, and "Morph" by numpy spectra of a sawtooth shaped by low-passed noise (scipy).

Usage: host_product_check.py HOST
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
import wave

import numpy as np
from scipy import signal
from scipy.io import wavfile

PARAMETERS = ["A/B", "Mode", "Dry/Wet", "Invert", "A Gain", "B Gain", "Out Gain"]
GRAPH = ["(0, 5) A", "(0, 9) Dry A/B", "(0,11) Dry/Wet", "(0,13) Volume & Panorama 1", "(1, 9) Wet A/B: Filter,",
         "(3, 5) B"]


def write_take(path, rate, seconds, channels, frequency):
    t = np.arange(int(rate * seconds)) / rate
    signal = 0.3 * np.sin(2 * np.pi * frequency * t)
    frames = np.stack([signal * (1.0 - 0.3 * c) for c in range(channels)], axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(frames * 32767).astype("<i2").tobytes())
    return len(t)


def write_noise(path, rate, seconds, seed):
    frames = np.random.default_rng(seed).uniform(-0.25, 0.25, size=(int(rate * seconds), 2))
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(frames * 32767).astype("<i2").tobytes())


def read_float(path):
    warnings.simplefilter("ignore", wavfile.WavFileWarning)
    _, data = wavfile.read(path)
    return data.astype(np.float64) / 32768.0 if data.dtype == np.int16 else data.astype(np.float64)


def check_blend(host, folder):
    """"Dry/Wet" at 0 % and "A/B" at 25 % ("75% A, 25% B"): the output is "Dry A/B"'s constant-power blend of the two
    inputs at 0.25 (cos and sin of pi/8), found by least squares; "Out Gain" at "+12.00 dB" scales it by the gain its
    target shows."""
    a_path, b_path = os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")
    write_noise(a_path, 48000, 1.0, 1)
    write_noise(b_path, 48000, 1.0, 2)
    a, b = read_float(a_path), read_float(b_path)
    outputs = {}
    for gain in ("0.00 dB", "+12.00 dB"):
        out = os.path.join(folder, "blend%s.wav" % gain[:3])
        run = subprocess.run([host, "--in", a_path, "--sidechain", b_path, "--set", "Dry/Wet=0%",
                              "--set", "A/B=75% A, 25% B",
                              "--set", "Out Gain=" + gain, "--out", out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        shown = [line for line in run.stdout.splitlines() if "Volume & Panorama 1 - Gain:" in line]
        assert shown, run.stdout
        outputs[gain] = (read_float(out), float(shown[0].split(":")[-1].split()[0]))
    skip = 4096  # the ratio glides to its new value in the first block
    y, shown_db = outputs["0.00 dB"]
    assert shown_db == 0.0, shown_db
    design = np.stack([a[skip:].ravel(), b[skip:].ravel()], axis=1)
    weights, _, _, _ = np.linalg.lstsq(design, y[skip:].ravel(), rcond=None)
    expected = np.array([np.cos(np.pi / 8), np.sin(np.pi / 8)])
    assert np.all(np.abs(weights - expected) < 1e-4), (weights, expected)
    residual = y[skip:].ravel() - design @ weights
    assert np.sqrt(np.mean(residual ** 2)) < 1e-4, np.sqrt(np.mean(residual ** 2))
    louder, louder_db = outputs["+12.00 dB"]
    assert louder_db == 12.0, louder_db
    measured = 20 * np.log10(np.sqrt(np.mean(louder[skip:] ** 2)) / np.sqrt(np.mean(y[skip:] ** 2)))
    assert abs(measured - louder_db) <= 0.05, (measured, louder_db)


def check_spectral_modes(host, folder):
    """"Liquid" and "Morph", whose spectral modules add their frame size to the latency the host trims."""
    rate = 48000
    t = np.arange(rate) / rate
    rng = np.random.default_rng(11)
    a_path, b_path = os.path.join(folder, "liquid-a.wav"), os.path.join(folder, "liquid-b.wav")
    write_frames(a_path, np.stack([0.3 * np.sin(2 * np.pi * 440 * t), 0.2 * np.sin(2 * np.pi * 660 * t)], axis=1))
    write_frames(b_path, np.stack([0.25 * np.sin(2 * np.pi * 550 * t) + 0.02 * rng.standard_normal(len(t)),
                                   0.15 * np.sin(2 * np.pi * 770 * t)], axis=1))
    # "Liquid": the EQ splits' curves at 1 send all of A to the blend that keeps A's (silent) rest and all of B to
    # the one that plays B, so the output is B, aligned once the host has trimmed the latency.
    got = render_mode(host, folder, "Liquid", a_path, b_path)
    b = read_float(b_path)
    skip = 16384
    for c in (0, 1):
        error = got[skip:, c] - b[skip:, c]
        ratio = np.sqrt(np.mean(error ** 2)) / np.sqrt(np.mean(b[skip:, c] ** 2))
        assert 20 * np.log10(ratio + 1e-30) < -60, (c, 20 * np.log10(ratio + 1e-30))

    # "Morph" ("Ratio" 50 %, "Dry range" 25 % stored): a 220 Hz sawtooth A with the envelope of noise low-passed at
    # 1 kHz (B). A's partials stay where they are, and those above 2 kHz fall at least 12 dB further against those
    # below 500 Hz than in A.
    n = 2 * rate
    t = np.arange(n) / rate
    saw = 0.3 * signal.sawtooth(2 * np.pi * 220 * t)
    noise = signal.sosfilt(signal.butter(8, 1000, fs=rate, output="sos"), rng.standard_normal((n, 2)), axis=0)
    noise *= 0.25 / np.max(np.abs(noise))
    saw_path, noise_path = os.path.join(folder, "morph-a.wav"), os.path.join(folder, "morph-b.wav")
    write_frames(saw_path, np.stack([saw, 0.8 * saw], axis=1))
    write_frames(noise_path, noise)
    got = render_mode(host, folder, "Morph", saw_path, noise_path)
    source = read_float(saw_path)
    assert np.all(np.isfinite(got)), "not finite"
    size, start = 65536, rate // 2
    frequencies = np.fft.rfftfreq(size, 1 / rate)

    def spectrum(x):
        return 20 * np.log10(np.abs(np.fft.rfft(x[start:start + size] * np.hanning(size))) + 1e-30)

    def level(s, hz, width):
        return np.max(s[np.abs(frequencies - hz) < width])

    low = [k for k in range(1, 40) if k * 220 < 500]
    high = [k for k in range(1, 40) if 2000 < k * 220 < 8000]
    for c in (0, 1):
        out, before = spectrum(got[:, c]), spectrum(source[:, c])
        for k in range(1, 7):
            assert level(out, k * 220, 15) > level(out, (k + 0.5) * 220, 40) + 10, (c, k)
        tilt = np.mean([level(out, k * 220, 15) for k in low]) - np.mean([level(out, k * 220, 15) for k in high])
        tilt_a = np.mean([level(before, k * 220, 15) for k in low]) - np.mean([level(before, k * 220, 15)
                                                                             for k in high])
        assert tilt >= tilt_a + 12, (c, tilt, tilt_a)


def write_frames(path, frames, rate=48000):
    with wave.open(path, "wb") as w:
        w.setnchannels(frames.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.round(np.clip(frames, -1.0, 1.0) * 32767).astype("<i2").tobytes())


def render_mode(host, folder, mode, a, b):
    out = os.path.join(folder, "mode-%s.wav" % mode.lower())
    run = subprocess.run([host, "--in", a, "--sidechain", b, "--mode", mode, "--out", out], capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    assert "Modes running: " + mode in run.stdout.splitlines(), (mode, run.stdout)
    return read_float(out)


def sox_reference(folder, name, inputs, remix):
    """sox merges the inputs' channels in order and remixes them into a 32-bit float file."""
    out = os.path.join(folder, name)
    subprocess.run(["sox", "-M"] + inputs + ["-e", "floating-point", "-b", "32", out, "remix"] + remix, check=True)
    return read_float(out)


def check_modes(host, folder):
    """The blend modes whose modules process, each heard alone through "--mode": A on the main input, B on the
    side-chain, both distinct in every channel."""
    rate = 48000
    t = np.arange(rate) / rate
    rng = np.random.default_rng(7)
    a_path, b_path = os.path.join(folder, "mode-a.wav"), os.path.join(folder, "mode-b.wav")
    write_frames(a_path, np.stack([0.3 * np.sin(2 * np.pi * 440 * t), 0.2 * np.sin(2 * np.pi * 660 * t)], axis=1))
    write_frames(b_path, np.stack([0.25 * np.sin(2 * np.pi * 550 * t) + 0.02 * rng.standard_normal(len(t)),
                                   0.15 * np.sin(2 * np.pi * 770 * t)], axis=1))
    skip = 4096  # the blends glide to their stored ratios in the first block

    # "Stereo": the mid of B and the side of A, L = mid B + side A and R = mid B - side A.
    got = render_mode(host, folder, "Stereo", a_path, b_path)
    want = sox_reference(folder, "stereo-ref.wav", [b_path, a_path],
                         ["1v0.5,2v0.5,3v0.5,4v-0.5", "1v0.5,2v0.5,3v-0.5,4v0.5"])
    assert np.max(np.abs(got[skip:] - want[skip:])) < 1e-4, np.max(np.abs(got[skip:] - want[skip:]))

    # "Pan": the left of B and the right of A.
    got = render_mode(host, folder, "Pan", a_path, b_path)
    want = sox_reference(folder, "pan-ref.wav", [b_path, a_path], ["1", "4"])
    assert np.max(np.abs(got[skip:] - want[skip:])) < 1e-4, np.max(np.abs(got[skip:] - want[skip:]))

    # "Dynamics": its stored level value fixes the split, B whole and A below -90 dB.
    got = render_mode(host, folder, "Dynamics", a_path, b_path)
    a, b = read_float(a_path), read_float(b_path)
    for c in (0, 1):
        design = np.stack([a[skip:, 0], a[skip:, 1], b[skip:, 0], b[skip:, 1]], axis=1)
        weights, _, _, _ = np.linalg.lstsq(design, got[skip:, c], rcond=None)
        assert abs(weights[2 + c] - 1.0) < 1e-4 and abs(weights[3 - c]) < 1e-4, (c, weights)
        assert np.all(np.abs(weights[:2]) < 10 ** (-90 / 20)), (c, weights)

    # "Spectrum" with a silent B: A's tone is kept and its noise floor lowered.
    tone = 0.3 * np.sin(2 * np.pi * 1000 * np.arange(2 * rate) / rate)
    noise = 0.01 * rng.standard_normal(2 * rate)
    spectral_path, silent_path = os.path.join(folder, "spectral-a.wav"), os.path.join(folder, "silent.wav")
    write_frames(spectral_path, np.stack([tone + noise, tone + 0.9 * noise], axis=1))
    write_frames(silent_path, np.zeros((2 * rate, 2)))
    got = render_mode(host, folder, "Spectrum", spectral_path, silent_path)
    source = read_float(spectral_path)
    size = 32768
    frequencies = np.fft.rfftfreq(size, 1 / rate)
    near = np.abs(frequencies - 1000) < 10
    floor = (np.abs(frequencies - 1000) > 200) & (frequencies > 100) & (frequencies < 20000)
    for c in (0, 1):
        def level(x):
            return 20 * np.log10(np.abs(np.fft.rfft(x[8192:8192 + size, c] * np.hanning(size))) + 1e-30)
        kept, before = level(got), level(source)
        assert abs(np.max(kept[near]) - np.max(before[near])) < 0.5, (c, np.max(kept[near]), np.max(before[near]))
        assert np.median(kept[floor]) < np.median(before[floor]) - 20, (c, np.median(kept[floor]),
                                                                        np.median(before[floor]))

    # "Transients": A's onsets over B's steady part, as envelopes over 5 ms show.
    clicks = np.zeros(2 * rate)
    onsets = [int(k * 0.25 * rate) + 2000 for k in range(1, 8)]
    for start in onsets:
        clicks[start:start + 2400] += 0.6 * np.exp(-np.arange(2400) / 300) * rng.standard_normal(2400)
    steady = 0.2 * np.sin(2 * np.pi * 220 * np.arange(2 * rate) / rate)
    clicks_path, steady_path = os.path.join(folder, "clicks.wav"), os.path.join(folder, "steady.wav")
    write_frames(clicks_path, np.stack([clicks, clicks], axis=1))
    write_frames(steady_path, np.stack([steady, steady], axis=1))
    got = render_mode(host, folder, "Transients", clicks_path, steady_path)

    def envelope(x):
        return np.sqrt(np.convolve(x ** 2, np.ones(240) / 240, "same"))
    out, attack, sustain = envelope(got[:, 0]), envelope(read_float(clicks_path)[:, 0]), envelope(steady)
    for start in onsets:
        assert out[start + 100] > 0.8 * attack[start + 100] > 2 * sustain[start + 100], (start, out[start + 100])
        assert abs(out[start + 6000] - sustain[start + 6000]) < 0.1 * sustain[start + 6000], (start, out[start + 6000])


def spectrum_db(x, rate, size=65536):
    """The level in dB of a full-scale sine's amplitude of each line of x's last `size` samples (Hann window)."""
    window = np.hanning(size)
    magnitude = np.abs(np.fft.rfft(x[-size:] * window)) / (np.sum(window) / 2)
    return np.fft.rfftfreq(size, 1 / rate), 20 * np.log10(magnitude + 1e-30)


def strongest_line(x, rate):
    """The strongest line of x: its frequency (parabolic interpolation) and level in dB."""
    frequencies, db = spectrum_db(x, rate)
    k = int(np.argmax(db[1:-1])) + 1
    a, b, c = db[k - 1], db[k], db[k + 1]
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + offset) * (frequencies[1] - frequencies[0]), b


def level_near(x, rate, frequency, width=10.0):
    frequencies, db = spectrum_db(x, rate)
    return np.max(db[np.abs(frequencies - frequency) <= width])


def render_trimmed(host, folder, mode, a, b):
    """A mode's render and the latency the host reports trimming from its start."""
    out = os.path.join(folder, "mode-%s.wav" % mode.lower())
    run = subprocess.run([host, "--in", a, "--sidechain", b, "--mode", mode, "--out", out], capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    assert "Modes running: " + mode in run.stdout.splitlines(), (mode, run.stdout)
    trimmed = re.search(r"(\d+) samples of latency trimmed", run.stdout)
    assert trimmed, run.stdout
    return read_float(out), int(trimmed.group(1))


def check_transformer_modes(host, folder):
    """The modes on the spectral transformer, A on the main input and B on the side-chain, each alone against
    silence on the other: "Pitch" (A an octave down, B an octave up, against sox's pitch), "Shift" (A and B moved
    by 1000 x 0.5^3 = 125 Hz down and up), "Blur" (a burst smeared into a decaying tail, a tone's line kept) and
    "Diffuser" (a tone's line spread at its level). The spectral frames' latency (2048 samples at 48 kHz) is
    trimmed by the host, so the output lines up with the input."""
    rate = 48000
    n = 3 * rate
    t = np.arange(n) / rate
    silent = os.path.join(folder, "transformer-silent.wav")
    write_frames(silent, np.zeros((n, 2)))

    def tone_file(name, frequency):
        path = os.path.join(folder, name)
        tone = 0.3 * np.sin(2 * np.pi * frequency * t)
        write_frames(path, np.stack([tone, tone], axis=1))
        return path

    def heard(mode, path, on_b):
        got, latency = render_trimmed(host, folder, mode, silent if on_b else path, path if on_b else silent)
        assert latency == 2048, (mode, latency)
        assert got.shape == (n, 2) and np.all(np.isfinite(got)), (mode, got.shape)
        return got

    def moved(mode, frequency, want, on_b):
        path = tone_file("transformer-%d.wav" % frequency, frequency)
        got = heard(mode, path, on_b)
        source = read_float(path)[:, 0]
        f_in, db_in = strongest_line(source, rate)
        for c in (0, 1):
            f_out, db_out = strongest_line(got[:, c], rate)
            assert abs(f_out - want) < 0.005 * want, (mode, frequency, c, f_out, want)
            assert abs(db_out - db_in) < 3.0, (mode, frequency, c, db_out, db_in)
            assert level_near(got[:, c], rate, f_in) < db_in - 30.0, (mode, frequency, c)
        return path, got

    # "Pitch": the graph's -12 semitones on A and +12 on B; sox's pitch -1200 and +1200 agree on the lines.
    for frequency, cents, want, on_b in ((440, -1200, 220.0, False), (1000, 1200, 2000.0, True)):
        path, got = moved("Pitch", frequency, want, on_b)
        reference = os.path.join(folder, "sox-pitch-%d.wav" % frequency)
        subprocess.run(["sox", path, "-e", "floating-point", "-b", "32", reference, "pitch", str(cents)], check=True)
        f_sox, _ = strongest_line(read_float(reference)[:, 0], rate)
        f_out, _ = strongest_line(got[:, 0], rate)
        assert abs(f_out - f_sox) < 0.005 * f_sox, (frequency, f_out, f_sox)

    # "Shift": -0.5 on A and +0.5 on B, 1000 x 0.5^3 = 125 Hz each way.
    moved("Shift", 1000, 875.0, False)
    moved("Shift", 2000, 2125.0, True)

    # "Blur" (smearing 0.5 over the default 0.1 s): a 50 ms burst leaves a tail that decays steadily, no slower than
    # the history's bound (the factor sqrt(0.5) per 9 frames of 512 samples: 31 dB/s) and far slower than the dry
    # burst's end; it starts where the burst does.
    rng = np.random.default_rng(11)
    start, length = rate // 2, 2400
    burst = np.zeros(n)
    burst[start:start + length] = 0.5 * rng.standard_normal(length)
    burst_path = os.path.join(folder, "transformer-burst.wav")
    write_frames(burst_path, np.stack([burst, burst], axis=1))

    def envelope_db(x, width=480):
        return 10 * np.log10(np.convolve(x ** 2, np.ones(width) / width, "same") + 1e-30)

    for on_b in (False, True):
        got = heard("Blur", burst_path, on_b)
        for c in (0, 1):
            e = envelope_db(got[:, c])
            peak = np.max(e[start:start + length])
            onset = int(np.argmax(e > peak - 20))
            assert abs(onset - start) <= 2048, (on_b, c, onset, start)
            end = start + length
            after = np.arange(end + rate // 10, end + rate, 480)
            slope = np.polyfit(after / rate, e[after], 1)[0]
            assert -150.0 < slope < -25.0, (on_b, c, slope)
            assert e[end + rate // 10] > peak - 30, (on_b, c, e[end + rate // 10], peak)
            assert np.max(e[end + 2 * rate - 4800:end + 2 * rate]) < peak - 50, (on_b, c)
        tone = tone_file("transformer-blur-1000.wav", 1000)
        got = heard("Blur", tone, on_b)
        _, db_in = strongest_line(read_float(tone)[:, 0], rate)
        for c in (0, 1):
            f_out, db_out = strongest_line(got[:, c], rate)
            frequencies, db = spectrum_db(got[:, c], rate)
            assert abs(f_out - 1000.0) < 2.0, (on_b, c, f_out)
            assert db_in - 9.0 < db_out < db_in + 1.0, (on_b, c, db_out, db_in)
            assert np.max(db[np.abs(frequencies - 1000) > 200]) < db_out - 30, (on_b, c)

    # "Diffuser": the random variation spreads A's line (the band 20 dB below its peak at least five times as wide
    # as the input's) while the power around it stays within 3 dB; on B, smeared as well, the line spreads too.
    tone = tone_file("transformer-diffuser-1000.wav", 1000)
    source = read_float(tone)[:, 0]
    frequencies, db_in = spectrum_db(source, rate)

    def spread(db):
        return np.sum(db > np.max(db) - 20) * (frequencies[1] - frequencies[0])

    def power_near(db):
        near = np.abs(frequencies - 1000) < 100
        return 10 * np.log10(np.sum(10 ** (db[near] / 10)))

    for on_b in (False, True):
        got = heard("Diffuser", tone, on_b)
        for c in (0, 1):
            _, db_out = spectrum_db(got[:, c], rate)
            assert spread(db_out) >= 5 * spread(db_in) and spread(db_out) >= 20.0, (on_b, c, spread(db_out))
            assert abs(frequencies[np.argmax(db_out)] - 1000) < 50, (on_b, c)
            if not on_b:
                assert abs(power_near(db_out) - power_near(db_in)) < 3.0, (c, power_near(db_out), power_near(db_in))


def multiband_split(x, limits, rate):
    """scipy's model of the analog multiband split: fourth-order Linkwitz-Riley (Butterworth squared) splits, band k
    high-passed at the splits below it, low-passed at its own and passed through the all-pass (low plus high) of
    every split above it, so the bands sum to an all-pass."""
    def lr(frequency, kind):
        sections = signal.butter(2, frequency, kind, fs=rate, output="sos")
        return np.vstack([sections, sections])
    bands = []
    for k in range(len(limits) + 1):
        y = x
        for j in range(k):
            y = signal.sosfilt(lr(limits[j], "high"), y, axis=0)
        if k < len(limits):
            y = signal.sosfilt(lr(limits[k], "low"), y, axis=0)
        for j in range(k + 1, len(limits)):
            y = signal.sosfilt(lr(limits[j], "low"), y, axis=0) + signal.sosfilt(lr(limits[j], "high"), y, axis=0)
        bands.append(y)
    return bands


def check_multi(host, folder):
    """"Multi" at the middle "A/B": six bands split at 100, 300, 1000, 3000 and 8000 Hz, the odd bands (1, 3, 5)
    taken from B and the even ones from A. Both inputs are noise band-limited to the middle of each band, distinct
    per input and channel; the output is scipy's split of each input summed over its bands, sample by sample, and
    the swapped assignment is far from it."""
    rate = 48000
    limits = [100, 300, 1000, 3000, 8000]
    middles = [(30, 70), (140, 220), (450, 700), (1400, 2200), (4300, 5800), (11000, 16000)]

    def band_noise(seed):
        rng = np.random.default_rng(seed)
        x = sum(signal.sosfilt(signal.butter(6, middle, "bandpass", fs=rate, output="sos"),
                               rng.standard_normal((3 * rate, 2)), axis=0) for middle in middles)
        return 0.5 * x / np.max(np.abs(x))
    a_path, b_path = os.path.join(folder, "multi-a.wav"), os.path.join(folder, "multi-b.wav")
    write_frames(a_path, band_noise(11))
    write_frames(b_path, band_noise(12))
    a, b = read_float(a_path), read_float(b_path)
    got = render_mode(host, folder, "Multi", a_path, b_path)
    bands_a, bands_b = multiband_split(a, limits, rate), multiband_split(b, limits, rate)
    want = sum(bands_b[k] if k % 2 == 0 else bands_a[k] for k in range(6))
    swapped = sum(bands_a[k] if k % 2 == 0 else bands_b[k] for k in range(6))
    skip = 4096  # the band ratios glide to their values in the first block
    level = np.sqrt(np.mean(want[skip:] ** 2))
    assert level > 0.05, level
    assert np.max(np.abs(got[skip:] - want[skip:])) < 1e-4, np.max(np.abs(got[skip:] - want[skip:]))
    assert np.sqrt(np.mean((got[skip:] - swapped[skip:]) ** 2)) > 0.5 * level, "odd and even bands swapped"
    # Each band's middle holds mostly its own input: the output's Welch level there is that of the band of B (odd
    # bands) or of A (even bands), the other input's skirts from the neighbouring bands adding less than 0.6 dB.
    for c in (0, 1):
        f, out_power = signal.welch(got[skip:, c], rate, nperseg=8192)
        for k, (low, high) in enumerate(middles):
            inside = (f > low * 1.1) & (f < high * 0.9)
            own = bands_b[k] if k % 2 == 0 else bands_a[k]
            _, own_power = signal.welch(own[skip:, c], rate, nperseg=8192)
            ratio = 10 * np.log10(np.mean(out_power[inside]) / np.mean(own_power[inside]))
            assert abs(ratio) < 0.6, (c, k, ratio)


def sox_info(path):
    rate = subprocess.run(["sox", "--i", "-r", path], capture_output=True, text=True, check=True).stdout.strip()
    channels = subprocess.run(["sox", "--i", "-c", path], capture_output=True, text=True, check=True).stdout.strip()
    encoding = subprocess.run(["sox", "--i", "-e", path], capture_output=True, text=True, check=True).stdout.strip()
    samples = subprocess.run(["sox", "--i", "-s", path], capture_output=True, text=True, check=True).stdout.strip()
    return int(float(rate)), int(channels), encoding, int(samples)


def check_file(path, rate, frames):
    warnings.simplefilter("ignore", wavfile.WavFileWarning)  # libsndfile adds a PEAK chunk
    got_rate, data = wavfile.read(path)
    assert got_rate == rate, (path, got_rate, rate)
    assert data.dtype == np.float32, data.dtype
    assert data.shape == (frames, 2), (data.shape, frames)
    assert np.all(np.isfinite(data)), "not finite"
    assert np.max(np.abs(data)) > 1e-4, "silent"
    info = sox_info(path)
    assert info == (rate, 2, "Floating Point PCM", frames), info


def main():
    host = os.path.abspath(sys.argv[1])
    if not shutil.which("sox"):
        raise SystemExit("sox is missing: run scripts/setup")
    with tempfile.TemporaryDirectory() as folder:
        # Bare: the built-in signals into vornhelm-out.wav in the working folder.
        bare = subprocess.run([host], cwd=folder, capture_output=True, text=True)
        assert bare.returncode == 0, bare.stderr
        lines = bare.stdout.splitlines()
        # What a user needs and nothing else: no library demonstrations, nothing on standard error.
        assert lines[0].startswith("Plug-in:       Vornhelm "), lines[0]
        assert [line.split(":")[0] for line in lines[1:4]] == ["Manufacturer", "Product", "VST3 class ID"], lines[:4]
        for demonstration in ("Message:", "Numbers:", "Scanned:", "Path:", "Exception:", "Module:", "Released:"):
            assert not any(line.startswith(demonstration) for line in lines), (demonstration, bare.stdout)
        assert bare.stderr == "", bare.stderr
        start = lines.index("Parameters:    7 for the host")
        for name, line in zip(PARAMETERS, lines[start + 1:start + 8]):
            assert re.match(r"^  \S+ -> " + re.escape(name) + r"\s+\S", line), (name, line)
        graph = [line.strip() for line in lines if line.startswith("  (")]
        assert len(graph) == 6, graph
        for want, got in zip(GRAPH, graph):
            assert got.startswith(want), (want, got)
        assert "a second instance loads it to the same values" in bare.stdout, bare.stdout
        assert "Modes running: Filter" in lines, "the default mode alone runs"
        # The host texts follow the value modes: "Mode" by its bank's name, "A/B" by its banks with percents, the
        # gains by their targets' texts.
        shown = dict(re.match(r"^  \S+ -> (.+?)\s{2,}(.*)$", line).groups() for line in lines[start + 1:start + 8])
        assert shown["Mode"] == "Filter", shown
        assert shown["A/B"] == "50% A, 50% B", shown
        assert shown["Out Gain"] == "0.00 dB", shown
        assert "Rendering" not in bare.stdout, "a progress bar only on a terminal"
        check_file(os.path.join(folder, "vornhelm-out.wav"), 48000, 4 * 48000)
        soxi = subprocess.run(["soxi", os.path.join(folder, "vornhelm-out.wav")], capture_output=True, text=True)
        assert soxi.returncode == 0 and soxi.stderr == "", f"soxi warns: {soxi.stderr}"

        # Files at other rates, resampled to --rate; the side-chain shorter than the take is padded.
        take = os.path.join(folder, "take.wav")
        side = os.path.join(folder, "side.wav")
        frames = write_take(take, 44100, 1.5, 2, 330.0)
        write_take(side, 22050, 0.5, 1, 60.0)
        out = os.path.join(folder, "render.wav")
        run = subprocess.run([host, "--in", take, "--sidechain", side, "--rate", "48000", "--block", "333",
                              "--tempo", "98", "--mode", "Pitch", "--set", "Out Gain=+12 dB", "--out", out],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        check_file(out, 48000, frames * 48000 // 44100)
        out_gain = [line for line in run.stdout.splitlines() if "-> Out Gain" in line]
        assert out_gain and out_gain[0].split()[-2:] == ["+12.00", "dB"], out_gain
        assert "Modes running: Pitch" in run.stdout.splitlines(), "the chosen mode alone runs"

        # "Mode" takes its names back through --set, as a host's text entry does.
        run = subprocess.run([host, "--in", take, "--set", "Mode=Pitch", "--out", out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        assert "Modes running: Pitch" in run.stdout.splitlines(), run.stdout
        assert any(re.match(r"^  \S+ -> Mode\s+Pitch$", line) for line in run.stdout.splitlines()), run.stdout

        # The take's own rate without --rate, and a mode by number.
        run = subprocess.run([host, "--in", take, "--mode", "13", "--out", out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        assert "Modes running: Pitch" in run.stdout.splitlines(), run.stdout
        check_file(out, 44100, frames)

        check_blend(host, folder)
        check_spectral_modes(host, folder)
        check_modes(host, folder)
        check_transformer_modes(host, folder)
        check_multi(host, folder)

        # Refused options: nothing rendered.
        for args in (["--mode", "Nowhere"], ["--block", "0"], ["--set", "Nothing=1"], ["--set", "Mode=Nowhere"],
                     ["--set", "A/B=25%"], ["--tempo"], ["--bogus", "1"]):
            refused = subprocess.run([host] + args + ["--out", os.path.join(folder, "refused.wav")],
                                     capture_output=True, text=True)
            assert refused.returncode == 2, args
            assert "vornhelm-host:" in refused.stderr, (args, refused.stderr)
            assert not os.path.exists(os.path.join(folder, "refused.wav")), args

        # An output that cannot be written: the reason, a non-zero exit and no file left behind.
        blocked = os.path.join(folder, "blocked")
        os.mkdir(blocked)
        before = sorted(os.listdir(folder))
        for target in (blocked, os.path.join(folder, "missing", "out.wav")):
            failed = subprocess.run([host, "--in", take, "--out", target], capture_output=True, text=True)
            assert failed.returncode != 0, target
            assert "cannot write " + target + ": " in failed.stderr, failed.stderr
            assert len(failed.stderr.split(": ", 2)[-1].strip()) > 0, failed.stderr
        assert sorted(os.listdir(folder)) == before, (before, os.listdir(folder))
        assert os.listdir(blocked) == [], os.listdir(blocked)
    print("vornhelm-host runs the product and renders through it")


if __name__ == "__main__":
    main()
