// The rotated blit: exact copies at 0, half and quarter turns, clipping that never moves the picture, pixels outside
// the turned rectangle kept, every operation against its own source-form rule, degenerate and hostile input.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterRotatedBlit.h"
#include "MRasterTestOps.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>

namespace
{
  // Marks pixels that no blit has written. Every channel is unusual, alpha included, because a
  // sample of exactly this colour would be counted as not drawn.
  MColor const Untouched(250, 251, 252, 7);
  constexpr double Pi = 3.14159265358979323846;

  using MRasterTest::RandomSource;

  int CountUntouched(MBitmap const& b)
  {
    int n = 0;
    for (int i = 0; i < b.GetWidth() * b.GetHeight(); ++i)
      n += b.GetPixels()[i] == Untouched;
    return n;
  }
} // namespace

TEST(MRasterRotatedBlit, ZeroHalfAndQuarterTurnsCopyEveryPixelExactly)
{
  // Sizes whose single-precision last position lands a hair past the edge (8, 14, 15, 16, 27) included.
  int const sizes[] = {2, 3, 5, 8, 14, 15, 16, 27, 33};
  // Pairs each width with itself and with 7, so every size is tried as a square and as an oblong.
  for (int w : sizes)
    for (int h : {w, 7})
    {
      MBitmap source = RandomSource(w, h, unsigned(w * 100 + h));
      // sx and sy name the source pixel that the target pixel x, y must show. They are plain
      // function pointers, which lambdas without captures convert to.
      struct Turn
      {
        double angle;
        bool square; // the quarter turn only on squares
        int (*sx)(int x, int y, int w, int h);
        int (*sy)(int x, int y, int w, int h);
      };
      // For the quarter turn on a 5 by 5 square, target (0, 0) shows source (4, 0) and target (4,
      // 0) shows source (4, 4): the source's right column becomes the top row.
      Turn const turns[] = {
        {0, false, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
        {Pi, false, [](int x, int, int w, int) { return w - 1 - x; }, [](int, int y, int, int h) { return h - 1 - y; }},
        {Pi / 2, true, [](int, int y, int w, int) { return w - 1 - y; }, [](int x, int, int, int) { return x; }},
      };
      for (Turn const& turn : turns)
      {
        // A quarter turn of an oblong does not fill its own rectangle, so no pixel for pixel copy
        // exists to compare with.
        if (turn.square && w != h)
          continue;
        MBitmap target(MVector2DT<int>(w, h));
        target.Fill(Untouched);
        // The angle is rounded to float, so its sine and cosine are not exactly 0 or 1. The copy
        // must be exact nevertheless.
        MDrawerToMBitmap(target).RotatedBlt(MRectT<int>(0, 0, w - 1, h - 1), source,
                                            MRectT<int>(0, 0, w - 1, h - 1), float(turn.angle), 255, MColorOp::Copy);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            wrong += !(target.GetPixel(x, y) == source.GetPixel(turn.sx(x, y, w, h), turn.sy(x, y, w, h)));
        EXPECT_EQ(wrong, 0) << w << " x " << h << " angle " << turn.angle;
      }
    }
}

TEST(MRasterRotatedBlit, ClippingNeverMovesThePictureAndCornersOutsideKeepTheirColour)
{
  MBitmap source = RandomSource(20, 14, 1);
  // The rectangle sticks out by three columns on the left and one on the right, so even the
  // picture called whole is cut by the bitmap's borders.
  MRectT<int> const dest(-3, 2, 24, 17);
  for (float angle : {0.0f, 0.3f, -1.1f, 2.5f})
  {
    MBitmap whole(MVector2DT<int>(24, 20)), clipped(MVector2DT<int>(24, 20));
    whole.Fill(Untouched);
    clipped.Fill(Untouched);
    MDrawerToMBitmap(whole).RotatedBlt(dest, source, MRectT<int>(1, 1, 18, 12), angle, 200, MColorOp::AlphaBlend);
    MDrawerToMBitmap d(clipped);
    MRectT<int> const clip(5, 6, 20, 12);
    d.SetClipRect(clip);
    d.RotatedBlt(dest, source, MRectT<int>(1, 1, 18, 12), angle, 200, MColorOp::AlphaBlend);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x)
      {
        // Inside the clip the pixel must equal the one drawn without a clip, and outside it must
        // be untouched. Sampling that started at the clip's corner instead of the destination's
        // would shift the picture and fail the first half.
        bool const in = x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom;
        wrong += !(clipped.GetPixel(x, y) == (in ? whole.GetPixel(x, y) : Untouched));
      }
    EXPECT_EQ(wrong, 0) << "angle " << angle;
  }
  // An eighth turn of a square: the destination's corners fall outside the turned source and keep their colour,
  // the centre is drawn.
  MBitmap square = RandomSource(9, 9, 2);
  MBitmap target(MVector2DT<int>(9, 9));
  target.Fill(Untouched);
  // The centre (4, 4) maps onto itself at any angle, so it is an exact copy. Pixel (1, 0) lies at
  // (-3, -4) from the centre and turns to about (0.7, -4.9), beyond the source's reach of 4.
  MDrawerToMBitmap(target).RotatedBlt(MRectT<int>(0, 0, 8, 8), square, MRectT<int>(0, 0, 8, 8), float(Pi / 4), 255,
                                      MColorOp::Copy);
  for (auto [x, y] : {std::pair{0, 0}, {8, 0}, {0, 8}, {8, 8}, {1, 0}, {0, 1}})
    EXPECT_EQ(target.GetPixel(x, y), Untouched) << x << ',' << y;
  EXPECT_EQ(target.GetPixel(4, 4), square.GetPixel(4, 4));
  // With the outermost source pixel centres as the limit, six pixels per corner fall outside, 24
  // in all. The bounds leave some room around that number.
  EXPECT_GT(CountUntouched(target), 8);
  EXPECT_LT(CountUntouched(target), 30);
}

