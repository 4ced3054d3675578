#!/usr/bin/python3
"""Generates the built-in resource blob: one resource library holding the default style "mstyle".

The blob is a resource library (header words 0, index size, data size; index; data area) whose index is plain binary
XML ("MBX") naming one uncompressed resource "mstyle". That resource is itself a resource library: its index is
zlib-compressed text XML with the root element "mstyle" (the default style settings and sections), its data area 34
zlib-compressed images drawn here: 31 uncompressed 32-bit TGA images and 3 "MASK" alpha masks. Everything is made
from integer arithmetic and Python's zlib at level 9, so a run on the same zlib gives the same bytes.

  generate_builtin_resources.py                print the array source
  generate_builtin_resources.py --output F     write the array source to F
  generate_builtin_resources.py --check F      compare F with a fresh run
  generate_builtin_resources.py --binary F     write the blob's bytes to F
"""
import math
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------------------------
# Pixels. Shapes are sampled 4 x 4 times per pixel; coverage is the count of samples inside, so edges are smooth and
# every value is an integer.

SUB = 4


class Canvas:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.pixels = [[0, 0, 0, 0] for _ in range(width * height)]  # straight R, G, B, A

    def blend(self, x, y, colour, coverage):
        """Draws colour (R, G, B, A) over pixel (x, y) with coverage 0..SUB*SUB."""
        if coverage <= 0:
            return
        r, g, b, a = colour
        sa = a * coverage // (SUB * SUB)
        p = self.pixels[y * self.width + x]
        da = p[3]
        oa = sa + da * (255 - sa) // 255
        if oa == 0:
            return
        for i, c in enumerate((r, g, b)):
            p[i] = (c * sa + p[i] * da * (255 - sa) // 255) // oa
        p[3] = oa

    def fill(self, inside, colour):
        """Covers every pixel by the share of its samples for which inside(sx, sy) holds; sample coordinates are in
        units of 1/SUB pixel, at sample centres (2 * sx + 1) / (2 * SUB)."""
        for y in range(self.height):
            for x in range(self.width):
                count = 0
                for j in range(SUB):
                    for i in range(SUB):
                        if inside(2 * (x * SUB + i) + 1, 2 * (y * SUB + j) + 1):
                            count += 1
                self.blend(x, y, colour, count)

    def gradient(self, top, bottom, inside=None):
        for y in range(self.height):
            t = y * 256 // max(1, self.height - 1)
            colour = tuple(top[k] + (bottom[k] - top[k]) * t // 256 for k in range(4))
            for x in range(self.width):
                if inside is None:
                    self.blend(x, y, colour, SUB * SUB)
                else:
                    count = sum(1 for j in range(SUB) for i in range(SUB)
                                if inside(2 * (x * SUB + i) + 1, 2 * (y * SUB + j) + 1))
                    self.blend(x, y, colour, count)

    def tga(self):
        """Uncompressed 32-bit true-colour TGA, rows from the top (descriptor bit 5), 8 alpha bits."""
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.width, self.height, 32, 0x28)
        body = bytearray()
        for r, g, b, a in self.pixels:
            body += bytes((b, g, r, a))
        return header + bytes(body)


class Mask:
    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.coverage = bytearray(width * height)

    def fill(self, inside, value=255):
        for y in range(self.height):
            for x in range(self.width):
                count = sum(1 for j in range(SUB) for i in range(SUB)
                            if inside(2 * (x * SUB + i) + 1, 2 * (y * SUB + j) + 1))
                c = value * count // (SUB * SUB)
                k = y * self.width + x
                self.coverage[k] = max(self.coverage[k], c)

    def data(self):
        return b"MASK" + struct.pack("<iiii", self.width, self.height, 0, 0) + bytes(self.coverage)


# Shape predicates over sample coordinates (units of 1 / (2 * SUB) pixel). Pixel measures are scaled by S2.
S2 = 2 * SUB


def disc(cx, cy, radius):
    cx, cy, r = cx * S2, cy * S2, radius * S2
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, outer, inner):
    cx, cy, ro, ri = cx * S2, cy * S2, outer * S2, inner * S2
    return lambda x, y: ri * ri <= (x - cx) ** 2 + (y - cy) ** 2 <= ro * ro


