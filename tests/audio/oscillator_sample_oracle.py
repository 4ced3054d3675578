"""Outside tools for the signal generator's sample and storage tests.

  sine OUT RATE FREQ SECONDS   sox writes a sine as a 32-bit float WAV file
  flac FILE                    metaflac's channels, rate, bits and total samples, then flac's decoded samples
                               (scaled to floats) as one line of hexadecimal float bit patterns, first 16 values
  zlib FILE                    Python's zlib inflates the stored bytes; prints the floats' bit patterns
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
    print(" ".join(struct.pack("<f", v).hex() for v in values[:16]))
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


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "sine":
        sine(*sys.argv[2:6])
    elif command == "flac":
        flac(sys.argv[2])
    elif command == "zlib":
        inflate(sys.argv[2])
    else:
        raise SystemExit("unknown command")
