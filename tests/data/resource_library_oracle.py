#!/usr/bin/python3
"""Outside checks of resource libraries with Python's struct, zlib and xml modules.

  resource_library_oracle.py blob FILE   check the built-in blob's structure; print what the outer library holds
  resource_library_oracle.py parse FILE  parse a saved library (zlib-compressed index); print its header, index root
                                         and one line per resource: id, offset, size, compressed flag, data
  resource_library_oracle.py sample      write a library of our own making (zlib-compressed binary XML index) to
                                         standard output
"""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

# The images of the default style, in data order, with their sizes; None marks an alpha mask of 8 x 8.
IMAGES = [
    ("bitmapyes", 64, 64), ("bitmapno", 64, 64), ("bitmapnotice", 64, 64), ("bitmapquestion", 64, 64),
    ("bitmapexclamation", 64, 64),
    ("controlcheckboxoff", None, None), ("controlcheckboxon", None, None), ("controlcheckboxgrayed", None, None),
    ("buttonimagenormal", 78, 26), ("buttonimageclicked", 78, 26),
    ("checkboxonnormal", 36, 22), ("checkboxoffnormal", 36, 22), ("checkboxgrayednormal", 36, 22),
    ("radiobuttononnormal", 36, 22), ("radiobuttonoffnormal", 36, 22), ("radiobuttongrayednormal", 36, 22),
    ("trackerimagenormal", 49, 46), ("trackerselectornormal", 49, 46), ("trackerpointernormal", 36, 38),
    ("vtrackerimagenormal", 46, 49), ("vtrackerselectornormal", 46, 49), ("vtrackerpointernormal", 38, 36),
    ("progressbarimagenormal", 50, 50), ("progressbarselectornormal", 50, 50),
    ("knobimagearcnormal", 88, 88), ("knobimagebackgroundnormal", 88, 88), ("knobindisplayimagearcnormal", 88, 88),
    ("knobindisplayimagebackgroundnormal", 88, 88),
    ("rotatorimagearcnormal", 140, 140), ("rotatorimagebackgroundnormal", 140, 140),
    ("rotatorindisplayimagearcnormal", 140, 140), ("rotatorindisplayimagebackgroundnormal", 140, 140),
    ("splittervimagenormal", 2, 2), ("splitterhimagenormal", 2, 2),
]

ROOT_ATTRIBUTES = {
    "AutoColorInvertLimit": "170", "AutoColorInvertPhysical": "0", "BarMeterAlpha": "160", "BarMeterColorize": "255",
    "invertbitmaps": "0", "MainColor0": "617C8AFF", "MainColor1": "171717FF", "MainColor2": "FFFFFFFF",
    "MainColor3": "007F7DFF", "MainColor4": "7F000000", "NoColor2ForTextAndShapes": "0", "oversamplingbitmap": "1",
    "oversamplingcontrolcheckbox": "1", "SelectorGradient": "0", "ValueButtonAlpha": "100",
    "ValueButtonColorize": "255",
}

SECTIONS = [
    "colors", "contentrendering", "fonts", "window", "panel", "control", "display", "edit", "value", "selector",
    "menu", "button", "captionbutton", "checkbox", "radiobutton", "tracker", "vtracker", "progressbar", "knob",
    "knobincontrol", "knobindisplay", "rotator", "rotatorincontrol", "rotatorindisplay", "tabset", "menubar",
    "vscrollbar", "hscrollbar", "listcontrol", "splitter", "treecontrol", "controlcheckbox",
]


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def check(condition, reason):
    if not condition:
        fail(reason)


def split_library(data, what):
    check(len(data) >= 12, "%s: shorter than its header" % what)
    first, index_size, data_size = struct.unpack("<Iii", data[:12])
    check(first == 0, "%s: first header word %d" % (what, first))
    check(index_size >= 0 and data_size >= 0, "%s: negative size" % what)
    check(12 + index_size + data_size == len(data),
          "%s: header sizes %d + %d + 12 do not make %d" % (what, index_size, data_size, len(data)))
    return data[12:12 + index_size], data[12 + index_size:]


