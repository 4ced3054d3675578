"""Oracle for the string number formatting: for each C99 hexadecimal double on standard input, Python's printf
with %.4f, %.9f, %.1f (of 0.0 below 1e-6 in magnitude), %.12g and %.17g."""
import sys

for line in sys.stdin:
    x = float.fromhex(line.strip())
    f = 0.0 if abs(x) < 1e-6 else x
    print('%.4f %.9f %.1f %.12g %.17g' % (f, f, f, x, x))
