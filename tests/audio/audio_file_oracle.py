#!/usr/bin/python3
"""Outside oracle for the audio-file and resampling tests.

  flac-test FILE            runs `flac -t` (decodes and checks the MD5 signature); fails when the tool does
  flac-decode FILE          `flac -d` to raw little-endian signed samples; writes them as int32 and, first, a line
                            "CHANNELS RATE BITS" from metaflac
  resample-poly UP DOWN FILE
                            FILE holds float64 samples; writes scipy.signal.resample_poly(x, UP, DOWN) as float64
  rate-levels FROM TO HZ SOURCE OURS
                            SOURCE holds a tone of HZ at FROM Hz, OURS our conversion of it to TO Hz (float64 each);
                            sox's very-high-quality `rate -v` converts SOURCE too. Prints "OURS SOX": above TO's Nyquist
                            frequency the strongest spectral line left (dB against the tone), below it the tone's
                            level (dB against the source's, both from least-squares sine fits); the ends are left out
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


def tone_levels(x, rate, hz, amplitude):
    import numpy as np
    cut = int(0.05 * rate)
    y = x[cut:len(x) - cut]
    t = (np.arange(len(y)) + cut) / rate
    if hz < rate / 2:
        basis = np.stack([np.cos(2 * np.pi * hz * t), np.sin(2 * np.pi * hz * t)], axis=1)
        (a, b), *_ = np.linalg.lstsq(basis, y, rcond=None)
        return 20 * np.log10(np.hypot(a, b) / amplitude)
    window = np.kaiser(len(y), 20.0)
    spectrum = np.abs(np.fft.rfft(y * window)) * 2 / window.sum()
    return 20 * np.log10(max(spectrum.max(), 1e-20) / amplitude)


def rate_levels(source_rate, target_rate, hz, source_path, ours_path):
    import os
    import tempfile
    import numpy as np
    import scipy.io.wavfile as wavfile
    x = np.fromfile(source_path, dtype='<f8')
    ours = np.fromfile(ours_path, dtype='<f8')
    amplitude = 10 ** (tone_levels(x, source_rate, hz, 1.0) / 20)  # the sampled peak may miss the tone's
    with tempfile.TemporaryDirectory() as folder:
        given, made = os.path.join(folder, 'in.wav'), os.path.join(folder, 'out.wav')
        wavfile.write(given, int(source_rate), x.astype(np.float32))
        subprocess.run(['sox', given, '-e', 'floating-point', '-b', '32', made, 'rate', '-v', str(int(target_rate))],
                       check=True)
        _, theirs = wavfile.read(made)
    hz_wanted = hz if hz < target_rate / 2 else target_rate  # a line above Nyquist is judged by what is left
    print('%.6f %.6f' % (tone_levels(ours, target_rate, hz_wanted, amplitude),
                         tone_levels(theirs.astype(np.float64), target_rate, hz_wanted, amplitude)))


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
    elif command == 'rate-levels':
        rate_levels(float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5], sys.argv[6])
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main()
