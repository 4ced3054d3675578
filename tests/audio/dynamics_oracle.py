#!/usr/bin/python3
"""Outside oracle for the level follower and the transfer curve builder (numpy and scipy).

  lfilter B A ZI FILE     scipy.signal.lfilter([B], [1, -A], x, zi=[ZI]) over FILE's float64 samples; writes y
                          as float64 (the one-pole y[n] = B x[n] + A y[n-1] from y[-1] = ZI / A)
  follower RISE FALL CA CR FILE
                          the smoother of a level follower over FILE's float32 power values, written from the
                          published formulas: square root in float32, L = ln(x + 1e-15) in float32, the envelope
                          in float64 from 0; RISE and FALL name the functions (linear, sqrt, sqr, log, dla, dsa,
                          dlr, dsr), CA and CR the attack and release coefficients; writes the envelope as float64
  moving N FILE           the running sum of a moving window of N values over FILE's float32 values, from a zeroed
                          window, one float64 addition of x[i] - x[i - N] a value; writes the sums as float64
  transient N1 N2 K L SYM FILE
                          a transient detector over FILE's float32 levels, written from its definition: the level
                          window's moving sum (N1 values), its root sqrt(sum / N1) rounded to float32, the smoothing
                          window's moving sum of the roots (N2 values), then from the smoothed means a = sum / N2
                          and b (the one before), both floored at 1e-8: r = a / b, 1 / r where SYM is 1 and r <= 1,
                          the value min((r - 1) K, L) / L where SYM is 1 or r > 1, else 0; writes the values as
                          float64
  sosfilt SOS FILE        scipy.signal.sosfilt over FILE's float32 samples, SOS a file of float64 sections
                          (b0 b1 b2 1 a1 a2 each), from rest; writes y as float64
  allpass FILE FREQ...    FILE holds (frequency, Q) pairs of the sections of chain U then chain V (four each, float64),
                          each designed as the second-order all-pass of the audio-EQ cookbook at 44100 Hz; prints per
                          frequency "phaseV-phaseU_degrees |U| |V|" from scipy.signal.freqz, as repr floats
  shape TOP ITEMS...      corners in dB of the transfer curve for items "threshold_dB:ratio:range:above" (above 1 or
                          0), floor -140, top corner at TOP; one "x y" line per corner, as repr floats
"""
import sys

import numpy as np
import scipy.signal as signal


def number(text):
    """A decimal or a C99 hexadecimal float."""
    return float.fromhex(text) if 'x' in text.lower() else float(text)


def write(values):
    sys.stdout.buffer.write(np.asarray(values, dtype='<f8').tobytes())


LOG_FUNCTIONS = {'log', 'dla', 'dsa', 'dlr', 'dsr'}


def smooth(name, e, x, c, l, lam):
    """One step; returns (new envelope, new log envelope)."""
    def towards(k):
        new = lam + k * (l - lam)
        return np.exp(new), new
    if name == 'linear':
        return x + (e - x) * c, lam
    if name == 'sqrt':
        r = np.sqrt(x)
        return (r + (np.sqrt(e) - r) * c) ** 2, lam
    if name == 'sqr':
        return np.sqrt(x * x + (e * e - x * x) * c), lam
    if name == 'log':
        new = l + (lam - l) * c
        return np.exp(new), new
    if name == 'dla':
        return towards(min((0.9 - e + x) * (1 - c), 1.0))
    if name == 'dsa':
        return towards(min((1 - c) * (4 * (x - e) + 0.9), 1.0))
    if name == 'dlr':
        return towards(min((1 - c) * (e + 0.9 - x), 1.0))
    if name == 'dsr':
        a = max(2.1 * (e - x) + 0.7, 0.9)
        return towards(min((1 - c) * a * a, 1.0))
    raise SystemExit('unknown function ' + name)


def follower(rise, fall, ca, cr, power):
    level = np.sqrt(power.astype(np.float32)).astype(np.float32)
    logs = np.log((level + np.float32(1e-15)).astype(np.float32)).astype(np.float32)
    any_log = rise in LOG_FUNCTIONS or fall in LOG_FUNCTIONS
    e = 0.0
    lam = np.log(e + 1e-15) if any_log else 0.0
    out = np.empty(len(level))
    for i, v in enumerate(level):
        x = float(v)
        falling = e >= x
        name = fall if falling else rise
        e, lam = smooth(name, e, x, cr if falling else ca, float(logs[i]) if any_log else 0.0, lam)
        if any_log and name not in LOG_FUNCTIONS:
            lam = np.log(e + 1e-15)
        out[i] = np.float32(e)
    return out