# Binary XML, read independently of the library: items as (name, [(attribute, value)], [children]).
def read_mbx(data):
    check(data[:4] == b"\0MBX", "index: no MBX magic")
    position = 4
    stack = []
    root = None

    def text():
        nonlocal position
        end = data.index(b"\0", position)
        value = data[position:end].decode("latin-1")
        position = end + 1
        return value

    def value():
        nonlocal position
        kind = chr(data[position])
        position += 1
        fixed = {"1": "<b", "2": "<h", "4": "<i", "8": "<q", "f": "<f", "d": "<d"}
        if kind in fixed:
            size = struct.calcsize(fixed[kind])
            (v,) = struct.unpack(fixed[kind], data[position:position + size])
            position += size
            return (kind, v)
        if kind == "s":
            return (kind, text())
        fail("index: value type %r not expected here" % kind)

    while True:
        command = chr(data[position])
        position += 1
        if command == "X":
            item = (text(), [], [])
            if stack:
                stack[-1][2].append(item)
            else:
                root = item
            stack.append(item)
        elif command == "A":
            name = text()
            stack[-1][1].append((name, value()))
        elif command == "/":
            stack.pop()
        elif command == "~":
            check(len(stack) == 1, "index: '~' inside a sub-item")
            return root
        else:
            fail("index: command %r" % command)


def check_image(name, stored, width, height):
    raw = zlib.decompress(stored)
    if width is None:
        check(raw[:4] == b"MASK", "%s: no MASK magic" % name)
        w, h, r1, r2 = struct.unpack("<iiii", raw[4:20])
        check((w, h, r1, r2) == (8, 8, 0, 0), "%s: mask header %r" % (name, (w, h, r1, r2)))
        check(len(raw) == 20 + w * h, "%s: mask of %d bytes" % (name, len(raw)))
        return "mask"
    (id_length, map_type, image_type, _, _, _, _, _, w, h, depth, descriptor) = struct.unpack("<BBBHHBHHHHBB",
                                                                                           raw[:18])
    check(map_type == 0 and image_type == 2, "%s: not uncompressed true colour" % name)
    check(depth == 32 and descriptor & 0x0F == 8, "%s: not 32 bits with 8 alpha bits" % name)
    check((w, h) == (width, height), "%s: %d x %d, expected %d x %d" % (name, w, h, width, height))
    check(len(raw) == 18 + id_length + w * h * 4, "%s: %d bytes for %d x %d" % (name, len(raw), w, h))
    return "tga"


def blob(path):
    with open(path, "rb") as f:
        data = f.read()
    index, area = split_library(data, "blob")
    root = read_mbx(index)
    check(root[0] == "resources", "index root %r" % root[0])
    holders = [c for c in root[2] if c[0].lower() == "resources"]
    check(holders, "index: no 'resources' item")
    entries = [c for c in holders[0][2] if c[0].lower().startswith("resource")]
    check(len(entries) == 1, "index: %d resources" % len(entries))
    name, attributes, _ = entries[0]
    values = dict((k, v) for k, v in attributes)
    check(values["id"] == ("s", "mstyle"), "index: id %r" % (values["id"],))
    check("compressed" not in values, "index: the style is stored compressed")
    offset, size = values["offset"][1], values["size"][1]
    check(offset == 0 and size == len(area), "index: offset %d size %d, data %d" % (offset, size, len(area)))
    print("outer %d %d" % (len(index), len(area)))
    print("item %s %d %d" % (values["id"][1], offset, size))

    style_index, style_area = split_library(area[offset:offset + size], "mstyle")
    text = zlib.decompress(style_index)
    check(text.startswith(b'<?xml version="1.0" encoding="utf-8"?>\n'), "mstyle: no XML declaration")
    style = ET.fromstring(text)
    check(style.tag == "mstyle", "mstyle: root %r" % style.tag)
    for key, expected in ROOT_ATTRIBUTES.items():
        check(style.get(key) == expected, "mstyle: %s = %r" % (key, style.get(key)))
    children = [c.tag for c in style]
    check(children[0] == "resources", "mstyle: first child %r" % children[0])
    check(children[1:] == SECTIONS, "mstyle: sections %r" % children[1:])
    images = list(style[0])
    check(len(images) == 34, "mstyle: %d images" % len(images))
    kinds = {"tga": 0, "mask": 0}
    end = 0
    for element, (image_id, width, height) in zip(images, IMAGES):
        check(element.tag == "resource" + image_id, "mstyle: element %r for %r" % (element.tag, image_id))
        check(element.get("id") == image_id and element.get("compressed") == "1", "%s: attributes" % image_id)
        offset, size = int(element.get("offset")), int(element.get("size"))
        check(offset == end, "%s: offset %d, previous image ended at %d" % (image_id, offset, end))
        check(0 <= offset and 0 < size and offset + size <= len(style_area), "%s: outside the data area" % image_id)
        end = offset + size
        kinds[check_image(image_id, style_area[offset:end], width, height)] += 1
    check(end == len(style_area), "mstyle: %d bytes after the last image" % (len(style_area) - end))
    check(kinds == {"tga": 31, "mask": 3}, "mstyle: %r" % kinds)
    print("images %d %d" % (kinds["tga"], kinds["mask"]))