TEST(MRasterRotatedBlit, EveryOperationAppliesItsSourceFormToTheSample)
{
  MBitmap source = RandomSource(11, 8, 3);
  MRectT<int> const dest(-2, 0, 17, 13), clip(0, 1, 15, 12), from(0, 0, 10, 7);
  // Holds the bare samples: Copy at full opacity stores them unchanged, and whatever stays
  // Untouched was not drawn. It serves as both source colour and mask for every operation below,
  // which is why rectangle, clip and angle must be the same there.
  MBitmap samples(MVector2DT<int>(18, 14));
  samples.Fill(Untouched);
  MDrawerToMBitmap sampler(samples);
  sampler.SetClipRect(clip);
  sampler.RotatedBlt(dest, source, from, 0.7f, 255, MColorOp::Copy);
  // Makes sure that enough pixels were drawn; with an empty sample bitmap the comparison below
  // would pass without applying any operation.
  EXPECT_GT(18 * 14 - CountUntouched(samples), 100);
  std::mt19937 random(5);
  MRasterTest::ForEachOperation([&](auto type) {
    using Op = decltype(type);
    for (int alpha : {255, 100, 0})
    {
      MBitmap target(MVector2DT<int>(18, 14));
      MRasterTest::Randomise(target.GetPixels(), 18 * 14, random);
      MBitmap const before(target);
      MDrawerToMBitmap drawer(target);
      drawer.SetClipRect(clip);
      // Cleared so that the blit itself has to set the flag. It is expected even at opacity 0,
      // where an operation may leave all pixels as they were.
      target.SetChanged(false);
      drawer.RotatedBlt(dest, source, from, 0.7f, static_cast<unsigned char>(alpha), Op::Value);
      EXPECT_TRUE(target.IsChanged());
      // The blit's opacity enters as the alpha of a white colour, so the colour channels leave the
      // sample as it is and alpha alone sets the strength.
      Op const op(255, 255, 255, static_cast<unsigned char>(alpha));
      int wrong = 0;
      for (int i = 0; i < 18 * 14; ++i)
      {
        MColor want = before.GetPixels()[i];
        // Pixels without a sample keep their earlier value, so a blit that applied its operation
        // outside the turned or clipped area is caught here too.
        if (!(samples.GetPixels()[i] == Untouched))
          op.ProcessPixel(want, samples.GetPixels()[i]);
        wrong += !(target.GetPixels()[i] == want);
      }
      EXPECT_EQ(wrong, 0) << "operation " << int(Op::Value) << " alpha " << alpha;
    }
  });
}

