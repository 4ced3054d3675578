"""Font files for the font tests and the font_load fuzz corpus, made with fontTools from DejaVu Sans.

  font_fixtures.py noname SOURCE OUT
      SOURCE cut to the printable ASCII letters, with every family-name record (name IDs 1, 16 and 21) removed,
      so FreeType opens it but finds no family name.
  font_fixtures.py corpus SOURCE FOLDER
      the fuzz seeds: small subsets of SOURCE (a few letters; ASCII; codes above 255) and damaged copies of one
      of them (cut short, a table directory entry pointing past the end, a zeroed glyph table, flipped bytes).
      The damaged copies are fixed by a seed, so the corpus is the same on every run.
"""
import io
import os
import random
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def cut(source, text):
    font = TTFont(source)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.hinting = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(font)
    return font


def save(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def noname(source, out):
    font = cut(source, "".join(chr(c) for c in range(32, 127)))
    name = font["name"]
    name.names = [n for n in name.names if n.nameID not in (1, 16, 21)]
    with open(out, "wb") as f:
        f.write(save(font))


def corpus(source, folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        "subset_abc": cut(source, "abc"),
        "subset_ascii": cut(source, "".join(chr(c) for c in range(32, 127))),
        "subset_wide": cut(source, "A\u00e9\u0100\u0101\u20ac\u03a9"),
    }
    blobs = {name: save(font) for name, font in seeds.items()}
    base = blobs["subset_abc"]
    rng = random.Random(123)
    blobs["cut_header"] = base[:12]
    blobs["cut_half"] = base[: len(base) // 2]
    blobs["cut_last_byte"] = base[:-1]
    # The first table entry's length made huge: the table reaches past the end of the file.
    damaged = bytearray(base)
    damaged[12 + 12:12 + 16] = b"\x7f\xff\xff\xff"
    blobs["table_past_end"] = bytes(damaged)
    # The glyph data zeroed.
    font = TTFont(io.BytesIO(base))
    offset = font.reader.tables["glyf"].offset
    length = font.reader.tables["glyf"].length
    damaged = bytearray(base)
    damaged[offset:offset + length] = bytes(length)
    blobs["glyf_zeroed"] = bytes(damaged)
    for i in range(4):
        damaged = bytearray(base)
        for _ in range(16):
            damaged[rng.randrange(len(damaged))] ^= 1 << rng.randrange(8)
        blobs["flipped_%d" % i] = bytes(damaged)
    blobs["not_a_font"] = b"This is no font, only text.\n" * 8
    for name, data in blobs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "noname":
        noname(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "corpus":
        corpus(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
