"""Outside references for the reverb delay lines and feedback delay networks.

Commands (first argument), answers on standard output:
  interp OLD NEW V0 V1 ...      numpy.interp of the OLD values at i*(OLD-1)/(NEW-1): NEW float.hex values
  network FILE                  FILE: a text description (see run_network); the impulse response, float64 raw
  gram M00 M01 ... M33          M·Mᵀ of the given 4×4 matrix (row-major): 16 numbers
  decay FS FILE                 FILE: float32 raw impulse response; Schroeder fit from -5 to -35 dB and the
                                energy in dB: "T60 energy_db"
  decay-rounds FS W FILE        the same response's energy in windows of W samples from its first sound (a round
                                trip of the longest line: each window holds one pass of every line); T60 from a
                                fit of their levels from the first window down to -45 dB: "T60"
  shelf B0 B1 B2 A1 A2          scipy.signal.freqz of the section (A1, A2 added to the output, so the
                                denominator is 1 - A1 z^-1 - A2 z^-2) at DC and Nyquist, in dB: "dc nyquist"
"""
import sys

import numpy as np
import scipy.signal

SPARSE = np.array([[0, 1, 1, 0], [-1, 0, 0, -1], [1, 0, 0, -1], [0, 1, -1, 0]], dtype=np.float64)
DENSE = np.array([[-1, 1, -1, -1], [-1, -1, 1, -1], [-1, -1, -1, 1], [1, -1, -1, -1]], dtype=np.float64)


def run_network(path):
    """Lines: "blocks B", "dense 0|1", "samples N", then per line number 4b+i one line
    "line d G a w" (G with the matrix scale, a the input gain, w the output weight), floats as float.hex.
    The ring: row i of block b enters line i of block (b-1) mod B. Sample by sample, in float64."""
    blocks = dense = samples = None
    lines = []
    with open(path) as f:
        for row in f:
            parts = row.split()
            if not parts:
                continue
            if parts[0] == "blocks":
                blocks = int(parts[1])
            elif parts[0] == "dense":
                dense = int(parts[1])
            elif parts[0] == "samples":
                samples = int(parts[1])
            elif parts[0] == "line":
                lines.append((int(parts[1]),) + tuple(float.fromhex(p) for p in parts[2:5]))
    assert len(lines) == 4 * blocks
    m = DENSE if dense else SPARSE
    d = np.array([l[0] for l in lines])
    g = np.array([l[1] for l in lines]).reshape(blocks, 4)
    a = np.array([l[2] for l in lines]).reshape(blocks, 4)
    w = np.array([l[3] for l in lines])
    length = int(d.max())
    rings = np.zeros((4 * blocks, length))
    index = np.arange(4 * blocks)
    # Line number 4b+i receives row i of block (b+1) mod B.
    source = np.array([4 * ((b + 1) % blocks) + i for b in range(blocks) for i in range(4)])
    out = np.zeros(samples)
    for t in range(samples):
        x = 1.0 if t == 0 else 0.0
        pos = t % d
        y = rings[index, pos]
        out[t] = np.dot(w, y)
        q = (g * y.reshape(blocks, 4)) @ m.T + a * x
        rings[index, pos] = q.reshape(-1)[source]
    sys.stdout.buffer.write(out.astype("<f8").tobytes())


def main():
    command = sys.argv[1]
    if command == "interp":
        old, new = int(sys.argv[2]), int(sys.argv[3])
        values = np.array([float.fromhex(v) for v in sys.argv[4:4 + old]])
        at = np.arange(new) * (old - 1) / (new - 1)
        print(" ".join(float(np.float32(v)).hex() for v in np.interp(at, np.arange(old), values)))
    elif command == "network":
        run_network(sys.argv[2])
    elif command == "gram":
        m = np.array([float(v) for v in sys.argv[2:18]]).reshape(4, 4)
        print(" ".join(repr(float(v)) for v in (m @ m.T).ravel()))
    elif command == "decay":
        fs = float(sys.argv[2])
        h = np.fromfile(sys.argv[3], dtype="<f4").astype(np.float64)
        energy = np.cumsum((h ** 2)[::-1])[::-1]
        edc = 10 * np.log10(energy / energy[0] + 1e-300)
        start = np.argmax(edc <= -5.0)
        stop = np.argmax(edc <= -35.0)
        assert stop > start > 0, "the response does not fall by 35 dB"
        t = np.arange(start, stop) / fs
        slope, _ = np.polyfit(t, edc[start:stop], 1)
        print(-60.0 / slope, 10 * np.log10(energy[0]))
    elif command == "decay-rounds":
        fs, width = float(sys.argv[2]), int(sys.argv[3])
        h = np.fromfile(sys.argv[4], dtype="<f4").astype(np.float64)
        first = int(np.argmax(np.abs(h) > 0))
        count = (len(h) - first) // width
        windows = (h[first:first + count * width] ** 2).reshape(count, width).sum(axis=1)
        levels = 10 * np.log10(windows / windows[0] + 1e-300)
        used = int(np.argmax(levels <= -45.0))
        assert used >= 3, "fewer than three windows above -45 dB"
        t = (np.arange(used) * width) / fs
        slope, _ = np.polyfit(t, levels[:used], 1)
        print(-60.0 / slope)
    elif command == "shelf":
        b0, b1, b2, a1, a2 = (float.fromhex(v) for v in sys.argv[2:7])
        _, h = scipy.signal.freqz([b0, b1, b2], [1.0, -a1, -a2], worN=[0.0, np.pi])
        print(*(20 * np.log10(np.abs(h))))
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
