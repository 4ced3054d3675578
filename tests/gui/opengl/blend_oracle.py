"""GL's fixed-function blending of filled rectangles, modelled in numpy: each fill blends its colour with the
destination by the source and destination factors of its colour operation, in [0, 1], clamped and rounded to
8 bits. Input lines on stdin: "W H", then "left top right bottom R G B A op" per fill. Output: the RGBA bytes
as hex, top row first."""
import sys

import numpy as np

FACTORS = {  # op: (source factor, destination factor)
    3: ("zero", "src_color"),
    12: ("one", "zero"),
    14: ("one_minus_dst_color", "zero"),
    15: ("src_alpha", "one"),
    16: ("zero", "one_minus_src_color"),
}


def factor(name, src, dst):
    return {
        "zero": np.zeros_like(dst),
        "one": np.ones_like(dst),
        "src_color": np.broadcast_to(src, dst.shape),
        "one_minus_src_color": np.broadcast_to(1.0 - src, dst.shape),
        "one_minus_dst_color": 1.0 - dst,
        "src_alpha": np.broadcast_to(src[3], dst.shape),
        "one_minus_src_alpha": np.broadcast_to(1.0 - src[3], dst.shape),
    }[name]


def main():
    lines = sys.stdin.read().split("\n")
    width, height = map(int, lines[0].split())
    image = np.zeros((height, width, 4))
    image[:, :, 3] = 1.0
    for line in lines[1:]:
        if not line.strip():
            continue
        left, top, right, bottom, r, g, b, a, op = map(int, line.split())
        left, right = min(left, right), max(left, right)
        top, bottom = min(top, bottom), max(top, bottom)
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, width - 1), min(bottom, height - 1)
        if left > right or top > bottom:
            continue
        src = np.array([r, g, b, a]) / 255.0
        dst = image[top:bottom + 1, left:right + 1]
        sf, df = FACTORS.get(op, ("src_alpha", "one_minus_src_alpha"))
        out = src * factor(sf, src, dst) + dst * factor(df, src, dst)
        # The surface holds 8 bits: every blend result is stored rounded.
        image[top:bottom + 1, left:right + 1] = np.round(np.clip(out, 0.0, 1.0) * 255.0) / 255.0
    sys.stdout.write(np.round(image * 255.0).astype(np.uint8).tobytes().hex())


main()
