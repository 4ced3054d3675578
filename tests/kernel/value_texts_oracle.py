# Oracle of the decibel, note and cent texts: each input line is a kind (V gain, N note, C cents, W note with
# cents) and a hexadecimal float; each output line the expected text, or <empty>.
import sys, math
names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
def number(v, d):
    return "%.*f" % (d, 0.0 if abs(v) < 1e-6 else v)
def signed(c):
    return "+%d" % c if c > 0 else "%d" % c
for line in sys.stdin:
    kind, h = line.split()
    x = float.fromhex(h)
    if kind == "V":
        if x < 1e-10:
            print("silence")
        else:
            d = math.log(x) * 8.685889638065037
            print(number(d, 1 if abs(d) >= 10 else 2) + " dB")
        continue
    if not x > 0 or math.isinf(x):
        print("<empty>")
        continue
    if kind == "N":
        n = round(math.log(x * (1.0 / 440.0)) * 17.31234049066756 + 69)
        print("<empty>" if n < -1200 else "%s%d" % (names[n % 12], n // 12 - 1))
        continue
    y = math.log(x * (1.0 / 440.0)) * 17.31234049066756 + 1269
    m = round(y)
    if m < 0:
        print("<empty>")
        continue
    c = round((y - m) * 100)
    if kind == "C":
        print(signed(c) + " cents")
    else:
        print("%s%d (%s cents)" % (names[m % 12], m // 12 - 101, signed(c)))
