"""The splitter's space sharing modelled in Python floats.

Input lines on stdin:
  distribute SPACE N SIZE1 MIN1 ... SIZEN MINN   -> "SIZE1 ... SIZEN" (repr of each float)
"""
import math
import sys


def distribute(space, records):
    if space < 1 or not records:
        return records
    recs = [[max(s, float(m)), m] for s, m in records]
    total = sum(max(s, 1.0) for s, _ in recs)
    if total != float(space):
        for r in recs:
            scaled = r[0] * float(space) / total
            if not math.isfinite(scaled):
                scaled = r[0] * (float(space) / total)
            r[0] = max(min(scaled, float(space)), 1.0)
    ds = [math.trunc(s - float(m)) for s, m in recs]
    deficit = sum(-d for d in ds if d < 0)
    surplus = sum(d for d in ds if d > 0)
    if deficit <= 0 or surplus < deficit:
        return [(s, m) for s, m in recs]
    for r in recs:
        d = math.trunc(r[0] - float(r[1]))
        if d < 0:
            r[0] = float(r[1])
        else:
            give = min(d, deficit)
            r[0] -= float(give)
            deficit -= give
    return [(s, m) for s, m in recs]


def main():
    out = []
    for line in sys.stdin:
        f = line.split()
        if not f:
            continue
        if f[0] == "distribute":
            space, n = int(f[1]), int(f[2])
            recs = [(float(f[3 + 2 * i]), int(f[4 + 2 * i])) for i in range(n)]
            out.append(" ".join(repr(s) for s, _ in distribute(space, recs)))
        else:
            raise SystemExit("unknown request " + f[0])
    print("\n".join(out))


main()
