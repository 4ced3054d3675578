#!/usr/bin/python3
"""Outside references of the distortion module's stages, in numpy and scipy.

  distortion_oracle.py COMMAND PARAMS INPUT

PARAMS and INPUT are files of little-endian float64; the answer is float64 on standard output.

  shaper   h b i d1 d2                 the wave shaper at the inputs: scipy's CubicHermiteSpline through the knots
                                       -1, -2/3 ... 1 inside, the straight end segments outside, times the scale
  crusher  bits amount                 clip(x + (round(2^b x)/2^b - x) * amount, -1, 1), numpy's halves to even
  reducer  step                        the sample-rate reducer in float32 arithmetic, then clip to +-1
  hold     length amount channels      sample-and-hold over interleaved channels, then clip to +-1
  amp      h b i d1 d2 k1 k2 b0 b1 b2 a1 a2 length amount
                                       the feedback stage over its input: output, then the final fed-back value
                                       and the delay line from its oldest sample
  lfilter  b0 b1 b2 a1 a2 [...]        scipy.signal.lfilter through each section in turn
  gate     wIn wFb rise fall channels  the gate detector's smoothed level per sample over interleaved channels
"""
import sys

import numpy as np
from scipy import interpolate, signal

KNOTS = np.array([-1.0, -2.0 / 3.0, -1.0 / 3.0, 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0])


def shaper(h, b, i, d1, d2):
    """The shaper as a function of an array, from the knot values and slopes of sin(theta x)/theta."""
    theta = h * h * 1.5707963266948965 + 1e-10
    V = np.sin(theta * KNOTS) / theta
    D = np.cos(theta * KNOTS)
    V[3], D[3] = 0.0, 1.0
    if abs(b) >= 1e-10:
        if b > 0:
            g = max(1.0 - b, 0.0) * 0.9 + 0.1
            V[0:3] *= g
            D[0:3] *= g
        else:
            f = max(1.0 + b, 0.0) * 0.9 + 0.1
            V[4:7] *= f
            D[4:7] *= f
    scale = 10.0 ** ((6.0 * abs(b) + 4.0 * h * h) / 20.0)
    if abs(i) >= 1e-10:
        P, Q, H = 0.05 * i * d1, 0.05 * i * d2, 0.1 * i
        V[1] -= H
        V[2] += H
        V[4] -= H
        V[5] += H
        D[0] += 0.01 * P
        D[1] += Q
        D[2] -= P
        D[3] = 1.0 + P - Q
        D[4] -= Q
        D[5] += P
        D[6] += 0.01 * Q
    spline = interpolate.CubicHermiteSpline(KNOTS, V, D)

    def curve(x):
        x = np.asarray(x, dtype=np.float64)
        inside = np.clip(x, -1.0, 1.0)
        y = spline(inside)
        y = np.where(x <= -1.0, V[0] + D[0] * (x + 1.0), y)
        y = np.where(x >= 1.0, V[6] + D[6] * (x - 1.0), y)
        return y * scale

    return curve


def main():
    command = sys.argv[1]
    p = np.fromfile(sys.argv[2], dtype="<f8")
    x = np.fromfile(sys.argv[3], dtype="<f8")
    if command == "shaper":
        r = shaper(*p[:5])(x)
    elif command == "crusher":
        q = 2.0 ** p[0]
        r = np.clip(x + (np.round(q * x) / q - x) * p[1], -1.0, 1.0)
    elif command == "reducer":
        step = np.float32(p[0])
        prev = cur = phase = np.float32(0.0)
        r = np.empty_like(x)
        for j, v in enumerate(x.astype(np.float32)):
            if not phase < 1:
                prev, cur, phase = cur, v, np.float32(phase - np.float32(1.0))
            r[j] = prev + (cur - prev) * phase
            phase = np.float32(phase + step)
        r = np.clip(r, -1.0, 1.0)
    elif command == "hold":
        length, amount, channels = int(p[0]), np.float32(p[1]), int(p[2])
        frames = x.astype(np.float32).reshape(-1, channels).copy()
        held = np.zeros(channels, dtype=np.float32)
        m = 0
        for j in range(frames.shape[0]):
            if m < 1:
                held = frames[j].copy()
                m = length
            else:
                frames[j] = frames[j] + (held - frames[j]) * amount
                m -= 1
        r = np.clip(frames.reshape(-1).astype(np.float64), -1.0, 1.0)
    elif command == "amp":
        curve = shaper(*p[:5])
        k1, k2, b0, b1, b2, a1, a2 = p[5:12]
        length, amount = int(p[12]), p[13]
        line = np.zeros(length, dtype=np.float32)
        pos, fb = 0, 0.0
        x1 = x2 = y1 = y2 = 0.0
        r = np.empty(len(x) + 1 + length)
        for j, v in enumerate(x):
            u = v + k1 * fb + k2 * float(line[pos])
            s = float(curve(u))
            y = b0 * s + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2
            y = min(max(y, -100000.0), 100000.0)
            y2, x2, y1, x1 = y1, x1, y, s
            fb = min(max(y, -1000.0), 1000.0)
            line[pos] = fb
            pos = (pos + 1) % length
            r[j] = v + (s - v) * amount
        r[len(x)] = fb
        r[len(x) + 1:] = np.roll(line, -pos)
    elif command == "lfilter":
        r = x
        for k in range(0, len(p), 5):
            b0, b1, b2, a1, a2 = p[k:k + 5]
            r = signal.lfilter([b0, b1, b2], [1.0, -a1, -a2], r)
    elif command == "gate":
        w_in, w_fb, rise, fall, channels = p[0], p[1], p[2], p[3], int(p[4])
        frames = x.reshape(-1, channels)
        power = np.mean(frames.astype(np.float32) ** 2, axis=1, dtype=np.float64)
        smoothed = level = 0.0
        r = np.empty(len(power))
        for j, pw in enumerate(power):
            smoothed = max(w_in * pw + w_fb * smoothed, 0.0)
            l = np.sqrt(smoothed)
            c = rise if l > level else fall
            level = l + (level - l) * c
            r[j] = level
    else:
        raise SystemExit("unknown command " + command)
    sys.stdout.buffer.write(np.asarray(r, dtype="<f8").tobytes())


if __name__ == "__main__":
    main()
