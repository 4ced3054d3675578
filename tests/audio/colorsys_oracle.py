# Oracle of the HSV conversions. Byte mode (no argument): each input line holds hue, saturation and value as bytes;
# each output line the exact red, green and blue on the 0..255 scale from colorsys, reading hue as h/256 and the
# others as x/255. Float mode ("float"): each input line holds hue, saturation and value as hexadecimal floats; each
# output line the channels as colorsys gives them times 255, rounded by round() (ties to even).
# Text mode ("text"): each input line holds R G B A as bytes; each output line format(v, '02X') of each, joined.
import sys, colorsys
mode = sys.argv[1] if len(sys.argv) > 1 else 'byte'
for line in sys.stdin:
    if mode == 'float':
        h, s, v = (float.fromhex(x) for x in line.split())
        r, g, b = colorsys.hsv_to_rgb(h, s, v)
        print('%d %d %d' % (round(r * 255), round(g * 255), round(b * 255)))
    elif mode == 'text':
        print(''.join(format(int(x), '02X') for x in line.split()))
    else:
        h, s, v = map(int, line.split())
        r, g, b = colorsys.hsv_to_rgb(h / 256, s / 255, v / 255)
        print('%.6f %.6f %.6f' % (r * 255, g * 255, b * 255))
