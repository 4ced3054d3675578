#!/usr/bin/env python3
"""vornhelm-host meets a user's mistakes and odd paths safely.

- --help prints the usage on standard output and exits 0, on both paths.
- Every bad option value (texts that are no value of a parameter, empty or NaN texts, out-of-range numbers, unknown
  parameters, parameter IDs and modes, block sizes outside 1 to 8192, a --plugin call without both files) exits 2
  with a message naming what is wrong and what it takes, and writes nothing.
- Inputs whose header says 0 Hz, or that hold no frames or no channels, are refused with exit 1 on both paths.
- Output paths: a symbolic link is followed and its target written (the link stays a link, a dangling one gets its
  target made); a FIFO, a device node (made with mknod as root, else a FIFO stands in), a link to a FIFO and a
  directory are refused and stay as they were; an unwritable folder (as an unprivileged user when run as root) and a
  full file system (a 64 KiB tmpfs, where root may mount one) exit 1 and leave no file; so does a report that
  cannot be written to standard output.
- soxi reads a written WAV without a warning.
- A render of more than ten seconds shows a progress bar on standard error, one line a tenth; with standard error
  on a terminal it is redrawn in place; standard output never carries it.

Usage: host_options_check.py HOST
"""

import array
import os
import pty
import stat
import struct
import subprocess
import sys
import tempfile


def write_wav(path, rate, channels, frames, frequency=440.0):
    """A 16-bit PCM WAV written byte by byte, so that its header may say what no writer library would."""
    import math
    samples = array.array("h")
    for i in range(frames):
        v = int(8000 * math.sin(2 * math.pi * frequency * i / rate)) if rate > 0 else 0
        samples.extend([v] * channels)
    data = samples.tobytes()
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def run(args, user=None, stderr=subprocess.PIPE):
    def drop():
        os.setgroups([])
        os.setgid(user)
        os.setuid(user)
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=stderr, text=True, timeout=120,
                          preexec_fn=drop if user is not None else None)


def listing(folder):
    return sorted(os.listdir(folder))


def soxi_clean(path):
    info = subprocess.run(["soxi", path], capture_output=True, text=True)
    assert info.returncode == 0, info.stderr
    assert info.stderr.strip() == "", f"soxi warns on {path}: {info.stderr}"
    assert "32-bit Floating Point PCM" in info.stdout, info.stdout


def check_help(host):
    for args in (["--help"], ["--plugin", "--help"], ["--in", "x.wav", "-h"]):
        shown = run([host] + args)
        assert shown.returncode == 0, (args, shown.returncode)
        assert shown.stdout.startswith("usage: vornhelm-host"), shown.stdout
        assert "--set NAME=TEXT" in shown.stdout and "--sidechain FILE" in shown.stdout, shown.stdout
        assert shown.stderr == "", shown.stderr


