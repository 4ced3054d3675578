"""Writes the golden scene of the filled discs: radii 1 to 12 drawn with Copy of an opaque colour into a 200 x 56
target by the single-precision disc model (disc_model.py), along the top row whole and along the bottom row each under
its own clip (cutting the exact top or bottom row, a side, a corner), so every pixel keeps its unclipped coverage.
Copy at alpha 255 writes the colour with alpha = coverage, also 0 at a span's end. discs.png is the scene and
discs.txt names each disc and its clip; MRasterDiscTest draws them with the library and compares exactly. Run with
Debian's Python (it needs numpy and Pillow) to regenerate:
  /usr/bin/python3 tests/gui/raster/disc_golden.py
"""
import os

from PIL import Image

import disc_model

W, H = 200, 56
BACKGROUND = (40, 44, 52, 255)
COLOUR = (250, 200, 40)


def discs():
    """(cx, cy, r, clip) for the whole row and the clipped row."""
    out = []
    x = 1
    for r in range(1, 13):
        cx = x + r + 1
        out.append((cx, 14, r, (0, 0, W - 1, H - 1)))
        cuts = [
            (cx - r, 42 - r + 1, cx + r, 42 + r),          # the exact top row cut away
            (cx - r + r // 2, 42 - r, cx + r, 42 + r),     # the left part
            (cx - r, 42 - r, cx + r - r // 3, 42 + r - 1),  # right part and the exact bottom row
            (cx, 42, cx + r, 42 + r),                      # one quarter
        ]
        out.append((cx, 42, r, cuts[r % 4]))
        x += 2 * r + 3
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, 'golden')
    os.makedirs(folder, exist_ok=True)
    image = Image.new('RGBA', (W, H), BACKGROUND)
    lines = ['# cx cy r clip(l t r b): FillCircle with Copy of (250, 200, 40, 255) over (40, 44, 52, 255)']
    for cx, cy, r, clip in discs():
        cl, ct, cr, cb = clip
        for x, y, coverage in disc_model.disc(cx, cy, r):
            if cl <= x <= cr and ct <= y <= cb and 0 <= x < W and 0 <= y < H:
                image.putpixel((x, y), COLOUR + (coverage,))
        lines.append(' '.join(str(v) for v in (cx, cy, r) + clip))
    image.save(os.path.join(folder, 'discs.png'))
    with open(os.path.join(folder, 'discs.txt'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
