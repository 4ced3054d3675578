#!/usr/bin/env python3
"""vornhelm-host runs the product in process and renders through it.

Bare, it prints the seven host parameters in order with their texts, the default graph and the state chunk's round
trip, and writes vornhelm-out.wav of the built-in four seconds, which soxi reads without a warning; no library
demonstration lines, nothing on standard error. With files, the main take and the side-chain are
read, resampled to --rate and rendered in odd blocks with a mode and a value set. sox and numpy read every result:
32-bit float, finite, as long as the input at the chosen rate. Only the mode that "Mode" selects runs. With "Dry/Wet"
at 0 % the output is the plain blend of the two inputs by "A/B", scaled by "Out Gain". An output that cannot be
written leaves no file behind and exits non-zero with the reason; bad options are refused.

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
