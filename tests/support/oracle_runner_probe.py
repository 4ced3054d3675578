"""Probe for the oracle runner's own test: shows what the script received, or fails on request.

  echo ARGUMENT FILE   writes standard input, ARGUMENT, the bytes of FILE and FILE's path, separated by "|"
  bits                 for each C99 hexadecimal float on standard input: its double and float bit patterns ("-" beyond
                       the float range), then
                       all the doubles as raw little-endian bytes after a line "raw"
  fail                 writes a message to standard error and exits with status 3
"""
import struct
import sys


def main():
    mode = sys.argv[1]
    out = sys.stdout.buffer
    if mode == "echo":
        with open(sys.argv[3], "rb") as file:
            parts = [sys.stdin.buffer.read(), sys.argv[2].encode(), file.read(), sys.argv[3].encode()]
        out.write(b"|".join(parts))
    elif mode == "bits":
        values = [float.fromhex(word) for word in sys.stdin.read().split()]
        for v in values:
            double_bits = struct.unpack("<Q", struct.pack("<d", v))[0]
            try:
                float_bits = b"%x" % struct.unpack("<I", struct.pack("<f", v))[0]
            except OverflowError:
                float_bits = b"-"  # beyond the float range
            out.write(b"%x %s\n" % (double_bits, float_bits))
        out.write(b"raw\n" + struct.pack("<%dd" % len(values), *values))
    elif mode == "fail":
        sys.stderr.write("the probe was told to fail\n")
        sys.exit(3)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
