"""Outside tools for the signal generator's sample and storage tests.

  sine OUT RATE FREQ SECONDS   sox writes a sine as a 32-bit float WAV file
  flac FILE                    metaflac's channels, rate, bits and total samples, then flac's first 16 decoded
                               samples scaled to ±1, then the number of decoded samples
  zlib FILE                    Python's zlib inflates the stored bytes; prints the floats
  silence OUT FRAMES           sox writes FRAMES silent samples as 24-bit FLAC at 48 kHz
  xml FILE                     xml.etree's walk of a text XML file: one line per element, its path and its
                               attribute names in document order
"""
import struct
import subprocess
import sys
import tempfile
import os
import zlib


def sine(out, rate, freq, seconds):
    subprocess.run(["sox", "-n", "-r", rate, "-c", "1", "-b", "32", "-e", "floating-point", out,
                    "synth", seconds, "sine", freq], check=True)


def flac(path):
    info = subprocess.run(["metaflac", "--show-channels", "--show-sample-rate", "--show-bps",
                           "--show-total-samples", path], check=True, capture_output=True, text=True).stdout.split()
    print(" ".join(info))
    bits = int(info[2])
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "out.raw")
        subprocess.run(["flac", "-s", "-d", "-f", "--force-raw-format", "--endian=little", "--sign=signed",
                        "-o", raw, path], check=True)
        data = open(raw, "rb").read()
    width = bits // 8
    values = []
    for i in range(0, len(data), width):
        values.append(int.from_bytes(data[i:i + width], "little", signed=True) / float(1 << (bits - 1)))
    print(" ".join(repr(v) for v in values[:16]))
    print(len(values))


def inflate(path):
    data = open(path, "rb").read()
    # The stored form may carry a size prefix before the zlib stream.
    for offset in range(0, 16):
        try:
            plain = zlib.decompress(data[offset:])
            break
        except zlib.error:
            continue
    else:
        raise SystemExit("no zlib stream")
    floats = struct.unpack("<%df" % (len(plain) // 4), plain)
    print(" ".join("%r" % f for f in floats))


def silence(out, frames):
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "24", out, "trim", "0", frames + "s"], check=True)


def xml(path):
    import xml.etree.ElementTree as ET
    def walk(element, prefix):
        here = prefix + "/" + element.tag
        print(here + " " + ",".join(element.attrib.keys()))
        for child in element:
            walk(child, here)
    walk(ET.parse(path).getroot(), "")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "sine":
        sine(*sys.argv[2:6])
    elif command == "flac":
        flac(sys.argv[2])
    elif command == "zlib":
        inflate(sys.argv[2])
    elif command == "silence":
        silence(sys.argv[2], sys.argv[3])
    elif command == "xml":
        xml(sys.argv[2])
    else:
        raise SystemExit("unknown command")