def check_bad_options(host, folder, take):
    out = os.path.join(folder, "refused.wav")
    gain_range = "it takes a value from -24.00 dB to +24.00 dB"
    cases = [
        # in process: --set texts read strictly as the parameter's display shows them
        (["--set", "Out Gain=abc"], ['"abc" is no value of "Out Gain"', gain_range]),
        (["--set", "Out Gain="], ['"Out Gain" wants a value', gain_range]),
        (["--set", "Out Gain=  "], ['"Out Gain" wants a value']),
        (["--set", "Mode=Nowhere"], ['"Nowhere" is no value of "Mode"', "it takes a value from Filter to Redux"]),
        (["--set", "Mode=50%"], ['"50%" is no value of "Mode"']),
        (["--set", "A/B=25%"], ['"25%" is no value of "A/B"', "it takes a value from A to B"]),
        (["--set", "A/B=75% A, 25% C"], ['"75% A, 25% C" is no value of "A/B"']),
        (["--set", "Invert=on"], ['"on" is no value of "Invert"']),
        (["--set", "Out Gain=nan"], ['"nan" is no value of "Out Gain"']),
        (["--set", "Out Gain=inf"], ['"inf" is no value of "Out Gain"']),
        (["--set", "Out Gain=150%"], ['"150%" is no value of "Out Gain"', gain_range]),
        (["--set", "Out Gain=-5%"], ['"-5%" is no value of "Out Gain"']),
        (["--set", "Out Gain=75 dB"], ['"75 dB" is no value of "Out Gain"']),
        (["--set", "Out Gain=1e2"], ['"1e2" is no value of "Out Gain"']),
        (["--set", "=nan"], ["--set takes NAME=TEXT", '"=nan"']),
        (["--set", "Out Gain"], ["--set takes NAME=TEXT"]),
        (["--set", "Nothing=1"], ['no parameter "Nothing"']),
        (["--mode", "Nowhere"], ['unknown mode "Nowhere"', "from 0 to 15"]),
        (["--mode", "16"], ['unknown mode "16"']),
        (["--block", "0"], ['--block takes a whole number of samples from 1 to 8192, not "0"']),
        (["--block", "1.5"], ['from 1 to 8192, not "1.5"']),
        (["--block", "100000"], ['from 1 to 8192, not "100000"']),
        (["--rate", "0"], ['--rate takes a sample rate in Hz from 8000 to 384000, not "0"']),
        (["--rate", "nan"], ['--rate takes a sample rate in Hz from 8000 to 384000, not "nan"']),
        (["--tempo", "abc"], ['--tempo takes beats per minute from 20 to 999, not "abc"']),
        (["--bogus", "1"], ["unknown option --bogus"]),
        (["--tempo"], ["option --tempo is unknown or wants a value"]),
        # through the library: block sizes, parameter IDs and normalised values, both files, modes
        (["--plugin", "--input", take, "--block", "0"], ["--block takes a whole number of samples from 1 to 8192"]),
        (["--plugin", "--input", take, "--block", "abc"], ['from 1 to 8192, not "abc"']),
        (["--plugin", "--input", take, "--block", "100000"], ['from 1 to 8192, not "100000"']),
        (["--plugin", "--input", take, "--set", "99=0.5"], ["the plug-in has no parameter 99", "6 Out Gain"]),
        (["--plugin", "--input", take, "--set", "6=5"], ["a normalised value from 0 to 1", '"6=5"']),
        (["--plugin", "--input", take, "--set", "-1=0.5"], ['"-1=0.5"']),
        (["--plugin", "--input", take, "--set", "6=nan"], ['"6=nan"']),
        (["--plugin", "--input", take, "--set", "6="], ['"6="']),
        (["--plugin", "--input", take, "--set", "x=0.5"], ['"x=0.5"']),
        (["--plugin", "--input", take, "--mode", "Nowhere"], ['unknown mode "Nowhere"', "from 0 to 15"]),
        (["--plugin", "--input", take, "--mode", "-1"], ['unknown mode "-1"']),
        (["--plugin", "--input", take, "--bogus", "1"], ["unknown option --bogus with --plugin"]),
        (["--plugin", "--input", take, "--block"], ["option --block wants a value"]),
    ]
    before = listing(folder)
    for args, fragments in cases:
        plugin = args[0] == "--plugin"
        full = [host] + args + (["--output", out] if plugin else ["--out", out])
        if args[-1] in ("--tempo", "--block"):
            full = [host] + (["--output", out] if plugin else ["--out", out]) + args
        refused = run(full)
        assert refused.returncode == 2, (args, refused.returncode, refused.stderr)
        assert refused.stderr.startswith("vornhelm-host: "), (args, refused.stderr)
        for fragment in fragments:
            assert fragment in refused.stderr, (args, fragment, refused.stderr)
        assert "Rendered:" not in refused.stdout, (args, refused.stdout)
        assert listing(folder) == before, (args, listing(folder))
    # --plugin without both files renders nothing.
    for args in (["--plugin"], ["--plugin", "--input", take], ["--plugin", "--output", out]):
        refused = run([host] + args)
        assert refused.returncode == 2, (args, refused.returncode)
        assert "--plugin wants --input IN.wav and --output OUT.wav" in refused.stderr, refused.stderr
        assert listing(folder) == before, (args, listing(folder))


def check_inputs(host, folder):
    out = os.path.join(folder, "from-bad-input.wav")
    files = {
        "zero-rate.wav": (0, 2, 100, "the file's sample rate is 0 Hz"),
        "no-frames.wav": (44100, 2, 0, ""),
        "no-channels.wav": (44100, 0, 100, ""),
    }
    for name, (rate, channels, frames, message) in files.items():
        path = os.path.join(folder, name)
        write_wav(path, rate, channels, frames)
        for args in (["--in", path, "--out", out], ["--sidechain", path, "--out", out],
                     ["--plugin", "--input", path, "--output", out],
                     ["--plugin", "--input", os.path.join(folder, "take.wav"), "--sidechain", path, "--output", out]):
            refused = run([host] + args)
            assert refused.returncode == 1, (args, refused.returncode, refused.stdout)
            assert refused.stderr.startswith("vornhelm-host: " + path + ": "), (args, refused.stderr)
            assert message in refused.stderr, (args, refused.stderr)
            assert not os.path.lexists(out), args


