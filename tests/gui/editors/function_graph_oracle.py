"""Reference pictures of the function graph's bar, split and value-colour modes, drawn by pycairo from the scene's
own description (mapping rectangle, ranges, the function, colours), and their comparison with our software drawer's
picture. Prints one line: the largest channel difference away from shape edges, the number of pixels that differ
by more than the tolerance, and the largest distance of such a pixel from the nearest shape edge."""
import json
import math
import sys

import cairo
import numpy as np

scene = json.loads(sys.argv[1])
ours = np.frombuffer(open(sys.argv[2], 'rb').read(), dtype=np.uint8)
W, H = scene['width'], scene['height']
ours = ours.reshape(H, W, 4).astype(int)
left, top, right, bottom = scene['mapping']
ymin, ymax = scene['yrange']
tol = scene['tolerance']
color = scene['color']  # R, G, B, A of the curve colour
background = scene['background']

def value(x):
    # The scene's function over X 0 … 1, clamped into the Y range as the graph clamps.
    v = scene['amplitude'] * math.sin(2 * math.pi * scene['cycles'] * x + scene['phase']) + scene['offset']
    return min(max(v, ymin), ymax)

yscale = -(bottom - top) / (ymax - ymin)
def row(v):
    return (v - ymin) * yscale + bottom

def column(x):
    return int(left + x * (right - left))

stops = [(80, 0, 0), (255, 0, 0), (255, 118, 0), (255, 230, 0), (23, 184, 47), (2, 220, 248), (29, 2, 152),
         (143, 47, 230), (180, 10, 238)]
def value_color(v, stop_alpha):
    # Nine stops with 8-bit weights: k/9 lands on stop k, from 8/9 on the last.
    a = min(max(9 * v, 0.0), 8.0)
    c = min(int(a), 7)
    t = int(round((a - c) * 255))
    lo = list(stops[c]) + [stop_alpha]
    hi = list(stops[c + 1]) + [stop_alpha]
    if t >= 255:
        return hi
    if t <= 0:
        return lo
    return [(h * t + l * (255 - t)) // 256 for l, h in zip(lo, hi)]

surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, W, H)
cr = cairo.Context(surface)
cr.set_antialias(cairo.ANTIALIAS_NONE)
cr.set_source_rgba(*[c / 255 for c in background])
cr.paint()
cr.rectangle(left, top, right - left + 1, bottom - top + 1)
cr.clip()
edges = []  # segments (x0, y0, x1, y1) in pixel-centre coordinates

# The baseline row rounds halves up (away from 0 on these positive rows), not to even as Python's round does.
base = int(math.floor(row(min(max(scene['baseline'], ymin), ymax)) + 0.5))
mode = scene['mode']
if mode in ('bars', 'valuebars'):
    n = scene['bars']
    scale = scene.get('alphascale', 1.0)
    stop_alpha = min(255, int(scene.get('alphafactor', 1.0) * 255 * scale))
    start = column(0)
    for k in range(1, n + 1):
        end = column(k / n)
        r = int(row(value((k - 0.5) / n)))
        y0, y1 = min(r, base), max(r, base)
        if mode == 'valuebars':
            c = value_color((k - 1) / n, stop_alpha)
            a1 = min(255, int(c[3] * scale))
            rgb = c[:3]
        else:
            rgb, a1 = color[:3], color[3]
        a2 = ((a1 + 1) * 100) // 256
        # Row y takes weight (y − top) / (bottom − top) at its centre.
        g = cairo.LinearGradient(0, y0 + 0.5, 0, y1 + 0.5 if y1 > y0 else y0 + 1.5)
        g.add_color_stop_rgba(0, rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, a1 / 255)
        g.add_color_stop_rgba(1, rgb[0] / 255, rgb[1] / 255, rgb[2] / 255, a2 / 255)
        cr.set_source(g)
        cr.rectangle(start, y0, end - start + 1, y1 - y0 + 1)
        cr.fill()
        for s in ((start, y0, end, y0), (end, y0, end, y1), (end, y1, start, y1), (start, y1, start, y0)):
            edges.append(s)
        start = end + 2
else:
    # The band between the parts above and below 0 (split) or the area down to the baseline, one sample per
    # column, filled hard-edged in one colour: the fill alpha times the colour's for the constant source, the
    # colour itself for the value map (its base colour keeps its alpha).
    xs = list(range(left, right + 1))
    vs = [value((px - left) / (right - left)) for px in xs]
    if mode == 'split':
        upper = [(px, row(max(v, 0.0))) for px, v in zip(xs, vs)]
        lower = [(px, row(min(v, 0.0))) for px, v in zip(xs, vs)]
    else:
        upper = [(px, row(v)) for px, v in zip(xs, vs)]
        lower = [(xs[0], float(base)), (xs[-1], float(base))]
    outline = upper + lower[::-1]
    alpha = color[3] if scene['sourcebase'] else int(color[3] * scene['fillalpha'])
    cr.set_source_rgba(color[0] / 255, color[1] / 255, color[2] / 255, alpha / 255)
    cr.move_to(outline[0][0] + 0.5, outline[0][1] + 0.5)
    for p in outline[1:]:
        cr.line_to(p[0] + 0.5, p[1] + 0.5)
    cr.close_path()
    cr.set_fill_rule(cairo.FILL_RULE_WINDING)
    cr.fill()
    for a, b in zip(outline, outline[1:] + outline[:1]):
        edges.append((a[0], a[1], b[0], b[1]))

surface.flush()
data = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(H, surface.get_stride() // 4, 4)[:, :W, :]
# Cairo's ARGB32 is premultiplied B, G, R, A in memory; the background is opaque, so the result is too.
theirs = np.stack([data[:, :, 2], data[:, :, 1], data[:, :, 0], data[:, :, 3]], axis=2).astype(int)

diff = np.abs(ours - theirs).max(axis=2)
ys, xs = np.nonzero(diff > tol)
worst_distance = 0.0
if len(xs):
    e = np.array(edges, dtype=float)
    px = xs[:, None].astype(float)
    py = ys[:, None].astype(float)
    dx, dy = e[:, 2] - e[:, 0], e[:, 3] - e[:, 1]
    length = dx * dx + dy * dy
    t = np.where(length > 0, ((px - e[:, 0]) * dx + (py - e[:, 1]) * dy) / np.where(length > 0, length, 1), 0)
    t = np.clip(t, 0, 1)
    d = np.hypot(px - (e[:, 0] + t * dx), py - (e[:, 1] + t * dy)).min(axis=1)
    worst_distance = float(d.max())
far = diff.copy()
if len(xs):
    # Pixels next to an edge may fall either side of it (centre sampling differs from our span rule).
    near = np.zeros_like(diff, dtype=bool)
    near[ys[d <= 1.5], xs[d <= 1.5]] = True
    far[near] = 0
painted = int((np.abs(theirs - np.array(background)).max(axis=2) > 0).sum())
print(int(far.max()), len(xs), round(worst_distance, 3), painted)
if len(xs) and scene.get('dump'):
    import PIL.Image
    PIL.Image.fromarray(ours.astype(np.uint8), 'RGBA').save(scene['dump'] + '_ours.png')
    PIL.Image.fromarray(theirs.astype(np.uint8), 'RGBA').save(scene['dump'] + '_cairo.png')