def shape(top, items):
    """Corners (x, y) in dB, step by step as the builder's description lays them out."""
    floor = -140.0
    # Each point: [x, belowRatio, aboveRatio, range, y]
    pts = [[floor, -1.0, 1.0, 96.0, floor]]
    for text in items:
        t, r, rng, above = text.split(':')
        t, r, rng, above = number(t), float(r), float(rng), above == '1'
        if abs(r - 20) < 1e-10:
            r = 1.7e308
        pts.append([t, -1.0 if above else r, r if above else 1.0, rng, 0.0])
    pts.append([top, -1.0, 1.0, 96.0, 0.0])
    pts.sort(key=lambda p: p[0])  # Python's sort is stable
    i = 1
    while i < len(pts):
        p, c = pts[i - 1], pts[i]
        length = c[0] - p[0]
        c[4] = p[4] + length / p[2]
        if c[1] <= 0:
            if c[2] > 0 and i != len(pts) - 1 and c[0] + c[3] < pts[i + 1][0] - 1e-10:
                pts.insert(i + 1, [c[0] + c[3], -1.0, p[2], 96.0, c[4]])
            i += 1
            continue
        f = c[1]
        b = c[0] - c[3] if abs(c[3] - 96) >= 1e-10 else floor
        if p[0] < b - 1e-10 or abs(p[2] - 1) >= 1e-10:
            kx = max(b, (p[0] + c[0]) / 2)
            ky = (kx - c[0]) * f + c[4]
            if ky > floor:
                c[2] = p[2]
                e = min(0.0, ky - (p[4] + length / (2 * p[2])))
                pts.insert(i, [kx, f, f, 96.0, ky])
                if e != 0:
                    for k in range(i):
                        pts[k][4] += e
                i += 2
            else:
                kx = c[0] + (floor - c[4]) / f
                pts = [pts[0], [kx, f, c[2], 96.0, floor]] + pts[i:]
                i = 3
        else:
            d = c[4] - length * f
            if d < floor:
                pts = [pts[0], [c[0] + (floor - c[4]) / f, f, f, c[3], floor]] + pts[i:]
                i = 3
            else:
                for k in range(i):
                    pts[k][4] += d - p[4]
                i += 1
    k = next((k for k, p in enumerate(pts) if p[4] + 1e-10 >= floor), len(pts))
    if 0 < k < len(pts):
        a, b = pts[k - 1], pts[k]
        a[0] = a[0] + (b[0] - a[0]) * (floor - a[4]) / (b[4] - a[4])
    for j in range(k):
        pts[j][4] = floor
    return [(p[0], p[4]) for p in pts]


def moving_sums(x, n):
    """Running sums of a moving window of n values from zeros, sequential in float64 (cumsum adds in order)."""
    x = np.asarray(x, dtype=np.float64)
    old = np.concatenate([np.zeros(min(n, len(x))), x[:max(0, len(x) - n)]])
    return np.cumsum(x - old)


def transient(n1, n2, k, limit, symmetric, levels):
    roots = np.sqrt(np.maximum(moving_sums(levels, n1) * (1.0 / n1), 0.0)).astype(np.float32)
    smoothed = moving_sums(roots, n2) * (1.0 / n2)
    a = np.maximum(smoothed, 1e-8)
    b = np.maximum(np.concatenate([[0.0], smoothed[:-1]]), 1e-8)
    r = a / b
    if symmetric:
        r = np.where(r <= 1, 1 / r, r)
    w = np.minimum((r - 1) * k, limit) / limit
    return w if symmetric else np.where(r > 1, w, 0.0)


def main(argv):
    command = argv[1]
    if command == 'lfilter':
        b, a, zi = number(argv[2]), number(argv[3]), number(argv[4])
        x = np.fromfile(argv[5], dtype='<f8')
        y, _ = signal.lfilter([b], [1.0, -a], x, zi=[zi])
        write(y)
    elif command == 'follower':
        power = np.fromfile(argv[6], dtype='<f4')
        write(follower(argv[2], argv[3], number(argv[4]), number(argv[5]), power))
    elif command == 'moving':
        write(moving_sums(np.fromfile(argv[3], dtype='<f4'), int(argv[2])))
    elif command == 'transient':
        levels = np.fromfile(argv[7], dtype='<f4')
        write(transient(int(argv[2]), int(argv[3]), number(argv[4]), number(argv[5]), argv[6] == '1', levels))
    elif command == 'sosfilt':
        sos = np.fromfile(argv[2], dtype='<f8').reshape(-1, 6)
        x = np.fromfile(argv[3], dtype='<f4').astype(np.float64)
        write(signal.sosfilt(sos, x))
    elif command == 'allpass':
        pairs = np.fromfile(argv[2], dtype='<f8').reshape(-1, 2)
        freqs = [number(f) for f in argv[3:]]
        responses = []
        for chain in (pairs[:4], pairs[4:]):
            h = np.ones(len(freqs), dtype=complex)
            for f0, q in chain:
                w0 = 2 * np.pi * f0 / 44100.0
                alpha = np.sin(w0) / (2 * q)
                b = [1 - alpha, -2 * np.cos(w0), 1 + alpha]
                a = [1 + alpha, -2 * np.cos(w0), 1 - alpha]
                _, hs = signal.freqz(b, a, worN=freqs, fs=44100.0)
                h *= hs
            responses.append(h)
        u, v = responses
        diff = np.degrees(np.angle(v / u))
        for d, mu, mv in zip(diff, np.abs(u), np.abs(v)):
            print(repr(float(d)), repr(float(mu)), repr(float(mv)))
    elif command == 'shape':
        for x, y in shape(float(argv[2]), argv[3:]):
            print(repr(float(x)), repr(float(y)))
    else:
        raise SystemExit('unknown command ' + command)


if __name__ == '__main__':
    main(sys.argv)