def check_outputs(host, folder, take):
    root = os.geteuid() == 0
    kinds = os.path.join(folder, "kinds")
    os.mkdir(kinds)
    written = os.path.join(kinds, "target.wav")
    with open(written, "wb") as f:
        f.write(b"old")
    os.symlink("target.wav", os.path.join(kinds, "link.wav"))
    os.symlink("made-by-link.wav", os.path.join(kinds, "dangling.wav"))
    os.mkfifo(os.path.join(kinds, "fifo.wav"))
    os.symlink("fifo.wav", os.path.join(kinds, "link-to-fifo.wav"))
    if root:
        os.mknod(os.path.join(kinds, "device.wav"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
    else:
        os.mkfifo(os.path.join(kinds, "device.wav"))
    os.mkdir(os.path.join(kinds, "folder.wav"))

    # Links: followed, their targets written whole, the links kept.
    for name, target in (("link.wav", "target.wav"), ("dangling.wav", "made-by-link.wav")):
        done = run([host, "--in", take, "--out", os.path.join(kinds, name)])
        assert done.returncode == 0, (name, done.stderr)
        assert os.path.islink(os.path.join(kinds, name)), name
        assert os.readlink(os.path.join(kinds, name)) == target, name
        soxi_clean(os.path.join(kinds, target))
    # The other kinds: refused, left as they were, nothing beside them.
    before = listing(kinds)
    refusals = {"fifo.wav": ("a FIFO", stat.S_ISFIFO), "link-to-fifo.wav": ("a FIFO", stat.S_ISFIFO),
                "device.wav": ("a device" if root else "a FIFO", stat.S_ISCHR if root else stat.S_ISFIFO),
                "folder.wav": ("a directory", stat.S_ISDIR)}
    for name, (kind, still) in refusals.items():
        path = os.path.join(kinds, name)
        for args in (["--in", take, "--out", path], ["--plugin", "--input", take, "--output", path]):
            refused = run([host] + args)
            assert refused.returncode == 1, (args, refused.returncode)
            assert "cannot write " + path + ": " + kind in refused.stderr, (args, refused.stderr)
            assert "not a regular file: refused" in refused.stderr, refused.stderr
            assert still(os.stat(path).st_mode), name
            assert listing(kinds) == before, (name, listing(kinds))
    assert os.listdir(os.path.join(kinds, "folder.wav")) == []

    # An unwritable folder: as an unprivileged user when run as root, whose powers would write anyway.
    locked = os.path.join(folder, "locked")
    os.mkdir(locked)
    user = None
    if root:
        os.chmod(folder, 0o755)
        user = 65534
    os.chmod(locked, 0o555)
    for args in (["--out", os.path.join(locked, "out.wav")],
                 ["--plugin", "--input", take, "--output", os.path.join(locked, "out.wav")]):
        failed = run([host] + args, user=user)
        assert failed.returncode == 1, (args, failed.returncode, failed.stderr)
        assert "cannot write " + os.path.join(locked, "out.wav") + ": " in failed.stderr, failed.stderr
        assert os.listdir(locked) == [], os.listdir(locked)

    # A report that cannot be written (standard output on a full device) is a failure too.
    with open("/dev/full", "w") as full:
        for args in (["--out", os.path.join(folder, "report.wav")],
                     ["--plugin", "--input", take, "--output", os.path.join(folder, "report.wav")]):
            failed = subprocess.run([host] + args, stdout=full, stderr=subprocess.PIPE, text=True, timeout=120)
            assert failed.returncode == 1, (args, failed.returncode)
            assert "the report could not be written to standard output" in failed.stderr, failed.stderr

    # A full file system: a small tmpfs, where root may mount one.
    small = os.path.join(folder, "small")
    os.mkdir(small)
    mounted = root and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", small],
                                      capture_output=True).returncode == 0
    if not mounted:
        print("note: no tmpfs could be mounted here; the full file system is not tried")
        return
    try:
        for args in (["--out", os.path.join(small, "out.wav")],
                     ["--plugin", "--input", take, "--output", os.path.join(small, "out.wav")]):
            failed = run([host] + args)
            assert failed.returncode == 1, (args, failed.returncode)
            assert "cannot write " + os.path.join(small, "out.wav") + ": " in failed.stderr, failed.stderr
            assert "No space left on device" in failed.stderr, failed.stderr
            assert os.listdir(small) == [], os.listdir(small)
    finally:
        subprocess.run(["umount", small], check=True)


def check_progress(host, folder):
    long_take = os.path.join(folder, "long.wav")
    write_wav(long_take, 8000, 1, 8000 * 12)
    out = os.path.join(folder, "long-out.wav")
    for args in (["--in", long_take, "--out", out], ["--plugin", "--input", long_take, "--output", out]):
        done = run([host] + args)
        assert done.returncode == 0, (args, done.stderr)
        lines = done.stderr.splitlines()
        assert len(lines) == 10 and all(line.startswith("Rendering [") for line in lines), (args, lines)
        assert "100%" in lines[-1] and "\r" not in done.stderr, (args, lines)
        assert "Rendering" not in done.stdout, done.stdout
        soxi_clean(out)
    # A short render is quiet on standard error, unless that is a terminal.
    short = run([host, "--out", out])
    assert short.returncode == 0 and short.stderr == "", short.stderr
    master, slave = pty.openpty()
    try:
        shown = run([host, "--out", out], stderr=slave)
        os.close(slave)
        slave = -1
        seen = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
    assert shown.returncode == 0, seen
    text = seen.decode()
    assert "\rRendering [" in text and "100%" in text, text
    assert "Rendering" not in shown.stdout, shown.stdout


def main():
    host = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        take = os.path.join(folder, "take.wav")
        write_wav(take, 44100, 2, 22050)
        check_help(host)
        check_bad_options(host, folder, take)
        check_inputs(host, folder)
        check_outputs(host, folder, take)
        check_progress(host, folder)
    print("vornhelm-host refuses bad options, inputs and output paths and shows its progress on standard error")


if __name__ == "__main__":
    main()
