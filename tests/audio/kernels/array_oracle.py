"""Outside reference for the array kernel tests, computed with numpy in float64.

usage: array_oracle.py OPERATION ARGUMENTS... INPUTS...
Inputs are raw little-endian float32 files; the result goes to standard output as raw float64.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype=np.float32).astype(np.float64)


def unpad(factor, count, src):
    return load(src)[:: int(factor)][: int(count)]


def moving_average(jobs, src):
    # jobs: "window:count,window:count…", each over the first count elements of src, results concatenated.
    # A centred box of `window` elements: floor(window/2) before the element, the rest from it on; missing
    # neighbours are zeros and every sum is divided by the full width.
    x = load(src)
    results = []
    for job in jobs.split(","):
        w, n = (int(v) for v in job.split(":"))
        hi = w - w // 2
        full = np.convolve(x[:n], np.ones(w))
        results.append(full[hi - 1 : hi - 1 + n] / w)
    return np.concatenate(results)


def matmul(size, a, b):
    n = int(size)
    return (load(a).reshape(n, n) @ load(b).reshape(n, n)).reshape(-1)


def slope(ratio, src):
    x = load(src)
    gains = np.cumprod(np.concatenate(([1.0], np.full(len(x) - 1, float.fromhex(ratio)))))
    return (x * gains).astype(np.float32).astype(np.float64)


OPERATIONS = {"unpad": unpad, "movavg": moving_average, "matmul": matmul, "slope": slope}

if __name__ == "__main__":
    sys.stdout.buffer.write(OPERATIONS[sys.argv[1]](*sys.argv[2:]).astype("<f8").tobytes())
