"""Outside references for the random-matrix network, the circular combs and the vibrato.

Commands (first argument), answers on standard output:
  gram FILE                 FILE: records "N" (int32) then N*N float32 (row-major); per record max|M^T M - I|
                            computed in float64, one number per line
  fdn FILE SAMPLES          FILE: int32 N, then N int32 lengths, then float32 feedback gains, input gains, output
                            gains and the N*N matrix; the impulse response of the network sample by sample in
                            float64, raw float64
  comb L F I O SAMPLES      scipy.signal.lfilter of a unit impulse by O*I / (1 - F z^-L): raw float64
  flatness FILE             FILE: float32 impulse response; numpy.fft.rfft magnitudes: "min max"
  cubic FILE D SINE         FILE: float32 input; the Catmull-Rom read of it delayed by 3 + D*(1 - SINE) samples
                            (SINE a float.hex value), for every output index from 2D + 8 on: raw float64
"""
import struct
import sys

import numpy as np
import scipy.signal


def gram(path):
    data = open(path, "rb").read()
    pos = 0
    out = []
    while pos < len(data):
        (n,) = struct.unpack_from("<i", data, pos)
        pos += 4
        m = np.frombuffer(data, dtype="<f4", count=n * n, offset=pos).astype(np.float64).reshape(n, n)
        pos += 4 * n * n
        out.append(np.max(np.abs(m.T @ m - np.eye(n))))
    print("\n".join(repr(float(v)) for v in out))


def fdn(path, samples):
    data = open(path, "rb").read()
    (n,) = struct.unpack_from("<i", data, 0)
    lengths = np.frombuffer(data, dtype="<i4", count=n, offset=4)
    floats = np.frombuffer(data, dtype="<f4", offset=4 + 4 * n).astype(np.float64)
    g, a, w = floats[:n], floats[n:2 * n], floats[2 * n:3 * n]
    m = floats[3 * n:3 * n + n * n].reshape(n, n)
    rings = [np.zeros(int(d)) for d in lengths]
    pos = [0] * n
    out = np.zeros(samples)
    for t in range(samples):
        x = 1.0 if t == 0 else 0.0
        y = np.array([rings[j][pos[j]] for j in range(n)])
        out[t] = w @ y
        q = m @ (g * y) + a * x
        for j in range(n):
            rings[j][pos[j]] = q[j]
            pos[j] = (pos[j] + 1) % int(lengths[j])
    sys.stdout.buffer.write(out.astype("<f8").tobytes())


def comb(length, f, i, o, samples):
    x = np.zeros(samples)
    x[0] = 1.0
    a = np.zeros(length + 1)
    a[0] = 1.0
    a[length] = -f
    y = scipy.signal.lfilter([o * i], a, x)
    sys.stdout.buffer.write(y.astype("<f8").tobytes())


def flatness(path):
    h = np.fromfile(path, dtype="<f4").astype(np.float64)
    mag = np.abs(np.fft.rfft(h))
    print(repr(float(mag.min())), repr(float(mag.max())))


def cubic(path, depth, sine):
    x = np.fromfile(path, dtype="<f4").astype(np.float64)
    delay = 3.0 + depth * (1.0 - sine)
    out = []
    for t in range(2 * depth + 8, len(x)):
        p = t - delay  # the fractional source position
        n = int(np.floor(p))
        f = p - n
        p0, p1, p2, p3 = x[n - 1], x[n], x[n + 1], x[n + 2]
        out.append(p1 + f * (0.5 * (p2 - p0) + f * (p0 - 2.5 * p1 + 2 * p2 - 0.5 * p3 + f * (1.5 * (p1 - p2) + 0.5 * (p3 - p0)))))
    sys.stdout.buffer.write(np.array(out, dtype="<f8").tobytes())


def main():
    command = sys.argv[1]
    if command == "gram":
        gram(sys.argv[2])
    elif command == "fdn":
        fdn(sys.argv[2], int(sys.argv[3]))
    elif command == "comb":
        comb(int(sys.argv[2]), float.fromhex(sys.argv[3]), float.fromhex(sys.argv[4]), float.fromhex(sys.argv[5]),
             int(sys.argv[6]))
    elif command == "flatness":
        flatness(sys.argv[2])
    elif command == "cubic":
        cubic(sys.argv[2], int(sys.argv[3]), float.fromhex(sys.argv[4]))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
