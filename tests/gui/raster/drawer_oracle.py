# Oracle of alpha compositing: reads lines "dr dg db da sr sg sb sa" (bytes) and prints, per line, the colour channels
# of the source drawn over the destination by the standard "over" rule with the source's alpha (in float, rounded),
# the destination's alpha kept, as numpy computes it.
import sys
import numpy as np
rows = np.array([list(map(int, l.split())) for l in sys.stdin if l.strip()], dtype=np.float64)
d, s = rows[:, 0:3], rows[:, 4:7]
a = rows[:, 7:8] / 255.0
out = np.rint(d * (1.0 - a) + s * a).astype(int)
for r, row in zip(out, rows):
    print(r[0], r[1], r[2], int(row[3]))
