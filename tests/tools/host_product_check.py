#!/usr/bin/env python3
"""vornhelm-host runs the product in process and renders through it.

Bare, it prints the seven host parameters in order with their texts, the default graph and the state chunk's round
trip, and writes vornhelm-out.wav of the built-in four seconds, which soxi reads without a warning; no library
demonstration lines, nothing on standard error. With files, the main take and the side-chain are
read, resampled to --rate and rendered in odd blocks with a mode and a value set. sox and numpy read every result:
32-bit float, finite, as long as the input at the chosen rate. Only the mode that "Mode" selects runs, and the
modes whose modules process are heard alone: "Stereo" and "Pan" against sox remixes, "Dynamics" by least squares,
"Spectrum" and "Transients" by numpy spectra and envelopes. With "Dry/Wet"
at 0 % the output is the plain blend of the two inputs by "A/B", scaled by "Out Gain". An output that cannot be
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
    """"Dry/Wet" at 0 % and "A/B" at 25 %: the output is "Dry A/B"'s constant-power blend of the two inputs at 0.25
    (cos and sin of pi/8), found by least squares; "Out Gain" at 75 % scales it by the gain its target shows."""
    a_path, b_path = os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")
    write_noise(a_path, 48000, 1.0, 1)
    write_noise(b_path, 48000, 1.0, 2)
    a, b = read_float(a_path), read_float(b_path)
    outputs = {}
    for gain in ("50%", "75%"):
        out = os.path.join(folder, "blend%s.wav" % gain[:2])
        run = subprocess.run([host, "--in", a_path, "--sidechain", b_path, "--set", "Dry/Wet=0%", "--set", "A/B=25%",
                              "--set", "Out Gain=" + gain, "--out", out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        shown = [line for line in run.stdout.splitlines() if "Volume & Panorama 1 - Gain:" in line]
        assert shown, run.stdout
        outputs[gain] = (read_float(out), float(shown[0].split(":")[-1].split()[0]))
    skip = 4096  # the ratio glides to its new value in the first block
    y, shown_db = outputs["50%"]
    assert shown_db == 0.0, shown_db
    design = np.stack([a[skip:].ravel(), b[skip:].ravel()], axis=1)
    weights, _, _, _ = np.linalg.lstsq(design, y[skip:].ravel(), rcond=None)
    expected = np.array([np.cos(np.pi / 8), np.sin(np.pi / 8)])
    assert np.all(np.abs(weights - expected) < 1e-4), (weights, expected)
    residual = y[skip:].ravel() - design @ weights
    assert np.sqrt(np.mean(residual ** 2)) < 1e-4, np.sqrt(np.mean(residual ** 2))
    louder, louder_db = outputs["75%"]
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
                              "--tempo", "98", "--mode", "Pitch", "--set", "Out Gain=75%", "--out", out],
                             capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        check_file(out, 48000, frames * 48000 // 44100)
        out_gain = [line for line in run.stdout.splitlines() if "-> Out Gain" in line]
        assert out_gain and out_gain[0].split()[-1] == "75.0%", out_gain
        assert "Modes running: Pitch" in run.stdout.splitlines(), "the chosen mode alone runs"

        # The take's own rate without --rate, and a mode by number.
        run = subprocess.run([host, "--in", take, "--mode", "13", "--out", out], capture_output=True, text=True)
        assert run.returncode == 0, run.stderr
        assert "Modes running: Pitch" in run.stdout.splitlines(), run.stdout
        check_file(out, 44100, frames)

        check_blend(host, folder)
        check_spectral_modes(host, folder)
        check_modes(host, folder)

        # Refused options: nothing rendered.
        for args in (["--mode", "Nowhere"], ["--block", "0"], ["--set", "Nothing=1"], ["--tempo"], ["--bogus", "1"]):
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
