"""Pillow as the outside reference of the bitmap tests: image files made by Pillow (or laid out with struct where
Pillow writes no such file), Pillow's decoding of files, and Pillow's turns, crops and reductions of raw pixels.

Modes (standard output is binary):
- tga MODE RLE ORIGIN SEED W H: a TGA written by Pillow from a seeded random image of mode RGB, RGBA, L or P
  (P with a 256-entry palette), RLE 0 or 1, ORIGIN "tl" or "bl".
- tga16 RLE TOPDOWN SEED W H: a 16-bit TGA laid out with struct (Pillow writes none), random words with bit 15
  set in about half the pixels.
- tgamap32 SEED W H: a colour-mapped TGA with 32-bit entries (alpha in the map), laid out with struct, followed by
  the RGBA pixels it holds (Pillow 9 reads no 32-bit colour maps); the TGA's length comes first (4 bytes).
- decode FILE: the width and height (4 bytes each, little-endian) and Pillow's RGBA pixels of the file.
- ops FILE W H: of raw RGBA pixels: the quarter turn clockwise, the crop (1, 1, W - 1, H - 2) and the 2 x 2
  reduction, each as width, height and RGBA pixels.
"""
import io
import random
import struct
import sys

from PIL import Image


def emit(data):
    sys.stdout.buffer.write(data)


def sized(im):
    im = im.convert("RGBA")
    return struct.pack("<ii", im.width, im.height) + im.tobytes()


def random_image(mode, seed, w, h):
    rnd = random.Random(seed)
    if mode == "P":
        im = Image.new("P", (w, h))
        im.putpalette(bytes(rnd.randrange(256) for _ in range(768)))
        im.putdata([rnd.randrange(256) for _ in range(w * h)])
        return im
    channels = {"RGB": 3, "RGBA": 4, "L": 1}[mode]
    # Runs of repeated pixels, so RLE files hold both run and raw packets, runs longer than 128 included.
    pixels = bytearray()
    while len(pixels) < w * h * channels:
        value = bytes(rnd.randrange(256) for _ in range(channels))
        pixels += value * rnd.choice([1, 1, 2, 3, 130, 200])
    return Image.frombytes(mode, (w, h), bytes(pixels[: w * h * channels]))


def tga_header(map_type, image_type, map_length, map_bits, w, h, depth, descriptor):
    return struct.pack("<BBBHHBHHHHBB", 0, map_type, image_type, 0, map_length, map_bits, 0, 0, w, h, depth,
                       descriptor)


def rle_packets(values):
    """Run-length packets over a list of byte strings: runs of 2 or more, raw packets otherwise, at most 128."""
    out = bytearray()
    i = 0
    while i < len(values):
        run = 1
        while i + run < len(values) and run < 128 and values[i + run] == values[i]:
            run += 1
        if run >= 2:
            out.append(0x80 | (run - 1))
            out += values[i]
            i += run
            continue
        start = i
        while i < len(values) and i - start < 128 and (i + 1 >= len(values) or values[i + 1] != values[i]):
            i += 1
        if i == start:
            i += 1
        out.append(i - start - 1)
        for v in values[start:i]:
            out += v
    return bytes(out)


def main():
    mode = sys.argv[1]
    if mode == "tga":
        im_mode, rle, origin, seed, w, h = sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), \
            int(sys.argv[6]), int(sys.argv[7])
        out = io.BytesIO()
        random_image(im_mode, seed, w, h).save(out, "TGA", rle=bool(rle), orientation=1 if origin == "tl" else -1)
        emit(out.getvalue())
    elif mode == "tga16":
        rle, topdown, seed, w, h = (int(a) for a in sys.argv[2:7])
        rnd = random.Random(seed)
        words = []
        while len(words) < w * h:
            words += [struct.pack("<H", rnd.randrange(65536))] * rnd.choice([1, 1, 3, 129])
        words = words[: w * h]
        header = tga_header(0, 10 if rle else 2, 0, 0, w, h, 16, 0x20 if topdown else 0)
        emit(header + (rle_packets(words) if rle else b"".join(words)))
    elif mode == "tgamap32":
        seed, w, h = (int(a) for a in sys.argv[2:5])
        rnd = random.Random(seed)
        entries = 40
        cmap = bytes(rnd.randrange(256) for _ in range(entries * 4))
        indices = bytes(rnd.randrange(entries) for _ in range(w * h))
        tga = tga_header(1, 1, entries, 32, w, h, 8, 0x20) + cmap + indices
        pixels = b"".join(bytes((cmap[4 * i + 2], cmap[4 * i + 1], cmap[4 * i], cmap[4 * i + 3])) for i in indices)
        emit(struct.pack("<I", len(tga)) + tga + pixels)
    elif mode == "decode":
        with Image.open(sys.argv[2]) as im:
            emit(sized(im))
    elif mode == "ops":
        w, h = int(sys.argv[3]), int(sys.argv[4])
        with open(sys.argv[2], "rb") as f:
            im = Image.frombytes("RGBA", (w, h), f.read())
        emit(sized(im.transpose(Image.Transpose.ROTATE_270)))
        emit(sized(im.crop((1, 1, w - 1, h - 2))))
        emit(sized(im.reduce(2)))
    else:
        raise SystemExit("unknown mode " + mode)


main()
