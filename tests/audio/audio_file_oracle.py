#!/usr/bin/python3
"""Outside oracle for the audio-file and resampling tests.

  flac-test FILE            runs `flac -t` (decodes and checks the MD5 signature); fails when the tool does
  flac-decode FILE          `flac -d` to raw little-endian signed samples; writes them as int32 and, first, a line
                            "CHANNELS RATE BITS" from metaflac
  resample-poly UP DOWN FILE
                            FILE holds float64 samples; writes scipy.signal.resample_poly(x, UP, DOWN) as float64
"""
import struct
import subprocess
import sys
import tempfile
import os


def flac_decode(path):
    info = subprocess.run(['metaflac', '--show-channels', '--show-sample-rate', '--show-bps', path], check=True,
                          capture_output=True, text=True).stdout.split()
    channels, rate, bits = (int(v) for v in info)
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, 'out.raw')
        subprocess.run(['flac', '-s', '-f', '-d', '--force-raw-format', '--endian=little', '--sign=signed', path,
                        '-o', raw], check=True, stderr=subprocess.DEVNULL)
        with open(raw, 'rb') as f:
            data = f.read()
    width = bits // 8
    values = [int.from_bytes(data[i:i + width], 'little', signed=True) for i in range(0, len(data), width)]
    sys.stdout.buffer.write(('%d %d %d\n' % (channels, rate, bits)).encode())
    sys.stdout.buffer.write(struct.pack('<%di' % len(values), *values))


def main():
    command = sys.argv[1]
    if command == 'flac-test':
        subprocess.run(['flac', '-s', '-t', sys.argv[2]], check=True)
    elif command == 'flac-decode':
        flac_decode(sys.argv[2])
    elif command == 'resample-poly':
        import numpy as np
        import scipy.signal as signal
        x = np.fromfile(sys.argv[4], dtype='<f8')
        y = signal.resample_poly(x, int(sys.argv[2]), int(sys.argv[3]))
        sys.stdout.buffer.write(np.asarray(y, dtype='<f8').tobytes())
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
