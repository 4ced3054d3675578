#include <cstddef>
#include <cstdint>

// Pixel runs of the software drawer's colour operations. A pixel is four bytes with its alpha in byte 3 (the other
// three are the colour channels, in any order: every rule here treats them alike). All three builds give the bits
// of the scalar rule; they differ in speed only. [any thread, audio thread included] No allocation.

/// AlphaBlend's source form: for i < count, w = ((s[i].A + 1) × alpha) >> 8, then each colour channel of d[i] becomes
/// d (w = 0), s (w = 255), else (d × (255 − w) + s × w) >> 8; d[i]'s alpha stays. `d` and `s` hold count pixels
/// and do not share memory. A count of 0 or less touches nothing.
MKERNEL(MPixel_AlphaBlendSource, void, (unsigned char* d, unsigned char const* s, int count, unsigned alpha),
        (d, s, count, alpha))
/// Add's source form: w as above, each colour channel of d[i] plus ((s + 1) × w) >> 8, saturated at 255; d[i]'s
/// alpha stays. `d` and `s` do not share memory.
MKERNEL(MPixel_AddSource, void, (unsigned char* d, unsigned char const* s, int count, unsigned alpha),
        (d, s, count, alpha))
/// MPixel_AddSource on each of `rows` rows, `dStride` bytes apart in d and `sStride` in s (one call for a blit).
/// No row of d shares memory with a row of s.
MKERNEL(MPixel_AddSourceRows, void,
        (unsigned char* d, std::ptrdiff_t dStride, unsigned char const* s, std::ptrdiff_t sStride, int count,
         int rows, unsigned alpha),
        (d, dStride, s, sStride, count, rows, alpha))
/// Add's amounts, three bytes a pixel: for i < count, out[3i + c] = ((s[i][c] + 1) × w) >> 8 for the colour channels
/// c = 0, 1, 2, with w as above; so MPixel_AddAmounts followed by MPixel_AddSaturated gives MPixel_AddSource's bits.
/// `out` (3 × count bytes) and `s` do not share memory.
MKERNEL(MPixel_AddAmounts, void, (unsigned char* out, unsigned char const* s, int count, unsigned alpha),
        (out, s, count, alpha))
/// For each of `rows` rows (`dStride` bytes apart in d, `aStride` in a) and i < count, each colour channel c of d[i]
/// plus a[3i + c], saturated at 255; d[i]'s alpha stays. `d` and `a` do not share memory; the wide builds may read
/// (never use or write) up to 8 bytes past a row's 3 × count bytes of a.
MKERNEL(MPixel_AddSaturated, void,
        (unsigned char* d, std::ptrdiff_t dStride, unsigned char const* a, std::ptrdiff_t aStride, int count, int rows),
        (d, dStride, a, aStride, count, rows))

// The shape forms of nine operations over a run of `count` pixels: `colour` is the operation's four bytes (its
// alpha in byte 3), pixel i's weight w = ((colour alpha + 1) × k) >> 8 with k = coverage[i], or k = `uniform` for
// every pixel when `coverage` is null. Each gives the operation's rule pixel by pixel:
// - AlphaBlend: each colour channel blended toward the colour's at w, the pixel's alpha kept;
// - ModulateScreen, ScreenModulate, IncContrast, DecContrast: each colour channel blended toward its rule's target
//   at w (the target at 255, the pixel at 0), the pixel's alpha kept;
// - Overlay and Average: a pixel of alpha 0 becomes (colour, w); any other blends toward the colour (Average: toward
//   the channels' mean), Overlay adding w to the alpha (saturated), Average keeping it;
// - Lighten and Darken: the brightest channel v moves by the colour's brightest channel at w and the others scale
//   with it (quotients truncated), all three taking the new value where v = 0; the alpha kept.
// MPixel_<Name>ShapeRows: the same at one weight (`uniform`, no coverage) over `rows` rows of `count` pixels,
// `stride` bytes apart: one call for a rectangle, the colour's set-up done once. Each row gets the bits of the one-row
// form.
#define MPIXEL_SHAPE_KERNELS(Name)                                                                                     \
  MKERNEL(MPixel_##Name##Shape, void,                                                                                  \
          (unsigned char* p, int count, unsigned char const* colour, unsigned char const* coverage, unsigned uniform), \
          (p, count, colour, coverage, uniform))                                                                       \
  MKERNEL(MPixel_##Name##ShapeRows, void,                                                                              \
          (unsigned char* p, std::ptrdiff_t stride, int count, int rows, unsigned char const* colour,                  \
           unsigned uniform),                                                                                          \
          (p, stride, count, rows, colour, uniform))
