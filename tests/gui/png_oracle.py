"""Writes a PNG with Python's zlib and struct, and what a reader that follows our rules must make of it.

Arguments: width height colour_type bit_depth interlace seed [palette_size [trns_count]]

Standard output, binary: the PNG's length (4 bytes, little-endian), the PNG, then the expected result:
- palette (3) and greyscale (0) images: 256 palette entries as R, G, B, A (unused entries opaque white, greyscale
  entry i is (i, i, i, 255)), then one index byte per pixel, rows from the top;
- the others: R, G, B, A per pixel (RGB opaque, grey with alpha spread to R, G and B), rows from the top.
16-bit samples are expected scaled to 8 bits with rounding, 1-, 2- and 4-bit grey replicated to 8 bits.
Rows use all five filter types in turn; interlace 1 writes the seven Adam7 passes.
"""
import random
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp):
    """Each row (bytes) filtered with filter type (row number mod 5)."""
    out = bytearray()
    prior = bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = n % 5
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
            out.append((x - predictor) & 0xFF)
        prior = row
    return bytes(out)


def pack_row(samples, depth):
    """Samples (ints) of one row packed at the bit depth, big-endian as PNG stores them."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per_byte = 8 // depth
    out = bytearray()
    for i in range(0, len(samples), per_byte):
        byte = 0
        group = samples[i:i + per_byte]
        for k in range(per_byte):
            byte = (byte << depth) | (group[k] if k < len(group) else 0)
        out.append(byte)
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def main():
    width, height, colour, depth, interlace, seed = (int(v) for v in sys.argv[1:7])
    palette_size = int(sys.argv[7]) if len(sys.argv) > 7 else 0
    trns_count = int(sys.argv[8]) if len(sys.argv) > 8 else 0
    rng = random.Random(seed)
    channels = CHANNELS[colour]
    top = (1 << depth) - 1
    if colour == 3:
        top = min(top, palette_size - 1)
    samples = [[[rng.randint(0, top) for _ in range(channels)] for _ in range(width)] for _ in range(height)]

    def scanlines(x0, y0, dx, dy):
        rows = []
        for y in range(y0, height, dy):
            flat = [s for x in range(x0, width, dx) for s in samples[y][x]]
            if flat:
                rows.append(pack_row(flat, depth))
        return rows

    bpp = max(1, channels * depth // 8)
    if interlace:
        data = b"".join(filtered(scanlines(*p), bpp) for p in ADAM7)
    else:
        data = filtered(scanlines(0, 0, 1, 1), bpp)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace))
    palette = []
    if colour == 3:
        palette = [(rng.randint(0, 255), rng.randint(0, 255), rng.randint(0, 255)) for _ in range(palette_size)]
        png += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
        alphas = [rng.randint(0, 255) for _ in range(trns_count)]
        if trns_count:
            png += chunk(b"tRNS", bytes(alphas))
    png += chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")

    def to8(v):
        if depth == 16:
            return (v * 255 + 32895) >> 16
        return v * 255 // ((1 << depth) - 1)

    expected = bytearray()
    if colour in (0, 3):
        entries = [(255, 255, 255, 255)] * 256
        if colour == 0:
            entries = [(i, i, i, 255) for i in range(256)]
        else:
            for i, p in enumerate(palette):
                entries[i] = p + (255,)
            for i in range(trns_count):
                entries[i] = entries[i][:3] + (alphas[i],)
        for e in entries:
            expected += bytes(e)
        for row in samples:
            for s in row:
                expected.append(s[0] if colour == 3 else to8(s[0]))
    else:
        for row in samples:
            for s in row:
                v = [to8(c) for c in s]
                if colour == 2:
                    v.append(255)
                elif colour == 4:
                    v = [v[0], v[0], v[0], v[1]]
                expected += bytes(v)
    sys.stdout.buffer.write(struct.pack("<I", len(png)) + png + bytes(expected))


main()
