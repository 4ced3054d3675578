"""Writes the golden scenes of the scaled and rotated blits: a 64 x 64 knob drawn with Copy into a 96 x 96 target by
the single-precision model (blit_model.py), at several angles, in the three sampling modes, down and up, and clipped;
one PNG per scene, the knob itself as knob.png and manifest.txt naming each scene's call. MRasterScaledBlitTest draws
every scene with the library from knob.png and compares it with its PNG exactly. Run with Debian's Python (it needs Pillow) to regenerate:
  /usr/bin/python3 tests/gui/raster/blit_golden.py
"""
import math
import os

from PIL import Image

import blit_model

W = H = 96
KNOB = 64
BACKGROUND = (40, 44, 52, 255)


def knob(x, y):
    """A lit disc with a pointer notch towards the top right, transparent outside: asymmetric, so turns show."""
    c = (KNOB - 1) / 2.0
    dx, dy = x - c, y - c
    r = math.hypot(dx, dy)
    if r > 30.5:
        return (0, 0, 0, 0)
    edge = max(0, min(255, int((30.5 - r) * 255)))
    shade = int(150 + 80 * (-dx - dy) / 62.0)
    pointer = abs(dx + dy) < 3 and dx > 4 and dy < -4
    if pointer:
        return (250, 200, 40, edge)
    ring = 26 <= r <= 28
    v = 60 if ring else shade
    return (v, v, min(255, v + 20), edge)


SCENES = [
    # name, kind, clip, dest, edges, parameter (angle or mode)
    ('rotated_0', 'rotated', (0, 0, 95, 95), (16, 16, 79, 79), (0, 0, 63, 63), 0.0),
    ('rotated_30deg', 'rotated', (0, 0, 95, 95), (16, 16, 79, 79), (0, 0, 63, 63), math.pi / 6),
    ('rotated_90deg', 'rotated', (0, 0, 95, 95), (16, 16, 79, 79), (0, 0, 63, 63), math.pi / 2),
    ('rotated_180deg', 'rotated', (0, 0, 95, 95), (16, 16, 79, 79), (0, 0, 63, 63), math.pi),
    ('rotated_minus_2.2', 'rotated', (0, 0, 95, 95), (16, 16, 79, 79), (0, 0, 63, 63), -2.2),
    ('rotated_enlarged_clipped', 'rotated', (20, 30, 70, 60), (0, 0, 95, 95), (0, 0, 63, 63), 0.9),
    ('stretch_mode0_up', 'stretch', (0, 0, 95, 95), (0, 0, 95, 95), (0, 0, 63, 63), 0),
    ('stretch_mode1_up', 'stretch', (0, 0, 95, 95), (0, 0, 95, 95), (0, 0, 63, 63), 1),
    ('stretch_mode2_up', 'stretch', (0, 0, 95, 95), (0, 0, 95, 95), (0, 0, 63, 63), 2),
    ('stretch_mode0_down', 'stretch', (0, 0, 95, 95), (32, 32, 63, 63), (0, 0, 63, 63), 0),
    ('stretch_mode1_down', 'stretch', (0, 0, 95, 95), (32, 32, 63, 63), (0, 0, 63, 63), 1),
    ('stretch_mode2_down', 'stretch', (0, 0, 95, 95), (32, 32, 63, 63), (0, 0, 63, 63), 2),
    ('stretch_mode1_clipped', 'stretch', (10, 5, 80, 60), (-10, -5, 100, 90), (-2.5, 0, 63, 62.5), 1),
    ('stretch_mode0_far_edge_cut', 'stretch', (0, 0, 95, 95), (0, 0, 95, 95), (0, 0, 80, 70), 0),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = os.path.join(here, 'golden')
    os.makedirs(folder, exist_ok=True)
    blit_model.source = knob
    source = Image.new('RGBA', (KNOB, KNOB))
    for y in range(KNOB):
        for x in range(KNOB):
            source.putpixel((x, y), knob(x, y))
    source.save(os.path.join(folder, 'knob.png'))
    lines = ['# name kind clip(l t r b) dest(l t r b) edges(l t r b, C hex floats) angle (hex) or mode']
    for name, kind, clip, dest, edges, parameter in SCENES:
        image = Image.new('RGBA', (W, H), BACKGROUND)
        if kind == 'rotated':
            angle = blit_model.f32(parameter)
            drawn = blit_model.rotated(KNOB, KNOB, dest, clip, edges, angle)
            last = float(angle).hex()
        else:
            drawn = blit_model.stretch(KNOB, KNOB, dest, clip, edges, parameter)
            last = str(parameter)
        for x, y, r, g, b, a in drawn:
            image.putpixel((x, y), (r, g, b, a))
        image.save(os.path.join(folder, name + '.png'))
        lines.append(' '.join([name, kind] + [str(v) for v in clip + dest] +
                              [float(blit_model.f32(v)).hex() for v in edges] + [last]))
    with open(os.path.join(folder, 'manifest.txt'), 'w') as out:
        out.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