MPIXEL_SHAPE_KERNELS(AlphaBlend)
MPIXEL_SHAPE_KERNELS(ModulateScreen)
MPIXEL_SHAPE_KERNELS(ScreenModulate)
MPIXEL_SHAPE_KERNELS(Overlay)
MPIXEL_SHAPE_KERNELS(Average)
MPIXEL_SHAPE_KERNELS(Lighten)
MPIXEL_SHAPE_KERNELS(Darken)
MPIXEL_SHAPE_KERNELS(IncContrast)
MPIXEL_SHAPE_KERNELS(DecContrast)
// The same for the operations through byte HSV (MColor's GetHSV and SetHSV), whose pixels hold red, green and
// blue in bytes 0, 1, 2, each colour channel blended toward its target at w (the target at 255, the pixel at 0), the
// pixel's alpha kept:
// - CopyV: the target has the pixel's hue and saturation and the colour's value (its brightest channel);
// - ColorMulSaturation: the target has the colour's hue, the saturation ((colour's + 1) × pixel's) >> 8 and the
//   pixel's value;
// - Color: the colour's hue and the pixel's saturation and value;
// - ColorWithSaturation: the colour's hue and saturation and the pixel's value;
// - CopyS: the pixel's hue and value and the colour's saturation.
MPIXEL_SHAPE_KERNELS(CopyV)
MPIXEL_SHAPE_KERNELS(ColorMulSaturation)
MPIXEL_SHAPE_KERNELS(Color)
MPIXEL_SHAPE_KERNELS(ColorWithSaturation)
MPIXEL_SHAPE_KERNELS(CopyS)
#undef MPIXEL_SHAPE_KERNELS

/// Sets `count` pixels to the pixel word `pixel` (its byte 0 first in memory) on each of `rows` rows from `d`, `stride`
/// bytes apart: a filled rectangle, or one run with rows = 1. Aligned vector stores (32 bytes in the wide builds).
MKERNEL(MPixel_FillRows, void, (unsigned char* d, std::ptrdiff_t stride, int count, int rows, std::uint32_t pixel),
        (d, stride, count, rows, pixel))

/// Copies `count` pixels from `s` to `d`, which do not share memory (rows of a blit: a plain vector loop, without the
/// library copy's size dispatch, which starts slower on rows of a few kilobytes).
MKERNEL(MPixel_Copy, void, (unsigned char* d, unsigned char const* s, int count), (d, s, count))

/// One row of bilinear samples. For i < count, with c = cell[i], each channel of out[i] is h(upper) when `lower` is
/// null, else (h(upper) × (255 − wy) + h(lower) × wy) >> 8 (wy in 1 … 254), where h(row) = (row[c] × a + row[c + 1]
/// × b) >> 8 per channel. The column factors a and b are the 16-bit values in each of the four lanes of the 64-bit
/// words factors[i] and factors[count + i]: for a column weight w, (255 − w, w), and (256, 0) for w = 0, (0, 256) for
/// w = 255, so the edge weights give the pixel itself. Reads pixels c and c + 1 of
/// each row; `out` shares memory with neither row.
MKERNEL(MPixel_BilinearRow, void,
        (unsigned char* out, unsigned char const* upper, unsigned char const* lower, int const* cell,
         std::uint64_t const* factors, int count, unsigned wy),
        (out, upper, lower, cell, factors, count, wy))

/// Bilinear samples at scattered cells of a bitmap at least 2 × 2 whose rows are `stride` pixels apart. For i <
/// count, with the cell (x, y) = (cellX[i], cellY[i]) and the weights wx = weightX[i], wy = weightY[i] (0 … 255),
/// each channel of out[i] is (h(y) × (255 − wy) + h(y + 1) × wy) >> 8, where h(r) = (row r[x] × (255 − wx) + row
/// r[x + 1] × wx) >> 8; a weight 0 takes the first pixel (row) itself, 255 the second. Reads pixels x and x + 1 of
/// rows y and y + 1; `out` does not share memory with the bitmap.
MKERNEL(MPixel_BilinearPoints, void,
        (unsigned char* out, unsigned char const* pixels, std::ptrdiff_t stride, int const* cellX, int const* cellY,
         int const* weightX, int const* weightY, int count),
        (out, pixels, stride, cellX, cellY, weightX, weightY, count))
