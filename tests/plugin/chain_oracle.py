"""Reference outputs of the processing chain, computed with numpy in single precision as the chain computes them.

Usage: chain_oracle.py <kind> <file> [arguments]
  modes <left.f32> <right.f32> <gain>   the 11 stereo channel modes of a plug-in that multiplies what it sees by gain
  fade <n> <rate> <start> <direction>   the bypass crossfade's wet weights, n samples from the start weight
  limit <signal.f32> <rate>             the safety limiter's output for one channel
Answers raw little-endian float32 arrays as hexadecimal text, one array per line.
"""
import sys
import numpy as np

f32 = np.float32


def read(path):
    return np.fromfile(path, dtype='<f4')


def modes(left, right, gain):
    g = f32(gain)
    half = f32(0.5)
    mid = (left + right) * half
    side = (left - right) * half
    zero = np.zeros_like(left)
    out = []
    out.append((g * left, g * right))                       # Left + Right
    out.append((g * left, right))                           # Left
    out.append((left, g * right))                           # Right
    m = g * mid
    out.append((m + side, m - side))                        # Mono
    s = g * side
    out.append((mid + s, mid - s))                          # Stereo
    out.append((g * mid + g * side, g * mid - g * side))    # Mono + Stereo
    out.append((g * left, g * -right))                      # Left + Right (neg)
    out.append((g * left, zero))                            # Left & zero Right
    out.append((zero, g * right))                           # Right & zero Left
    out.append((m + zero, m - zero))                        # Mono & zero Stereo
    out.append((zero + s, zero - s))                        # Stereo & zero Mono
    for l, r in out:
        print(np.concatenate([l, r]).astype('<f4').tobytes().hex())


def fade(n, rate, start, direction):
    step = f32(20.0) / f32(rate)
    if direction < 0:
        step = -step
    w = f32(start)
    weights = np.empty(n, dtype=np.float32)
    for i in range(n):
        weights[i] = w
        w = np.clip(f32(w + step), f32(0), f32(1))
    print(weights.astype('<f4').tobytes().hex())


def limit(x, rate):
    ceiling = 0.9942600727081299
    release = np.exp(-100.0 / rate)
    e = g = 0.0
    y = np.empty_like(x)
    for i, v in enumerate(x.astype(np.float64)):
        e = max(v * v, 0.0)
        r = np.sqrt(e)
        g = r + (g - r) * (release if r <= g else 0.0)
        y[i] = f32(v * ceiling / g) if g >= ceiling else f32(v)
    print(y.astype('<f4').tobytes().hex())


kind = sys.argv[1]
if kind == 'modes':
    modes(read(sys.argv[2]), read(sys.argv[3]), float(sys.argv[4]))
elif kind == 'fade':
    fade(int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]))
elif kind == 'limit':
    limit(read(sys.argv[2]), float(sys.argv[3]))
