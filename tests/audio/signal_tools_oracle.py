"""Independent models of the signal tools, for the tests: scipy's Gaussian filter, and numpy models of the automatic
gain control, the impulse-response loudness gain and the log-scale spectrum map. Reads one JSON request on standard
input and prints its answer, one number a line."""

import json
import math
import sys

import numpy as np
import scipy.ndimage
import scipy.signal


def gauss(req):
    x = np.asarray(req["x"], dtype=np.float64)
    w, r = req["width"], req["radius"]
    sigma = w / (2 * math.sqrt(2))
    y = scipy.ndimage.gaussian_filter1d(x, sigma=sigma, truncate=r / sigma, mode=req["mode"])
    return y.tolist()


def weigh(x, sections):
    for b, a in sections:
        x = scipy.signal.lfilter(b, a, x)
    return x


def agc(req):
    """Blocks of a stereo sine into a processor that scales by `processor`: the gain after each block. The gain is
    applied after the output is measured and the next input is fresh, so the measured powers do not depend on it."""
    rate, block, blocks = req["rate"], req["block"], req["blocks"]
    amplitude, freq, processor = req["amplitude"], req["frequency"], req["processor"]
    sections = [(s["b"], s["a"]) for s in req["sections"]]
    n = block * blocks
    t = np.arange(n)
    x = (amplitude * np.sin(2 * np.pi * freq * t / rate)).astype(np.float32)
    y = (x * np.float32(processor)).astype(np.float64)
    # Both channels carry the same signal: the mean over the channels is one channel's square.
    p_in = weigh(x.astype(np.float64), sections) ** 2
    p_out = weigh(y, sections) ** 2
    window = int(0.4 * rate)
    gains, hold = [], int(2 * rate)
    for b in range(blocks):
        hi = (b + 1) * block
        m_in = p_in[max(0, hi - window):hi].sum() / window
        m_out = p_out[max(0, hi - window):hi].sum() / window
        g = 1.0 if m_out < 1e-10 else math.sqrt(m_in / m_out)
        g = min(max(g, 0.01), 100.0)
        if hold > 0:
            g = min(g, 1.0)
            hold -= block
        gains.append(g)
    return gains


def lcg_noise(n, pink):
    s = 0
    w = np.empty(n)
    mask = (1 << 48) - 1
    for i in range(n):
        s = (s * 25214903917 + 11) & mask
        u = (s >> 16) & 0xFFFFFFFF
        if u == 0xFFFFFFFF:
            u = 0
        w[i] = u * 4.656612874161595e-10 - 1.0
    if not pink:
        return w.astype(np.float32).astype(np.float64)
    x = np.empty(n)
    b = [0.0] * 6
    for i in range(n):
        v = w[i]
        b[0] = 0.99886 * b[0] + 0.0555179 * v
        b[1] = 0.99332 * b[1] + 0.0750759 * v
        b[2] = 0.969 * b[2] + 0.153852 * v
        b[3] = 0.8665 * b[3] + 0.3104856 * v
        b[4] = 0.55 * b[4] + 0.5329522 * v
        b[5] = -0.7616 * b[5] - 0.016898 * v
        x[i] = (sum(b) + 0.652126 * v) * 0.1412537544622754
    return x.astype(np.float32).astype(np.float64)


def loudness(req):
    rate, h, kind = req["rate"], np.asarray(req["response"], dtype=np.float64), req["type"]
    sections = [(s["b"], s["a"]) for s in req["sections"]]
    length = len(h)
    n = int(3 * rate) + length
    if n > 2:
        n = 1 << (n - 1).bit_length()
    m = max(int(rate), length)
    x = lcg_noise(n, kind == 0)
    ref = weigh(x, sections) if kind == 0 else x
    e_ref = np.sum(ref[-m:] ** 2)
    hp = np.zeros(n)
    hp[:min(length, n)] = h[:n]
    y = np.fft.irfft(np.fft.rfft(x) * np.fft.rfft(hp), n)
    if kind == 0:
        y = weigh(y, sections)
    e_out = np.sum(y[-m:] ** 2)
    if math.sqrt(e_out) <= 1e-10:
        return [1.0]
    return [math.sqrt(e_ref) / math.sqrt(e_out)]


def logscale(req):
    n_fft, count, rate = req["fft"], req["count"], req["rate"]
    fmin, fmax = req["fmin"], req["fmax"]
    mags = np.asarray(req["magnitudes"], dtype=np.float64)
    maximum, linear = req["maximum"], req["linear"]
    lmin, lmax = math.log10(fmin), math.log10(fmax)
    f = np.array([10 ** (lmin + i * (lmax - lmin) / (count - 1)) for i in range(count)], dtype=np.float32)
    cap = rate / 2 - 1
    b = np.maximum(np.minimum(f.astype(np.float64), cap) * 2 * (n_fft // 2) / rate, 0).astype(np.float32)
    dense = count
    for i in range(1, count):
        if b[i] - b[i - 1] > 1:
            dense = i
            break
    limit = int(math.floor(b[dense if dense < count else count - 1])) + 2
    s = mags[:limit] if linear else np.log(mags[:limit] + 1e-15)
    out = np.zeros(count)
    for i in range(dense):
        p = float(b[i])
        k = int(math.floor(p))
        t = p - k
        g, hh = s[k], s[k + 1]
        v = g + t * (hh - g)
        if 0 < k < limit - 2:
            m, o = s[k - 1], s[k + 2]
            if (g > m and g > hh) or (g < hh and hh > o):
                v = g + t * (0.5 * (hh - m) + t * (m - 2.5 * g + 2 * hh - 0.5 * o + t * (1.5 * (g - hh) + 0.5 * (o - m))))
        out[i] = v if linear else math.exp(v)
    for i in range(dense, count):
        a, e = int(math.floor(b[i - 1])), int(math.floor(b[i]))
        if a >= e:
            break
        seg = mags[a:e]
        out[i] = seg.max() if maximum else seg.sum() / (e - a)
    return [float(dense)] + out.tolist()


if __name__ == "__main__":
    request = json.load(sys.stdin)
    handler = {"gauss": gauss, "agc": agc, "loudness": loudness, "logscale": logscale}[request["kind"]]
    for value in handler(request):
        print(repr(float(value)))