# A library of our own making: zlib-compressed binary XML index (as libraries are saved), a mix of entry names.
def mbx_value(value):
    if isinstance(value, str):
        return b"s" + value.encode("latin-1") + b"\0"
    for letter, fmt, low, high in (("1", "<b", -128, 127), ("2", "<h", -32768, 32767), ("4", "<i", -2 ** 31, 2 ** 31 - 1)):
        if low <= value <= high:
            return letter.encode() + struct.pack(fmt, value)
    return b"8" + struct.pack("<q", value)


def mbx_item(name, attributes, children, root=False):
    out = b"X" + name.encode("latin-1") + b"\0"
    for key, value in attributes:
        out += b"A" + key.encode("latin-1") + b"\0" + mbx_value(value)
    for child in children:
        out += mbx_item(*child)
    return out + (b"~" if root else b"/")


def sample():
    plain = b"plain bytes of alpha"
    packed = zlib.compress(b"Beta, inflated by the reader. " * 20, 9)
    area = plain + packed + b"gamma"
    entries = [
        ("resource", [("id", "alpha"), ("offset", 0), ("size", len(plain))], []),
        ("Resource", [("id", "Beta"), ("offset", len(plain)), ("size", len(packed)), ("compressed", 1)], []),
        ("other", [("id", "skipped"), ("offset", 0), ("size", 1)], []),
        ("resources2", [("id", "gamma"), ("offset", len(plain) + len(packed)), ("size", 5)], []),
    ]
    index = zlib.compress(b"\0MBX" + mbx_item("library", [], [("resources", [], entries)], True), 9)
    sys.stdout.buffer.write(struct.pack("<Iii", 0, len(index), len(area)) + index + area)


def parse(path):
    with open(path, "rb") as f:
        data = f.read()
    check(len(data) >= 12, "saved: shorter than its header")
    first, index_size, data_size = struct.unpack("<Iii", data[:12])
    index, area = split_library(data, "saved")
    root = read_mbx(zlib.decompress(index))
    print("header %d %d %d" % (first, index_size, data_size))
    print("root %s" % root[0])
    holders = [c for c in root[2] if c[0].lower() == "resources"]
    for name, attributes, _ in (holders[0][2] if holders else []):
        if not name.lower().startswith("resource"):
            continue
        values = dict((k, v[1]) for k, v in attributes)
        offset, size = values["offset"], values["size"]
        check(0 <= offset and 0 <= size and offset + size <= len(area), "%s: outside the data area" % values["id"])
        print("%s %d %d %d %s" % (values["id"], offset, size, values.get("compressed", 0),
                                  area[offset:offset + size].hex()))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "blob":
        blob(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "parse":
        parse(sys.argv[2])
    elif len(sys.argv) == 2 and sys.argv[1] == "sample":
        sample()
    else:
        fail(__doc__)


if __name__ == "__main__":
    main()
