"""Oracle for file information and folder listings, from Python's os module. Each input line is a request, a word
and a path separated by a tab (paths as UTF-8 bytes):
  stat PATH     -> "size mtime atime permissions isdir" of os.stat (links followed), or "missing"
  lstat PATH    -> the same from os.lstat (links not followed) with a sixth field islink
  times PATH    -> the modification and access times of os.stat as UTC texts "YYYY-MM-DD_hh:mm:ss"
  scandir PATH  -> the number of entries, then one line per entry: "d" or "f" (is_dir without following links),
                   a tab and the name, sorted by name bytes; "missing" when the folder cannot be listed
"""
import datetime
import os
import stat
import sys

out = sys.stdout.buffer
for raw in sys.stdin.buffer:
    raw = raw.rstrip(b"\n")
    if not raw:
        continue
    word, path = raw.split(b"\t", 1)
    if word in (b"stat", b"lstat"):
        try:
            s = os.stat(path) if word == b"stat" else os.lstat(path)
        except OSError:
            out.write(b"missing\n")
            continue
        fields = [s.st_size, s.st_mtime_ns // 10**9, s.st_atime_ns // 10**9, stat.S_IMODE(s.st_mode), int(stat.S_ISDIR(s.st_mode))]
        if word == b"lstat":
            fields.append(int(stat.S_ISLNK(s.st_mode)))
        out.write((" ".join(map(str, fields)) + "\n").encode())
    elif word == b"times":
        s = os.stat(path)
        texts = [datetime.datetime.fromtimestamp(ns // 10**9, datetime.timezone.utc).strftime("%Y-%m-%d_%H:%M:%S")
                 for ns in (s.st_mtime_ns, s.st_atime_ns)]
        out.write((" ".join(texts) + "\n").encode())
    elif word == b"scandir":
        try:
            entries = sorted((e.name, e.is_dir(follow_symlinks=False)) for e in os.scandir(path))
        except OSError:
            out.write(b"missing\n")
            continue
        out.write(b"%d\n" % len(entries))
        for name, is_dir in entries:
            out.write((b"d\t" if is_dir else b"f\t") + name + b"\n")
    else:
        sys.exit("unknown request %r" % word)
