"""numpy's results for the platform vector operations: argv[1] names the operation, the following arguments are
files of little-endian float32 arrays (and a scalar as a hexadecimal float); the answer is written to standard output as raw
float32 values."""

import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype="<f4")


def complex_of(a):
    return a[0::2].astype(np.complex64) + 1j * a[1::2].astype(np.complex64)


def interleave(c):
    out = np.empty(2 * len(c), dtype=np.float32)
    out[0::2] = c.real
    out[1::2] = c.imag
    return out


op = sys.argv[1]
if op == "add":
    r = load(sys.argv[2]) + load(sys.argv[3])
elif op == "phase":
    r = np.arctan2(load(sys.argv[3]).astype(np.float64), load(sys.argv[2]).astype(np.float64)).astype(np.float32)
elif op == "maxmag":
    a = load(sys.argv[2])
    r = np.array([np.nanmax(np.abs(a))], dtype=np.float32)
elif op == "sincos":
    a = load(sys.argv[2]).astype(np.float64)
    r = np.concatenate([np.sin(a).astype(np.float32), np.cos(a).astype(np.float32)])
elif op == "sqrt":
    r = np.sqrt(load(sys.argv[2]))
elif op == "magnitude":
    r = np.abs(complex_of(load(sys.argv[2])).astype(np.complex128)).astype(np.float32)
elif op == "cmul":
    r = interleave(complex_of(load(sys.argv[2])) * complex_of(load(sys.argv[3])))
elif op == "caddprod":
    r = interleave(complex_of(load(sys.argv[4])) + complex_of(load(sys.argv[2])) * complex_of(load(sys.argv[3])))
elif op == "minmax":
    a = load(sys.argv[2])
    r = np.array([np.nanmin(a), np.nanmax(a)], dtype=np.float32)
elif op == "power":
    e = float.fromhex(sys.argv[3])
    with np.errstate(invalid="ignore", divide="ignore"):
        r = np.power(load(sys.argv[2]).astype(np.float64), e).astype(np.float32)
else:
    raise SystemExit("unknown operation " + op)
sys.stdout.buffer.write(np.asarray(r, dtype="<f4").tobytes())
