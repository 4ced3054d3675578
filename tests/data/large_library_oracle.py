#!/usr/bin/python3
"""Outside checks of large resource libraries with Python's struct, hashlib, zlib and bz2 modules.

  large_library_oracle.py check FILE PLACES   read the tail with struct, check the digest of the definition with
                                              hashlib, inflate it, and inflate (or take raw) every stored file named
                                              in PLACES (lines "filestart filesize"; a compressed file runs to
                                              the next start or to the definition); print "S flags", then the MD5 of each
                                              file's bytes in the order of PLACES, one per line
  large_library_oracle.py write KIND          write an archive of our own making to standard output: KIND "raw",
                                              "zlib", "scrambled" (zlib, flag 0x10) or "bzip2" files, the definition compressed once more with
                                              "zlib2"; files "one" (b"first file"), "two" (4000 bytes) under a "dir"
"""
import bz2
import hashlib
import struct
import sys
import zlib


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def check(path, places_path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 28:
        fail("shorter than the tail")
    digest, size, flags = struct.unpack("<16sQI", data[-28:])
    if size + 28 > len(data):
        fail("definition size %d past the start" % size)
    definition = data[len(data) - 28 - size:len(data) - 28]
    if flags & 2:
        definition = bz2.decompress(definition) if flags & 4 else zlib.decompress(definition)
    if hashlib.md5(definition).digest() != digest:
        fail("digest differs")
    mbx = zlib.decompress(definition)
    if mbx[:4] != b"\0MBX":
        fail("definition is not MBX")
    print("%d %d" % (size, flags))
    with open(places_path) as f:
        places = [tuple(int(x) for x in line.split()) for line in f.read().splitlines()]
    bounds = sorted(set(start for start, _ in places)) + [len(data) - 28 - size]
    for start, filesize in places:
        if start < 0 or start > bounds[-1]:
            fail("file start %d outside the files area" % start)
        if flags & 1:
            # Compressed files are never empty, so each one runs to the next start.
            chunk = data[start:bounds[bounds.index(start) + 1]]
            chunk = bz2.decompress(chunk) if flags & 4 else zlib.decompress(chunk)
        else:
            chunk = data[start:start + filesize]
        print(hashlib.md5(chunk).hexdigest())


def mbx_value(value):
    if isinstance(value, str):
        return b"s" + value.encode("latin-1") + b"\0"
    return b"8" + struct.pack("<q", value)


def mbx_item(name, attributes, children, root=False):
    out = b"X" + name.encode("latin-1") + b"\0"
    for key, value in attributes:
        out += b"A" + key.encode("latin-1") + b"\0" + mbx_value(value)
    for child in children:
        out += mbx_item(*child)
    return out + (b"~" if root else b"/")


def scramble(data):
    key, out = 0x5A, bytearray()
    for b in data:
        out.append(b ^ key)
        key = ((key + 0x4D) & 0xFF) ^ 0xB6
    return bytes(out)


def write(kind):
    files = [("one", b"first file"), ("dir/two", bytes((i * 7) & 0xFF for i in range(4000)))]
    area = b""
    items = []
    for path, content in files:
        stored = {"raw": content, "zlib": zlib.compress(content, 9), "zlib2": content,
                  "scrambled": scramble(zlib.compress(content, 9)), "bzip2": bz2.compress(content, 9)}[kind]
        items.append(("file", [("path", path), ("filestart", len(area)), ("filesize", len(content))], []))
        area += stored
    tree = mbx_item("backup", [], [items[0], ("dir", [("path", "dir")], [items[1]])], True)
    definition = zlib.compress(b"\0MBX" + tree, 9)
    digest = hashlib.md5(definition).digest()
    flags = {"raw": 0, "zlib": 1, "zlib2": 2, "scrambled": 0x11, "bzip2": 5}[kind]
    if kind == "zlib2":
        definition = zlib.compress(definition, 9)
    sys.stdout.buffer.write(area + definition + struct.pack("<16sQI", digest, len(definition), flags))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        fail(__doc__)


if __name__ == "__main__":
    main()
