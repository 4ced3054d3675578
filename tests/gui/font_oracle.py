"""FreeType's own rendering, called from Python through ctypes, for the font tests.

Reads commands on standard input, one per line, and answers one line each:
  face PATH SIZE_V SIZE_H XX XY YX YY
      opens the face and sets the size (points at 72 dpi, or pixels when negative) and the transform (16.16);
      answers "metrics ascent descent lineheight" in whole pixels.
  glyph CODE
      loads the glyph with flags 0x24 (render, force the auto-hinter); answers
      "glyph index advance_x left top width rows HEXBYTES" (the bytes row by row from the top, through the pitch).
  run W H TEXT_HEX
      places the glyphs of a one-line text (UTF-16 code units as hex, 4 digits each) from the top-left corner by the
      layout rules (pen x from 0 by advance // 64 truncated, glyph at pen + left, ascent - top), adding coverage
      with saturation into a W x H mask; answers "run HEXBYTES".
"""
import ctypes
import ctypes.util
import sys

ft = ctypes.CDLL(ctypes.util.find_library("freetype") or "libfreetype.so.6")

FT_Pos = ctypes.c_long
FT_Fixed = ctypes.c_long


class FT_Generic(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("finalizer", ctypes.c_void_p)]


class FT_BBox(ctypes.Structure):
    _fields_ = [("xMin", FT_Pos), ("yMin", FT_Pos), ("xMax", FT_Pos), ("yMax", FT_Pos)]


class FT_Vector(ctypes.Structure):
    _fields_ = [("x", FT_Pos), ("y", FT_Pos)]


class FT_Matrix(ctypes.Structure):
    _fields_ = [("xx", FT_Fixed), ("xy", FT_Fixed), ("yx", FT_Fixed), ("yy", FT_Fixed)]


class FT_Bitmap(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_uint), ("width", ctypes.c_uint), ("pitch", ctypes.c_int),
                ("buffer", ctypes.POINTER(ctypes.c_ubyte)), ("num_grays", ctypes.c_ushort),
                ("pixel_mode", ctypes.c_ubyte), ("palette_mode", ctypes.c_ubyte), ("palette", ctypes.c_void_p)]


class FT_Glyph_Metrics(ctypes.Structure):
    _fields_ = [(n, FT_Pos) for n in ("width", "height", "horiBearingX", "horiBearingY", "horiAdvance",
                                      "vertBearingX", "vertBearingY", "vertAdvance")]


class FT_GlyphSlotRec(ctypes.Structure):
    _fields_ = [("library", ctypes.c_void_p), ("face", ctypes.c_void_p), ("next", ctypes.c_void_p),
                ("glyph_index", ctypes.c_uint), ("generic", FT_Generic), ("metrics", FT_Glyph_Metrics),
                ("linearHoriAdvance", FT_Fixed), ("linearVertAdvance", FT_Fixed), ("advance", FT_Vector),
                ("format", ctypes.c_uint), ("bitmap", FT_Bitmap), ("bitmap_left", ctypes.c_int),
                ("bitmap_top", ctypes.c_int)]


class FT_Size_Metrics(ctypes.Structure):
    _fields_ = [("x_ppem", ctypes.c_ushort), ("y_ppem", ctypes.c_ushort), ("x_scale", FT_Fixed),
                ("y_scale", FT_Fixed), ("ascender", FT_Pos), ("descender", FT_Pos), ("height", FT_Pos),
                ("max_advance", FT_Pos)]


class FT_SizeRec(ctypes.Structure):
    _fields_ = [("face", ctypes.c_void_p), ("generic", FT_Generic), ("metrics", FT_Size_Metrics)]


class FT_FaceRec(ctypes.Structure):
    _fields_ = [("num_faces", ctypes.c_long), ("face_index", ctypes.c_long), ("face_flags", ctypes.c_long),
                ("style_flags", ctypes.c_long), ("num_glyphs", ctypes.c_long), ("family_name", ctypes.c_char_p),
                ("style_name", ctypes.c_char_p), ("num_fixed_sizes", ctypes.c_int),
                ("available_sizes", ctypes.c_void_p), ("num_charmaps", ctypes.c_int), ("charmaps", ctypes.c_void_p),
                ("generic", FT_Generic), ("bbox", FT_BBox), ("units_per_EM", ctypes.c_ushort),
                ("ascender", ctypes.c_short), ("descender", ctypes.c_short), ("height", ctypes.c_short),
                ("max_advance_width", ctypes.c_short), ("max_advance_height", ctypes.c_short),
                ("underline_position", ctypes.c_short), ("underline_thickness", ctypes.c_short),
                ("glyph", ctypes.POINTER(FT_GlyphSlotRec)), ("size", ctypes.POINTER(FT_SizeRec)),
                ("charmap", ctypes.c_void_p)]


