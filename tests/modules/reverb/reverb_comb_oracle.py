"""Outside references for the reverb combs and all-passes.

Commands (first argument), answers on standard output:
  lfilter B A X     B, A: float64 raw coefficient files, X: float32 raw signal; scipy.signal.lfilter(B, A, X) as
                    float64 raw
  flat H            H: float32 raw impulse response; the largest deviation of its numpy FFT magnitude from 0 dB, in
                    dB, and the share of its energy in its last tenth
"""
import sys

import numpy as np
import scipy.signal


def main():
    command = sys.argv[1]
    if command == "lfilter":
        b = np.fromfile(sys.argv[2], dtype="<f8")
        a = np.fromfile(sys.argv[3], dtype="<f8")
        x = np.fromfile(sys.argv[4], dtype="<f4").astype(np.float64)
        sys.stdout.buffer.write(scipy.signal.lfilter(b, a, x).astype("<f8").tobytes())
    elif command == "flat":
        h = np.fromfile(sys.argv[2], dtype="<f4").astype(np.float64)
        magnitude = np.abs(np.fft.rfft(h))
        deviation = np.max(np.abs(20 * np.log10(magnitude)))
        tail = np.sum(h[len(h) - len(h) // 10:] ** 2) / np.sum(h ** 2)
        print(repr(float(deviation)), repr(float(tail)))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
