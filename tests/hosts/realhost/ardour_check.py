#!/usr/bin/env python3
"""The plug-in library in a real host: Ardour 7's VST3 scanner, and a headless Ardour session that records a take,
bounces it through the plug-in and reloads the saved project.

Every run works on a copy of the bundle dated two hours back (the host trusts its scan cache only for files older
than the cache) with HOME and the XDG folders in a temporary folder.

  scan    the scanner exits 0 and writes (and with -v prints) the plug-in's VST3Info record
  render  the bounce is finite, as long as the take and matches `vornhelm-host --plugin` on the take (relative RMS
          difference below 1e-4 after latency alignment); the reloaded session keeps the plug-in's state ("A/B" and
          "Out Gain")
  scan-vst2, render-vst2
          the same through the VST2 face: the library's lxvst/ copy (LXVST_LIBRARY) scanned by the VST2 scanner
          (its VST2Info record) and bounced as an LXVST plug-in, compared with the same `vornhelm-host` render

Usage: ardour_check.py scan|render|scan-vst2|render-vst2 BUNDLE VORNHELM_HOST [LXVST_LIBRARY]
Exit 77 (skipped) without /usr/lib/ardour7, unless VH_REQUIRE_ORACLES=1, where that is a failure.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

import numpy as np
from scipy.io import wavfile

ARDOUR = "/usr/lib/ardour7"
HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = {
    "name": "Vornhelm", "vendor": "Dravenor", "category": "Fx", "version": "2.8", "sdk-version": "VST 3.6.5",
    "uid": "4476726E6170726F566E686B566E686B", "n_inputs": "2", "n_aux_inputs": "2", "n_outputs": "2",
    "n_aux_outputs": "0", "n_midi_inputs": "1", "n_midi_outputs": "0",
}


# The effect category is the format's default for an effect that is not a synth: unknown.
EXPECTED_VST2 = {
    "id": "1450076267", "name": "Vornhelm", "creator": "Dravenor", "category": "Unknown", "n_inputs": "4",
    "n_outputs": "2", "n_midi_inputs": "1", "n_midi_outputs": "0", "is_instrument": "0",
    "can_process_replace": "1", "has_editor": "1",
}


def environment(folder):
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_DATA_HOME", "data")):
        path = os.path.join(folder, sub)
        os.makedirs(path, exist_ok=True)
        env[key] = path
    return env


def copy_bundle(bundle, folder):
    target = os.path.join(folder, "plugins", "Vornhelm.vst3")
    shutil.copytree(bundle, target)
    old = time.time() - 7200
    for root, dirs, files in os.walk(os.path.dirname(target)):
        for name in dirs + files:
            os.utime(os.path.join(root, name), (old, old))
    os.utime(target, (old, old))
    return target


def date_back(path):
    old = time.time() - 7200
    os.utime(path, (old, old))


def copy_vst2(library, folder):
    target = os.path.join(folder, "lxvst", "Vornhelm.so")
    os.makedirs(os.path.dirname(target))
    shutil.copy(library, target)
    date_back(target)
    date_back(os.path.dirname(target))
    return target


def scan_vst2(library, env):
    run_env = dict(env, LD_LIBRARY_PATH=ARDOUR)
    result = subprocess.run([os.path.join(ARDOUR, "ardour-vst-scanner"), "-f", "-v", library], env=run_env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, f"scanner exit {result.returncode}:\n{result.stdout}\n{result.stderr}"
    assert "<VST2Info" in result.stdout + result.stderr, "-v printed no record"
    caches = glob.glob(os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst", "*.v2i"))
    assert len(caches) == 1, caches
    info = ET.parse(caches[0]).getroot().find("VST2Info")
    assert info is not None, "no VST2Info record"
    for key, value in EXPECTED_VST2.items():
        assert info.get(key) == value, f"{key}: {info.get(key)!r}, expected {value!r}"


def scan(bundle, env):
    run_env = dict(env, LD_LIBRARY_PATH=ARDOUR)
    result = subprocess.run([os.path.join(ARDOUR, "ardour-vst3-scanner"), "-f", "-v", bundle], env=run_env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, f"scanner exit {result.returncode}:\n{result.stdout}\n{result.stderr}"
    assert "<VST3Info" in result.stdout + result.stderr, "-v printed no record"
    caches = glob.glob(os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst", "*.v3i"))
    assert len(caches) == 1, caches
    info = ET.parse(caches[0]).getroot().find("VST3Info")
    assert info is not None, "no VST3Info record"
    for key, value in EXPECTED.items():
        assert info.get(key) == value, f"{key}: {info.get(key)!r}, expected {value!r}"


# Ardour's own start-up reports that concern none of the plug-in: it parses its bundled MIDI patch names
# (".midnam") and, on a loaded machine, has reported an intact one as an empty document.
HOST_NOISE = re.compile(r"MIDI patch file|\.midnam")


def lua(script, env, session, plugins, vst2=False):
    if vst2:
        run_env = dict(env, LXVST_PATH=plugins, VH_PLUGIN_TYPE="LXVST", VH_SESSION_DIR=session)
    else:
        run_env = dict(env, VST3_PATH=plugins, VH_SESSION_DIR=session)
    result = subprocess.run(["ardour7-lua", os.path.join(HERE, script)], env=run_env, capture_output=True,
                            text=True, timeout=300)
    output = result.stdout + result.stderr
    errors = [line for line in output.splitlines() if "Error" in line and not HOST_NOISE.search(line)]
    assert result.returncode == 0 and not errors, f"{script}:\n{output}"
    return output


def render(bundle, env, folder, host, plugins=None, vst2=False):
    plugins = plugins or os.path.dirname(bundle)
    session = os.path.join(folder, "session")
    # On a loaded machine Ardour sometimes fails before the plug-in is even inserted: its butler leaves the take
    # unwritten (a region of no samples) or the session set-up aborts. That is the host's timing, not the plug-in's,
    # so the recording is made again in a new session; any failure after the take was printed counts.
    for attempt in range(3):
        try:
            lua("render.lua", env, session, plugins, vst2)
            break
        except AssertionError as error:
            if "take\t" in str(error) or attempt == 2:
                raise
            print(f"Ardour failed before the plug-in was inserted, recording again ({attempt + 1}):\n{error}")
            shutil.rmtree(session, ignore_errors=True)
    folders = glob.glob(os.path.join(session, "interchange", "*", "audiofiles"))
    assert len(folders) == 1, folders
    files = folders[0]
    take = [wavfile.read(glob.glob(os.path.join(files, f"Take*%{side}.wav"))[0]) for side in "LR"]
    bounce = [wavfile.read(os.path.join(files, f"bounce%{side}.wav")) for side in "LR"]
    rate = take[0][0]
    take = np.stack([take[0][1], take[1][1]], axis=1).astype(np.float32)
    bounce = np.stack([bounce[0][1], bounce[1][1]], axis=1)
    assert bounce.dtype == np.float32, bounce.dtype
    assert bounce.shape == take.shape, (bounce.shape, take.shape)
    assert np.all(np.isfinite(bounce))
    assert take.shape[0] >= 2 * rate, f"take of {take.shape[0]} samples"
    source = os.path.join(folder, "take.wav")
    ours = os.path.join(folder, "ours.wav")
    wavfile.write(source, rate, take)
    # A moved parameter ramps over the first block the plug-in processes after the change: the reference renders in
    # the blocks Ardour bounces in (the dummy back end's 1024-sample periods), and the first block is left out of the
    # comparison, since whether Ardour has already run the plug-in by then (and what it gave) depends on the format
    # and the timing. The whole bounce is checked finite above.
    result = subprocess.run([host, "--plugin", bundle, "--input", source, "--output", ours, "--block", "1024",
                             "--set", "0=0.75", "--set", "6=0.6"],
                            capture_output=True, text=True, check=True)
    latency = int(result.stdout.split("Latency:")[1].split()[0])
    _, reference = wavfile.read(ours)
    aligned = reference[latency:] if latency else reference
    compared = bounce[:aligned.shape[0]]
    aligned, compared = aligned[1024:], compared[1024:]
    difference = np.sqrt(np.mean((compared - aligned) ** 2)) / max(np.sqrt(np.mean(aligned ** 2)), 1e-12)
    assert difference < 1e-4, f"relative RMS difference {difference}"
    assert np.sqrt(np.mean(aligned ** 2)) > 0.01, "a silent render proves nothing"
    reloaded = lua("reload.lua", env, session, plugins, vst2)
    line = [l for l in reloaded.splitlines() if l.startswith("reloaded")]
    # The line reads "reloaded NAME A/B OUT-GAIN"; the name is one word ("Vornhelm").
    assert line, reloaded
    values = [float(v) for v in line[0].split()[-2:]]
    assert abs(values[0] - 0.75) < 1e-6 and abs(values[1] - 0.6) < 1e-6, reloaded


def main():
    mode, bundle, host = sys.argv[1], sys.argv[2], sys.argv[3]
    if not os.path.isdir(ARDOUR) or not shutil.which("ardour7-lua"):
        message = f"{ARDOUR} or ardour7-lua is missing (scripts/setup installs the ardour package)"
        if os.environ.get("VH_REQUIRE_ORACLES") == "1":
            print("FAIL:", message)
            return 1
        print("SKIP:", message)
        return 77
    with tempfile.TemporaryDirectory() as folder:
        env = environment(folder)
        copy = copy_bundle(bundle, folder)
        if mode.endswith("-vst2"):
            library = copy_vst2(sys.argv[4], folder)
            scan_vst2(library, env)
            if mode == "render-vst2":
                render(copy, env, folder, host, os.path.dirname(library), True)
        else:
            scan(copy, env)
            if mode == "render":
                render(copy, env, folder, host)
    print(f"ardour {mode}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
