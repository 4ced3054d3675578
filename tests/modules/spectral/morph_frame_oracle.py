# One morph frame after another in float64, written from the frame's description: the oracle of
# MSpectralMorphTest. a[0]: K frames of spectrum A (N floats each, packed: pair 0 holds DC and Nyquist), a[1]: the
# same of B, a[2]: the parameters (names below). r: the K output spectra.
import numpy as np

(N, rate, fps, ratio, gain_out, follow, formant, gain_a, gate_a, gain_b, gate_b, comp_a, comp_b, comp_out, white_b,
 white_thr_b, tone_a, tone_b, flat_a, flat_thr_a, flat_out, flat_thr_out, harm_a, harm_thr_a, harm_b, harm_thr_b,
 att_a, rel_a, att_b, rel_b, att_out, rel_out, auto_level, dry_range, dry_a, dry_b, wet) = [float(v) for v in a[2]]
N = int(N)
n = N // 2
K = len(a[0]) // N


def db(x):
    return 10.0 ** (x / 20.0)


def width(m):
    w = int(min(np.rint(m), n))
    return 1 if w < 2 else w


def moving_average(x, m):
    c = np.concatenate([[0.0], np.cumsum(x)])
    i = np.arange(n)
    lo = np.clip(i - m // 2, 0, n)
    hi = np.clip(i + (m + 1) // 2, 0, n)
    return np.maximum((c[hi] - c[lo]) / m, 0.0)


def gate(mag, gain_db, gate_db):
    g = db(gain_db)
    if abs(1 - g) >= 1e-10:
        mag = mag * g
    if gate_db - 1e-10 > -100:
        t = 20 * np.log10(max(db(gate_db) * n, 1e-10))
        P = 20 * np.log10(max(mag.max(), 1e-10))
        if P < t:
            mag = mag * 10 ** (3 * (P - t) / 20)
    return mag


def compress(mag, amount, J):
    x = -J * amount
    if abs(x) < 1e-10:
        return mag

    def p(u):
        return (1 - x) * u + x * u ** 4 if x > 0 else (1 - 3 * x) * u + 6 * x * u ** 2 - 4 * x * u ** 3 + x * u ** 4

    def q(u):
        return (1 + x) * u - x * u ** 4 if x < 0 else (1 + 3 * x) * u - 6 * x * u ** 2 + 4 * x * u ** 3 - x * u ** 4

    M = max(mag.max(), 1e-4)
    s = np.sqrt(mag / M)
    y = np.where(s < 0.5, 0.5 * p(2 * s), 0.5 + 0.5 * q(2 * s - 1))
    return y * y * M


def tone(mag, slope):
    if abs(slope) < 1e-10:
        return mag
    j = np.arange(n)
    return mag * np.maximum(1.0, j * rate / (40.0 * n)) ** (slope * np.log2(10) / 20)


def flatten(mag, m, amount, threshold):
    work = moving_average(mag, m)
    return mag * amount / np.maximum(work, threshold * n) + (1 - amount) * mag


def harmonics(mag, h, threshold):
    mag = mag.copy()
    for j in range(n // 2):
        if mag[j] >= threshold:
            mag[2 * j] = max(mag[j] * h, mag[2 * j])
    return mag


class AttackRelease:
    def __init__(self):
        self.s = np.zeros(n)

    def run(self, mag, attack, release):
        if not (attack - 1e-10 > 0 or release - 1e-10 > 0):
            return mag
        ka = np.exp(-1 / (attack * fps)) if abs(attack * fps) >= 1e-10 else 0.0
        kr = np.exp(-1 / (fps * release)) if abs(fps * release) >= 1e-10 else 0.0
        k = np.where(self.s < mag, ka, kr)
        self.s = mag + (self.s - mag) * k
        return self.s.copy()


r_ = ratio
J = np.sqrt(max(0.0, 1 - 2 * abs(0.5 - r_))) if follow else 1.0
phi = 2 ** (-formant / 12)
L = min(48000 / rate, 1) * n
vA = 1 - r_
vB = 1 - r_
mA = width(vA ** 4 * L)
mO = width(0.1 * L)
u = 1.6 * vB ** 3 - 2 * vB ** 2 + 1.4 * vB
mB = width(u ** 4 * L)
lam = n * db(-auto_level)
rho = 1 / max(dry_range, 1e-5)
dA = max(0.0, 1 - r_ * rho)
dB = max(0.0, 1 - (1 - r_) * rho)
G = db(gain_out)
cA = (dA + dry_a ** 2) * G
cB = (dB + dry_b ** 2) * G
cW = max(0.0, wet ** 2 - max(dA, dB)) * G
arA, arB, arO = AttackRelease(), AttackRelease(), AttackRelease()
Sw = np.zeros(n)
out = []
for k in range(K):
    A = np.asarray(a[0][k * N:(k + 1) * N], dtype=float)
    B = np.asarray(a[1][k * N:(k + 1) * N], dtype=float)
    ma = np.hypot(A[0::2], A[1::2])
    pa = np.arctan2(A[1::2], A[0::2])
    mb = np.hypot(B[0::2], B[1::2])
    ma = gate(ma, gain_a, gate_a)
    mb = gate(mb, gain_b, gate_b)
    R = max(np.maximum(ma, mb).sum(), lam)
    ma = tone(ma, tone_a * J)
    ma = compress(ma, comp_a, J)
    if flat_a - 1e-10 > 0:
        ma = flatten(ma, mA, flat_a, db(flat_thr_a))
    if harm_a * J - 1e-10 > 0:
        ma = harmonics(ma, harm_a * J, db(harm_thr_a) * n)
    ma = arA.run(ma, att_a * J, rel_a * J)
    mb = tone(mb, tone_b * J)
    mb = compress(mb, comp_b, J)
    mb = moving_average(mb, mB)
    w = white_b * J
    if w - 1e-10 > 0:
        q = np.exp(-1 / fps)
        Sw = mb * mb + (Sw - mb * mb) * q
        mb = mb + (mb / np.maximum(np.sqrt(Sw), db(white_thr_b) * n) - mb) * w
    if harm_b * J - 1e-10 > 0:
        mb = harmonics(mb, harm_b * J, db(harm_thr_b) * n)
    mb = arB.run(mb, att_b * J, rel_b * J)
    if abs(phi - 1) >= 1e-10:
        ma = ma.copy()
        ma[0] *= mb[0]
        for j in range(1, n):
            x = j * phi
            i = int(x)
            if i >= n - 1:
                ma[j:] *= mb[n - 1]
                break
            ma[j] *= mb[i] + (mb[i + 1] - mb[i]) * (x - i)
    else:
        ma = ma * mb
    if flat_out - 1e-10 > 0:
        ma = flatten(ma, mO, flat_out, db(flat_thr_out))
    ma = compress(ma, comp_out, J)
    ma = arO.run(ma, att_out * J, rel_out * J)
    ma = ma * (R / max(ma.sum(), lam))
    y = np.zeros(N)
    y[0::2] = ma * np.cos(pa)
    y[1::2] = ma * np.sin(pa)
    out.append(y * cW + cA * A + cB * B)
r = np.concatenate(out)
