"""Oracle for whole file trees, from Python's os, shutil and hashlib. Each input line is a request, a word and a
path separated by a tab (paths as UTF-8 bytes):
  tree PATH    -> one line per item below PATH (PATH itself first as "."), sorted by relative path bytes, never
                  following links: "relpath<TAB>kind<TAB>mode<TAB>detail" with kind d (folder), f (file) or l (link),
                  mode the permission bits in octal, detail the SHA-256 of a file's bytes, a link's target, "-" for
                  a folder; then "end". "missing" when nothing is at PATH.
  exists PATH  -> "1" when anything, even a dangling link, is at PATH (os.path.lexists), else "0"
  device PATH  -> the device number of os.lstat
"""
import hashlib
import os
import stat
import sys

out = sys.stdout.buffer


def describe(path, rel):
    s = os.lstat(path)
    mode = b"%o" % stat.S_IMODE(s.st_mode)
    if stat.S_ISLNK(s.st_mode):
        return rel + b"\tl\t" + mode + b"\t" + os.readlink(path)
    if stat.S_ISDIR(s.st_mode):
        return rel + b"\td\t" + mode + b"\t-"
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest().encode()
    return rel + b"\tf\t" + mode + b"\t" + digest


for raw in sys.stdin.buffer:
    raw = raw.rstrip(b"\n")
    if not raw:
        continue
    word, path = raw.split(b"\t", 1)
    if word == b"exists":
        out.write(b"1\n" if os.path.lexists(path) else b"0\n")
    elif word == b"device":
        out.write(b"%d\n" % os.lstat(path).st_dev)
    elif word == b"tree":
        if not os.path.lexists(path):
            out.write(b"missing\n")
            continue
        lines = [describe(path, b".")]
        if os.path.isdir(path) and not os.path.islink(path):
            for folder, dirs, files in os.walk(path, followlinks=False):
                for name in dirs + files:
                    full = os.path.join(folder, name)
                    lines.append(describe(full, os.path.relpath(full, path)))
        for line in sorted(lines):
            out.write(line + b"\n")
        out.write(b"end\n")
    else:
        raise SystemExit("unknown request " + word.decode())
    out.flush()