TEST(MRasterRotatedBlit, DegenerateAndHostileInput)
{
  MBitmap empty;
  MBitmap source = RandomSource(6, 4, 4);
  // The drawer gets this copy, while source remains the reference for the expected colours.
  MBitmap src = source;
  MBitmap target(MVector2DT<int>(10, 8));
  MDrawerToMBitmap drawer(target);
  target.Fill(Untouched);
  MRectT<int> const all(0, 0, 9, 7), whole(0, 0, 5, 3);
  float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // None of these seven calls may draw: an empty source, two operations outside the range, a
  // reversed source rectangle, two angles that are not finite, and a reversed destination. All 10
  // * 8 = 80 pixels must stay untouched.
  drawer.RotatedBlt(all, empty, whole, 0, 255, MColorOp::Copy);
  drawer.RotatedBlt(all, src, whole, 0, 255, MColorOp::None);
  drawer.RotatedBlt(all, src, whole, 0, 255, static_cast<MColorOp::Enum>(27));
  drawer.RotatedBlt(all, src, MRectT<int>(5, 0, 0, 3), 0, 255, MColorOp::Copy);
  drawer.RotatedBlt(all, src, whole, nan, 255, MColorOp::Copy);
  drawer.RotatedBlt(all, src, whole, inf, 255, MColorOp::Copy);
  drawer.RotatedBlt(MRectT<int>(9, 7, 0, 0), src, whole, 0, 255, MColorOp::Copy);
  EXPECT_EQ(CountUntouched(target), 80);
  // Opacity 0: AlphaBlend changes nothing, Copy writes the samples with alpha 0.
  drawer.RotatedBlt(all, src, whole, 0.2f, 0, MColorOp::AlphaBlend);
  EXPECT_EQ(CountUntouched(target), 80);
  drawer.RotatedBlt(MRectT<int>(0, 0, 5, 3), src, whole, 0, 0, MColorOp::Copy);
  MColor const first = source.GetPixel(0, 0);
  EXPECT_EQ(target.GetPixel(0, 0), MColor(first.R, first.G, first.B, 0));
  // One column: every row shows the source's middle column at angle 0 (a zero-width source likewise).
  target.Fill(Untouched);
  // The destination's width as right minus left is 0 here, so it cannot serve as a divisor for the
  // scale. Source columns 0 to 4 have their middle at column 2.
  drawer.RotatedBlt(MRectT<int>(2, 0, 2, 3), src, MRectT<int>(0, 0, 4, 3), 0, 255, MColorOp::Copy);
  // The reverse case has a source extent of 0, so the step per target pixel is 0 and all three
  // columns show source column 3.
  drawer.RotatedBlt(MRectT<int>(4, 0, 6, 3), src, MRectT<int>(3, 0, 3, 3), 0, 255, MColorOp::Copy);
  for (int y = 0; y < 4; ++y)
  {
    EXPECT_EQ(target.GetPixel(2, y), source.GetPixel(2, y)) << y;
    for (int x = 4; x <= 6; ++x)
      EXPECT_EQ(target.GetPixel(x, y), source.GetPixel(3, y)) << x << ',' << y;
  }
  // Extreme rectangles: writes stay in the target, reads in the source (the sanitizers watch).
  MRectT<int> const huge(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  drawer.RotatedBlt(huge, src, whole, 0.5f, 255, MColorOp::AlphaBlend);
  drawer.RotatedBlt(all, src, huge, 0.5f, 255, MColorOp::Copy);
  drawer.RotatedBlt(huge, src, huge, 1e30f, 255, MColorOp::Copy);
}

// Against cairo: the same mapping as a pattern matrix (pixel centres at +0.5: translate to the source centre, rotate,
// scale the destination's offsets into source units), FILTER_BILINEAR, EXTEND_PAD, SOURCE onto an opaque target.
// Compared on the destination's pixels whose source position lies 1 px inside the source rectangle: within 4 per channel
// (pixman's bilinear weights have 7 bits, ours 8).
TEST(MRasterRotatedBlit, AgreesWithCairosBilinearRotation)
{
  // Cairo's ARGB32 stores colours multiplied by alpha. With alpha 255 the stored and the plain
  // values are the same, so the channels can be compared directly.
  MBitmap source = RandomSource(23, 17, 11);
  for (int i = 0; i < 23 * 17; ++i)
    source.GetPixels()[i].A = 255;
  struct Case
  {
    float angle;
    MRectT<int> dest, from;
  };
  Case const cases[] = {
    {0.0f, {3, 2, 40, 30}, {0, 0, 22, 16}},
    {0.6f, {0, 0, 47, 35}, {2, 1, 20, 15}},
    {-2.2f, {5, 3, 44, 38}, {0, 0, 22, 16}},
    {float(Pi / 2), {4, 4, 36, 36}, {1, 1, 21, 15}},
  };
  constexpr int W = 48, H = 40;
  for (Case const& c : cases)
  {
    MBitmap target(MVector2DT<int>(W, H));
    for (int i = 0; i < W * H; ++i)
      target.GetPixels()[i] = MColor(static_cast<unsigned char>(i * 7), static_cast<unsigned char>(i / 3), 40, 255);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 23, 17);
    // The stride counts bytes, so the row's address is formed on the byte pointer before the cast
    // to 32-bit words. The returned reference serves both for filling the source and for reading
    // the result.
    auto pixel = [](cairo_surface_t* s, int x, int y) -> std::uint32_t& {
      return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x];
    };
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 23; ++x)
      {
        MColor const p = source.GetPixel(x, y);
        pixel(src, x, y) = 0xFF000000u | std::uint32_t(p.R) << 16 | std::uint32_t(p.G) << 8 | p.B;
      }
    // Cairo has to be told that the pixels were written directly, or it may go on using what it
    // had cached; the flush before reading the target is the counterpart.
    cairo_surface_mark_dirty(src);
    double const l = c.from.left, t = c.from.top, r = c.from.right, b = c.from.bottom;
    double const cx = (l + r) / 2, cy = (t + b) / 2;
    double const kx = (r - l) / (c.dest.right - c.dest.left), ky = (b - t) / (c.dest.bottom - c.dest.top);
    cairo_matrix_t m;
    // Each later call acts earlier on a point, so the chain reads from the bottom up. In the first
    // case, the centre of column 3 is 3.5: it becomes 0, scales to 0, moves to -11, and ends at
    // 11.5 - 11 = 0.5, the centre of source column 0.
    cairo_matrix_init_translate(&m, cx + 0.5, cy + 0.5);
    cairo_matrix_rotate(&m, c.angle);
    cairo_matrix_translate(&m, l - cx, t - cy);
    cairo_matrix_scale(&m, kx, ky);
    cairo_matrix_translate(&m, -(c.dest.left + 0.5), -(c.dest.top + 0.5));
    cairo_t* cr = cairo_create(dst);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_destroy(cr);
    cairo_surface_flush(dst);

    MDrawerToMBitmap(target).RotatedBlt(c.dest, source, c.from, c.angle, 255, MColorOp::Copy);
    int worst = 0, compared = 0;
    double const sn = std::sin(double(c.angle)), cs = std::cos(double(c.angle));
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        // The same mapping in whole pixel coordinates, without the half pixel shifts. It decides
        // just which pixels are compared, not their colours.
        double const u = (x - c.dest.left) * kx + (l - cx), v = (y - c.dest.top) * ky + (t - cy);
        double const sx = cx + u * cs - v * sn, sy = cy + u * sn + v * cs;
        bool const inDest = x >= c.dest.left && x <= c.dest.right && y >= c.dest.top && y <= c.dest.bottom;
        // Near the source's border cairo repeats the edge pixels while the blit leaves the target
        // alone outside the turned rectangle, so the two may differ there by design.
        if (!inDest || sx < l + 1 || sx > r - 1 || sy < t + 1 || sy > b - 1)
          continue;
        ++compared;
        std::uint32_t const theirs = pixel(dst, x, y);
        MColor const ours = target.GetPixel(x, y);
        worst = std::max({worst, std::abs(int(ours.R) - int((theirs >> 16) & 255)),
                          std::abs(int(ours.G) - int((theirs >> 8) & 255)), std::abs(int(ours.B) - int(theirs & 255))});
      }
    // Guards against a mapping that leaves hardly any pixels to compare, in which case a worst
    // difference of 0 would mean nothing.
    EXPECT_GT(compared, 300) << "angle " << c.angle;
    EXPECT_LE(worst, 4) << "angle " << c.angle;
    cairo_surface_destroy(src);
    cairo_surface_destroy(dst);
  }
}