def rect(x0, y0, x1, y1):
    x0, y0, x1, y1 = x0 * S2, y0 * S2, x1 * S2, y1 * S2
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, radius):
    ax, ay, bx, by, r = x0 * S2, y0 * S2, x1 * S2, y1 * S2, radius * S2

    def inside(x, y):
        if not (ax <= x < bx and ay <= y < by):
            return False
        cx = min(max(x, ax + r), bx - r)
        cy = min(max(y, ay + r), by - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def segment(x0, y0, x1, y1, width):
    """A thick line from (x0, y0) to (x1, y1) with round ends."""
    ax, ay, bx, by, hw = x0 * S2, y0 * S2, x1 * S2, y1 * S2, width * S2 // 2
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = ((x - ax) * dx + (y - ay) * dy)
        t = min(max(t, 0), length2)
        # Closest point a + d * t / length2, compared in scaled integers.
        px = ax * length2 + dx * t
        py = ay * length2 + dy * t
        ex, ey = x * length2 - px, y * length2 - py
        return ex * ex + ey * ey <= (hw * length2) ** 2
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def difference(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def arc(cx, cy, outer, inner, start_turns_num, stop_turns_num, den):
    """A ring segment from start / den to stop / den of a turn, clockwise on screen from straight down; the angle test
    compares cross products with the two bounding directions."""
    base = ring(cx, cy, outer, inner)
    directions = _directions(den)
    sx, sy = directions[start_turns_num % den]
    ex, ey = directions[stop_turns_num % den]
    span = (stop_turns_num - start_turns_num) % den
    cxs, cys = cx * S2, cy * S2

    def inside(x, y):
        if not base(x, y):
            return False
        vx, vy = x - cxs, y - cys
        after_start = sx * vy - sy * vx >= 0
        before_stop = ex * vy - ey * vx <= 0
        return (after_start and before_stop) if 2 * span <= den else (after_start or before_stop)
    return inside


def _directions(den):
    # Unit vectors for k / den of a turn, rounded to 20 fraction bits: only the two bounds of an arc come from
    # floating point, and rounding there leaves the sampled pixels the same on any IEEE machine.
    table = []
    for k in range(den):
        a = 2 * math.pi * k / den
        table.append((int(round(-math.sin(a) * (1 << 20))), int(round(math.cos(a) * (1 << 20)))))
    return table


# ---------------------------------------------------------------------------------------------------------------
# The artwork: flat shapes in the default main colours (a blue-grey accent, near-black panels, white shapes).

ACCENT = (0x61, 0x7C, 0x8A, 255)
DARK = (0x17, 0x17, 0x17, 255)
PANEL = (0x2A, 0x2E, 0x31, 255)
LIGHT = (0xFF, 0xFF, 0xFF, 255)
TEAL = (0x00, 0x7F, 0x7D, 255)
SHADE = (0, 0, 0, 96)


def message_icon(kind):
    c = Canvas(64, 64)
    colours = {"yes": (0x3F, 0x9F, 0x4A, 255), "no": (0xC8, 0x3C, 0x2E, 255), "notice": (0x3A, 0x7B, 0xD5, 255),
               "question": (0x7E, 0x57, 0xC2, 255), "exclamation": (0xE0, 0x9A, 0x1F, 255)}
    c.fill(disc(32, 33, 29), SHADE)
    c.fill(disc(32, 32, 29), colours[kind])
    glyph = {
        "yes": union(segment(18, 33, 28, 43, 6), segment(28, 43, 46, 22, 6)),
        "no": union(segment(21, 21, 43, 43, 6), segment(43, 21, 21, 43, 6)),
        "notice": union(disc(32, 18, 4), segment(32, 28, 32, 46, 7)),
        "question": union(arc(32, 25, 12, 6, 3, 10, 12), segment(32, 33, 32, 37, 6), disc(32, 46, 4)),
        "exclamation": union(segment(32, 16, 32, 37, 7), disc(32, 46, 4)),
    }[kind]
    c.fill(glyph, LIGHT)
    return c.tga()


def check_mask(state):
    m = Mask(8, 8)
    m.fill(difference(rect(0, 0, 8, 8), rect(1, 1, 7, 7)))
    if state == "on":
        m.fill(rect(2, 2, 6, 6))
    elif state == "grayed":
        m.fill(rect(2, 3, 6, 5), 128)
    return m.data()


def button(clicked):
    c = Canvas(78, 26)
    shape = rounded(0, 0, 78, 26, 5)
    c.fill(shape, DARK)
    top, bottom = ((0x4A, 0x52, 0x57, 255), (0x2C, 0x31, 0x34, 255))
    if clicked:
        top, bottom = bottom, (0x22, 0x25, 0x27, 255)
    c.gradient(top, bottom, rounded(1, 1, 77, 25, 4))
    return c.tga()


def checkbox(state, radio):
    c = Canvas(36, 22)
    if radio:
        c.fill(disc(11, 11, 8), DARK)
        c.fill(disc(11, 11, 7), PANEL)
        if state == "on":
            c.fill(disc(11, 11, 4), ACCENT)
        elif state == "grayed":
            c.fill(disc(11, 11, 4), (0x80, 0x80, 0x80, 128))
    else:
        c.fill(rounded(3, 3, 19, 19, 3), DARK)
        c.fill(rounded(4, 4, 18, 18, 2), PANEL)
        if state == "on":
            c.fill(union(segment(7, 11, 10, 14, 2.5), segment(10, 14, 15, 8, 2.5)), ACCENT)
        elif state == "grayed":
            c.fill(rect(7, 10, 15, 12), (0x80, 0x80, 0x80, 128))
    return c.tga()


def tracker(part, vertical):
    w, h = (46, 49) if vertical else (49, 46)
    if part == "pointer":
        w, h = (38, 36) if vertical else (36, 38)
    c = Canvas(w, h)
    if part == "image":
        c.fill(rounded(0, h // 2 - 3, w, h // 2 + 3, 3) if not vertical else rounded(w // 2 - 3, 0, w // 2 + 3, h, 3),
               DARK)
    elif part == "selector":
        c.fill(rounded(0, h // 2 - 2, w, h // 2 + 2, 2) if not vertical else rounded(w // 2 - 2, 0, w // 2 + 2, h, 2),
               ACCENT)
    else:
        c.fill(disc(w // 2, h // 2 + 1, 12), SHADE)
        c.fill(disc(w // 2, h // 2, 12), (0xC8, 0xCC, 0xCF, 255))
        c.fill(disc(w // 2, h // 2, 4), ACCENT)
    return c.tga()


def progressbar(part):
    c = Canvas(50, 50)
    if part == "image":
        c.fill(rounded(0, 0, 50, 50, 4), DARK)
        c.fill(rounded(1, 1, 49, 49, 3), PANEL)
    else:
        c.gradient((0x7A, 0x99, 0xA8, 255), (0x4C, 0x63, 0x6F, 255), rounded(0, 0, 50, 50, 4))
    return c.tga()


def knob(size, part, display):
    c = Canvas(size, size)
    centre = size // 2
    outer = size // 2 - 2
    if part == "arc":
        colour = TEAL if display else ACCENT
        c.fill(arc(centre, centre, outer, outer - max(4, size // 14), 1, 11, 12), colour)
    else:
        c.fill(disc(centre, centre + 1, outer - size // 10), SHADE)
        c.gradient((0x55, 0x5C, 0x61, 255), (0x25, 0x29, 0x2C, 255), disc(centre, centre, outer - size // 10))
        c.fill(ring(centre, centre, outer - size // 10, outer - size // 10 - 1), (0x0B, 0x0C, 0x0D, 255))
        if display:
            c.fill(disc(centre, centre, size // 8), (0x10, 0x12, 0x13, 255))
    return c.tga()


def splitter(vertical):
    c = Canvas(2, 2)
    c.fill(rect(0, 0, 1, 2) if vertical else rect(0, 0, 2, 1), (0x0B, 0x0C, 0x0D, 255))
    c.fill(rect(1, 0, 2, 2) if vertical else rect(0, 1, 2, 2), (0x3A, 0x3F, 0x43, 255))
    return c.tga()


IMAGES = [
    ("bitmapyes", lambda: message_icon("yes")),
    ("bitmapno", lambda: message_icon("no")),
    ("bitmapnotice", lambda: message_icon("notice")),
    ("bitmapquestion", lambda: message_icon("question")),
    ("bitmapexclamation", lambda: message_icon("exclamation")),
    ("controlcheckboxoff", lambda: check_mask("off")),
    ("controlcheckboxon", lambda: check_mask("on")),
    ("controlcheckboxgrayed", lambda: check_mask("grayed")),
    ("buttonimagenormal", lambda: button(False)),
    ("buttonimageclicked", lambda: button(True)),
    ("checkboxonnormal", lambda: checkbox("on", False)),
    ("checkboxoffnormal", lambda: checkbox("off", False)),
    ("checkboxgrayednormal", lambda: checkbox("grayed", False)),
    ("radiobuttononnormal", lambda: checkbox("on", True)),
    ("radiobuttonoffnormal", lambda: checkbox("off", True)),
    ("radiobuttongrayednormal", lambda: checkbox("grayed", True)),
    ("trackerimagenormal", lambda: tracker("image", False)),
    ("trackerselectornormal", lambda: tracker("selector", False)),
    ("trackerpointernormal", lambda: tracker("pointer", False)),
    ("vtrackerimagenormal", lambda: tracker("image", True)),
    ("vtrackerselectornormal", lambda: tracker("selector", True)),
    ("vtrackerpointernormal", lambda: tracker("pointer", True)),
    ("progressbarimagenormal", lambda: progressbar("image")),
    ("progressbarselectornormal", lambda: progressbar("selector")),
    ("knobimagearcnormal", lambda: knob(88, "arc", False)),
    ("knobimagebackgroundnormal", lambda: knob(88, "background", False)),
    ("knobindisplayimagearcnormal", lambda: knob(88, "arc", True)),
    ("knobindisplayimagebackgroundnormal", lambda: knob(88, "background", True)),
    ("rotatorimagearcnormal", lambda: knob(140, "arc", False)),
    ("rotatorimagebackgroundnormal", lambda: knob(140, "background", False)),
    ("rotatorindisplayimagearcnormal", lambda: knob(140, "arc", True)),
    ("rotatorindisplayimagebackgroundnormal", lambda: knob(140, "background", True)),
    ("splittervimagenormal", lambda: splitter(True)),
    ("splitterhimagenormal", lambda: splitter(False)),
]

# ---------------------------------------------------------------------------------------------------------------
# The style sheet. Elements are (name, [(attribute, value)], [children]); values are written as text.

ROOT_ATTRIBUTES = [
    ("AutoColorInvertLimit", 170), ("AutoColorInvertPhysical", 0), ("BarMeterAlpha", 160),
    ("BarMeterColorize", 255), ("invertbitmaps", 0), ("MainColor0", "617C8AFF"), ("MainColor1", "171717FF"),
    ("MainColor2", "FFFFFFFF"), ("MainColor3", "007F7DFF"), ("MainColor4", "7F000000"),
    ("NoColor2ForTextAndShapes", 0), ("oversamplingbitmap", 1), ("oversamplingcontrolcheckbox", 1),
    ("SelectorGradient", 0), ("ValueButtonAlpha", 100), ("ValueButtonColorize", 255),
]


def E(name, attributes=(), children=()):
    return (name, list(attributes), list(children))


def framed(name, colour, corner, border, rectangle="0B0C0DFF"):
    return E(name, [], [
        E("image", [("borderx", border), ("bordery", border)], [
            E("normal", [("color", colour), ("rectanglecolor", rectangle), ("cornersize", corner)]),
        ]),
    ])


def imaged(name, image_id, hcorner, vcorner, extra=()):
    return E(name, list(extra), [E("normal", [], [E("image", [("id", image_id), ("hcorner", hcorner),
                                                              ("vcorner", vcorner), ("Oversampling", 1)])])])


def rotator_section(name, prefix, with_enabled):
    attributes = [("enablevaluebutton", 1), ("selectorratio", "0.62")]
    if with_enabled:
        attributes.append(("enabled", 1))
    return E(name, attributes, [
        E("image", [], [E("normal", [("color", "00000000")])]),
        E("selector", [], [E("normal", [("color", "617C8AFF")])]),
        E("valuebutton", [("width", 60)], [E("normal", [("color", "171717FF"), ("cornersize", 3)])]),
        imaged("imagearc", prefix + "imagearcnormal", 0, 0),
        imaged("imagebackground", prefix + "imagebackgroundnormal", 0, 0),
    ])


def sections():
    fonts = E("fonts", [], [
        E("normal", [("height", 12)], [E("face", [("name", "Roboto")])]),
        E("bold", [("height", 12)], [E("face", [("name", "Roboto"), ("bold", 1)])]),
        E("italic", [("height", 12)], [E("face", [("name", "Roboto"), ("italic", 1)])]),
        E("small", [("height", 10)], [E("face", [("name", "Roboto")])]),
        E("large1", [("height", 14)], [E("face", [("name", "Roboto")])]),
        E("large2", [("height", 18)], [E("face", [("name", "Roboto"), ("bold", 1)])]),
        E("large3", [("height", 24)], [E("face", [("name", "Roboto"), ("bold", 1)])]),
    ])
    return [
        E("colors", [("red", "D0402CFF"), ("green", "3FAF4AFF"), ("blue", "3A7BD5FF"), ("disabledalpha", "0.1")]),
        E("contentrendering", [], [E("button", [("textshadowalpha", 60)]), E("display", [("textshadowalpha", 40)])]),
        fonts,
        framed("window", "1D2022FF", 0, 4),
        framed("panel", "25292CFF", 4, 4),
        framed("control", "2A2E31FF", 3, 3),
        framed("display", "101213FF", 3, 3),
        framed("edit", "101213FF", 2, 2),
        E("value", [], [E("normal", [("color", "101213FF"), ("cornersize", 2)])]),
        E("selector", [], [E("normal", [("color", "617C8A80"), ("cornersize", 2)])]),
        E("menu", [], [
            E("image", [("borderx", 2), ("bordery", 2)], [E("normal", [("color", "1D2022FF")])]),
            E("selector", [], [E("normal", [("color", "617C8AFF")])]),
            E("selecteditem", [], [E("normal", [("color", "617C8A80")])]),
        ]),
        E("button", [], [E("image", [("borderx", 6), ("bordery", 4)], [
            E("normal", [], [E("image", [("id", "buttonimagenormal"), ("hcorner", 6), ("vcorner", 6)])]),
            E("clicked", [], [E("image", [("id", "buttonimageclicked"), ("hcorner", 6), ("vcorner", 6)])]),
        ])]),
        E("captionbutton", [], [E("image", [], [E("normal", [("color", "00000000")])])]),
        E("checkbox", [], [
            imaged("on", "checkboxonnormal", 0, 0), imaged("off", "checkboxoffnormal", 0, 0),
            imaged("grayed", "checkboxgrayednormal", 0, 0),
        ]),
        E("radiobutton", [], [
            imaged("on", "radiobuttononnormal", 0, 0), imaged("off", "radiobuttonoffnormal", 0, 0),
            imaged("grayed", "radiobuttongrayednormal", 0, 0),
        ]),
        E("tracker", [("enablepointer", 1)], [
            imaged("image", "trackerimagenormal", 8, 0), imaged("selector", "trackerselectornormal", 8, 0),
            imaged("pointer", "trackerpointernormal", 0, 0),
        ]),
        E("vtracker", [("enablepointer", 1)], [
            imaged("image", "vtrackerimagenormal", 0, 8), imaged("selector", "vtrackerselectornormal", 0, 8),
            imaged("pointer", "vtrackerpointernormal", 0, 0),
        ]),
        E("progressbar", [], [
            imaged("image", "progressbarimagenormal", 6, 6), imaged("selector", "progressbarselectornormal", 6, 6),
        ]),
        rotator_section("knob", "knob", False),
        E("knobincontrol"),
        rotator_section("knobindisplay", "knobindisplay", False),
        rotator_section("rotator", "rotator", False),
        E("rotatorincontrol"),
        rotator_section("rotatorindisplay", "rotatorindisplay", False),
        E("tabset", [], [E("image", [], [E("normal", [("color", "25292CFF"), ("cornersize", 3)])]),
                         E("selector", [], [E("normal", [("color", "617C8AFF"), ("cornersize", 3)])])]),
        E("menubar", [], [E("image", [], [E("normal", [("color", "1D2022FF")])]),
                          E("selector", [], [E("normal", [("color", "617C8AFF")])])]),
        E("vscrollbar", [("width", 12)], [E("image", [], [E("normal", [("color", "101213FF")])]),
                                          E("selector", [], [E("normal", [("color", "4A5257FF"),
                                                                         ("cornersize", 4)])])]),
        E("hscrollbar", [("height", 12)], [E("image", [], [E("normal", [("color", "101213FF")])]),
                                           E("selector", [], [E("normal", [("color", "4A5257FF"),
                                                                          ("cornersize", 4)])])]),
        E("listcontrol", [], [E("selector", [], [E("normal", [("color", "617C8AFF")])]),
                              E("selecteditem", [], [E("normal", [("color", "617C8A80")])])]),
        E("splitter", [], [imaged("vimage", "splittervimagenormal", 0, 0),
                           imaged("himage", "splitterhimagenormal", 0, 0)]),
        E("treecontrol", [("invertlinecolor", 0), ("parentcrossoffset", 3)]),
        E("controlcheckbox", [("alpha", 200), ("iconon", "controlcheckboxon"), ("iconoff", "controlcheckboxoff"),
                              ("icongrayed", "controlcheckboxgrayed")]),
    ]


def escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("'", "&apos;")
            .replace('"', "&quot;").replace("\n", "&#10;"))


def xml_element(element, depth, out):
    """The minimalistic layout of the compressed text form: no indent, a line feed after elements of depth 0 and 1."""
    name, attributes, children = element
    out.append("<" + name)
    for key, value in attributes:
        out.append(' %s="%s"' % (key, escape(str(value))))
    if children:
        out.append(">")
        for child in children:
            xml_element(child, depth + 1, out)
        out.append("</%s>" % name)
    else:
        out.append("/>")
    if depth <= 1:
        out.append("\n")


def style_library():
    data = bytearray()
    entries = []
    for image_id, draw in IMAGES:
        stored = zlib.compress(draw(), 9)
        entries.append(E("resource" + image_id, [("compressed", 1), ("id", image_id), ("offset", len(data)),
                                                 ("size", len(stored))]))
        data += stored
    root = E("mstyle", ROOT_ATTRIBUTES, [E("resources", [], entries)] + sections())
    out = ['<?xml version="1.0" encoding="utf-8"?>\n']
    xml_element(root, 0, out)
    index = zlib.compress("".join(out).encode("utf-8"), 9)
    return struct.pack("<Iii", 0, len(index), len(data)) + index + bytes(data)


# ---------------------------------------------------------------------------------------------------------------
# Binary XML ("MBX") writer for the outer index: magic 00 'M' 'B' 'X', then 'X' name 00, 'A' name 00 value record,
# sub-items, and '/' (or '~' for the root).

def mbx_value(value):
    if isinstance(value, str):
        raw = value.encode("latin-1")
        return b"s" + raw + b"\0"
    for letter, fmt, low, high in (("1", "<b", -128, 127), ("2", "<h", -32768, 32767),
                                   ("4", "<i", -2 ** 31, 2 ** 31 - 1), ("8", "<q", -2 ** 63, 2 ** 63 - 1)):
        if low <= value <= high:
            return letter.encode() + struct.pack(fmt, value)
    raise ValueError(value)


def mbx_item(element, root):
    name, attributes, children = element
    out = b"X" + name.encode("latin-1") + b"\0"
    for key, value in attributes:
        out += b"A" + key.encode("latin-1") + b"\0" + mbx_value(value)
    for child in children:
        out += mbx_item(child, False)
    return out + (b"~" if root else b"/")


def blob():
    style = style_library()
    index = b"\0MBX" + mbx_item(E("resources", [], [E("resources", [], [
        E("resource", [("id", "mstyle"), ("offset", 0), ("size", len(style))])])]), True)
    return struct.pack("<Iii", 0, len(index), len(style)) + index + style


def hex_rows(data, indent=""):
    """The bytes as C array rows of twenty."""
    return [indent + ",".join("0x%02X" % b for b in data[i:i + 20]) + "," for i in range(0, len(data), 20)]


def source(data):
    lines = [
        "// Generated by tools/resources/generate_builtin_resources.py (zlib %s); do not edit." % zlib.ZLIB_VERSION,
        "// The built-in resource library: %d bytes." % len(data),
    ]
    lines += hex_rows(data)
    return "\n".join(lines) + "\n"


def run(argv, doc, text, binary=None):
    """The generators' command line: print, --output F, --check F, and --binary F where there are raw bytes."""
    if len(argv) == 1:
        sys.stdout.write(text)
        return 0
    if len(argv) == 3 and argv[1] == "--output":
        with open(argv[2], "w") as f:
            f.write(text)
        return 0
    if len(argv) == 3 and argv[1] == "--binary" and binary is not None:
        with open(argv[2], "wb") as f:
            f.write(binary)
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as f:
            if f.read() != text:
                print("%s differs from a fresh run of %s" % (argv[2], argv[0]))
                return 1
        return 0
    print(doc)
    return 2


def main():
    data = blob()
    return run(sys.argv, __doc__, source(data), data)


if __name__ == "__main__":
    sys.exit(main())
