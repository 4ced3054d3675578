"""The splitter's space sharing modelled in Python floats.

Input lines on stdin:
  distribute SPACE N SIZE1 MIN1 ... SIZEN MINN   -> "SIZE1 ... SIZEN" (repr of each float)
and the zoomer's arithmetic:
  zoomer MIN MAX MINPAGE POS PAGE OP ARG         -> "POS PAGE BARPAGE BARPOS"
OP is none, in, out, inat (at ARG), outat (at ARG) or scroll (ARG steps, notified).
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


UNITS = 1073741823
FACTOR = 0.8


def to_units(v, lo, hi):
    if not (v >= lo):
        return int(lo)
    if v > hi:
        return int(hi)
    return int(v)


def actualise(z):
    rng = z["max"] - z["min"]
    z["page"] = max(min(z["page"], rng), z["minpage"])
    z["pos"] = max(min(z["pos"], z["max"] - z["page"]), z["min"])
    k = float(UNITS) if abs(rng) < 1e-10 else float(UNITS) / rng
    z["barpage"] = to_units(math.floor(max(k * z["page"], 1.0) + 0.5), 1.0, 1073741824.0)
    z["barpos"] = to_units(math.trunc((z["pos"] - z["min"]) * k), 0.0, 1073741824.0 - z["barpage"])


def zoomer(lo, hi, minpage, pos, page, op, arg):
    z = {"min": lo, "max": hi, "minpage": minpage, "pos": pos, "page": page}
    actualise(z)
    if op == "in":
        z["pos"] += (0.5 - FACTOR / 2) * z["page"]
        z["page"] *= FACTOR
    elif op == "out":
        old = z["page"]
        z["page"] = old / FACTOR
        z["pos"] -= (z["page"] - old) / 2
    elif op == "inat":
        z["pos"] = (z["pos"] - arg) * FACTOR + arg
        z["page"] *= FACTOR
    elif op == "outat":
        z["page"] /= FACTOR
        z["pos"] = (z["pos"] - arg) / FACTOR + arg
    elif op == "scroll":
        for _ in range(abs(int(arg))):
            step = max(z["barpage"] // 16, 1)
            wanted = z["barpos"] + (-step if arg > 0 else step)
            wanted = max(0, min(wanted, UNITS - z["barpage"] + 1))
            if wanted != z["barpos"]:
                z["barpos"] = wanted
                z["pos"] = float(wanted) / float(UNITS) * (z["max"] - z["min"]) + z["min"]
                actualise(z)
    actualise(z)
    return z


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
        elif f[0] == "zoomer":
            lo, hi, minpage, pos, page = (float(v) for v in f[1:6])
            z = zoomer(lo, hi, minpage, pos, page, f[6], float(f[7]))
            out.append("%r %r %d %d" % (z["pos"], z["page"], z["barpage"], z["barpos"]))
        else:
            raise SystemExit("unknown request " + f[0])
    print("\n".join(out))


main()
