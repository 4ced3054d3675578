# Oracle of the byte HSV conversion: each input line holds hue, saturation and value as bytes; each output line the
# exact red, green and blue on the 0..255 scale from colorsys, reading hue as h/256 and the others as x/255.
import sys, colorsys
for line in sys.stdin:
    h, s, v = map(int, line.split())
    r, g, b = colorsys.hsv_to_rgb(h / 256, s / 255, v / 255)
    print('%.6f %.6f %.6f' % (r * 255, g * 255, b * 255))
