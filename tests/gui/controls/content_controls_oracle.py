# Colour and alpha rules of the content, display, value and button controls, computed from their written rules.
# Reads lines "<rule> <integers...>" on standard input and prints one answer line per input line.
import sys


def contrast(r, g, b):
    m = max(r, g, b)
    if m == 0:
        return (255, 255, 255)
    if m >= 128:
        return (0, 0, 0)
    return tuple(c * 255 // m for c in (r, g, b))


def scaled(a, m):
    return ((a + 1) * m) >> 8


def main():
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        rule, v = parts[0], [int(x) for x in parts[1:]]
        if rule == "contrast":
            print(*contrast(*v))
        elif rule == "scale":
            print(scaled(v[0], v[1]))
        elif rule == "colorbox":
            # colour alpha, box alpha, shape alpha
            print(scaled(scaled(v[0], v[1]), v[2]))
        elif rule == "unitblend":
            # base r g b, tint r g b a, strength m
            br, bg, bb, tr, tg, tb, ta, m = v
            a = scaled(ta, m & 0xFF)
            if a == 0:
                out = (br, bg, bb)
            elif a == 255:
                out = (tr, tg, tb)
            else:
                out = tuple((b * (255 - a) + t * a) >> 8 for b, t in ((br, tr), (bg, tg), (bb, tb)))
            print(*out)
        elif rule == "buttonfill":
            # shape alpha, clicked alpha, background alpha, state (0 rest, 1 hover, 2 pressed)
            sa, ca, ba, state = v
            if state == 2:
                a = 0 if ca == 0 else ((scaled(sa, ca) * 230 + 230) >> 8)
            elif state == 1:
                a = scaled(sa, 30)
            else:
                a = 0
            print(scaled(a, ba) & 0xFF)
        else:
            raise SystemExit("unknown rule " + rule)


main()