ft.FT_New_Face.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_long, ctypes.POINTER(ctypes.POINTER(FT_FaceRec))]
ft.FT_Set_Char_Size.argtypes = [ctypes.POINTER(FT_FaceRec), ctypes.c_long, ctypes.c_long, ctypes.c_uint, ctypes.c_uint]
ft.FT_Set_Pixel_Sizes.argtypes = [ctypes.POINTER(FT_FaceRec), ctypes.c_uint, ctypes.c_uint]
ft.FT_Set_Transform.argtypes = [ctypes.POINTER(FT_FaceRec), ctypes.POINTER(FT_Matrix), ctypes.c_void_p]
ft.FT_Get_Char_Index.argtypes = [ctypes.POINTER(FT_FaceRec), ctypes.c_ulong]
ft.FT_Get_Char_Index.restype = ctypes.c_uint
ft.FT_Load_Glyph.argtypes = [ctypes.POINTER(FT_FaceRec), ctypes.c_uint, ctypes.c_int32]

library = ctypes.c_void_p()
assert ft.FT_Init_FreeType(ctypes.byref(library)) == 0
face = None
ascent = 0


def glyph(code):
    """(index, advance_x, left, top, width, rows, bytes) of one code; bytes row by row through the pitch."""
    index = ft.FT_Get_Char_Index(face, code)
    if index == 0 or ft.FT_Load_Glyph(face, index, 0x24) != 0:
        return index, 0, 0, 0, 0, 0, b""
    slot = face.contents.glyph.contents
    bm = slot.bitmap
    data = bytearray()
    if bm.width > 0 and bm.rows > 0:
        for y in range(bm.rows):
            row = y if bm.pitch >= 0 else bm.rows - 1 - y
            start = row * abs(bm.pitch)
            data += bytes(bm.buffer[start:start + bm.width])
    else:
        return index, slot.advance.x, slot.bitmap_left, slot.bitmap_top, 0, 0, b""
    return index, slot.advance.x, slot.bitmap_left, slot.bitmap_top, bm.width, bm.rows, bytes(data)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    if parts[0] == "face":
        face = ctypes.POINTER(FT_FaceRec)()
        assert ft.FT_New_Face(library, parts[1].encode(), 0, ctypes.byref(face)) == 0
        v, h = float(parts[2]), float(parts[3])
        if v < 0 or h < 0:
            height = int(-v)
            width = height if h == 0 else int(-h)
            assert ft.FT_Set_Pixel_Sizes(face, width, height) == 0
        else:
            height = int(v * 64)
            width = height if h == 0 else int(h * 64)
            assert ft.FT_Set_Char_Size(face, width, height, 0, 0) == 0
        m = FT_Matrix(*[int(x) for x in parts[4:8]])
        ft.FT_Set_Transform(face, ctypes.byref(m), None)
        sm = face.contents.size.contents.metrics
        ascent = int(sm.ascender / 64)
        descent = int(-sm.descender / 64)
        print("metrics", ascent, descent, max(ascent + descent, int(sm.height / 64)))
    elif parts[0] == "glyph":
        index, adv, left, top, w, rows, data = glyph(int(parts[1]))
        print("glyph", index, adv, left, top, w, rows, data.hex() or "-")
    elif parts[0] == "run":
        W, H = int(parts[1]), int(parts[2])
        text = bytes.fromhex(parts[3]) if len(parts) > 3 else b""
        codes = [int(text[i:i + 2].hex(), 16) for i in range(0, len(text), 2)]
        mask = bytearray(W * H)
        pen = 0
        for code in codes:
            index, adv, left, top, w, rows, data = glyph(code)
            x0, y0 = pen + left, ascent - top
            for y in range(rows):
                for x in range(w):
                    X, Y = x0 + x, y0 + y
                    if 0 <= X < W and 0 <= Y < H:
                        mask[Y * W + X] = min(255, mask[Y * W + X] + data[y * w + x])
            pen += int(adv / 64)
        print("run", mask.hex())
    sys.stdout.flush()
