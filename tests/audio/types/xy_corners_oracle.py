"""Corner positions and weights of an XY pad, computed independently with numpy.

Reads lines "count power x y" (C99 hexadecimal floats for the three numbers) on standard input and answers one line
per case: the 2 * count position coordinates, then the count weights, as hexadecimal floats.
"""
import sys

import numpy as np


def positions(n):
    if n == 4:
        return np.array([[0.0, 0.0], [1.0, 0.0], [0.0, 1.0], [1.0, 1.0]])
    start, step = (-np.pi / 2, -2 * np.pi / 3) if n == 3 else (0.0, 2 * np.pi / n)
    angles = start + step * np.arange(n)
    return np.stack([(np.cos(angles) + 1) * 0.5, (np.sin(angles) + 1) * 0.5], axis=1)


def weights(n, power, x, y):
    corners = positions(n)
    if not all(np.isfinite([power, x, y])):
        return np.full(n, 1.0 / n)
    if n == 4:
        return np.array([(1 - x) * (1 - y), x * (1 - y), (1 - x) * y, x * y])
    d = np.hypot(corners[:, 0] - x, corners[:, 1] - y)
    r = np.maximum(np.power(d, power), 1e-10)
    w = 1.0 / r
    return w / max(1e-10, w.sum())


for line in sys.stdin:
    if not line.strip():
        continue
    count, power, x, y = line.split()
    n = int(count)
    values = list(positions(n).ravel()) + list(weights(n, float.fromhex(power), float.fromhex(x), float.fromhex(y)))
    print(" ".join(float(v).hex() for v in values))
