// The arc and band blits' remaining rules and the one-pixel runs' cases: effective alpha and transparent samples,
// one-row and one-column sectors, NaN limits, palettised bitmaps, the band phase with the destination's top (left)
// near the int limit, Overlay's alpha, and HLine/VLine clipped to (0, 0, 9, 9). Then the band blits against cairo:
// a pattern scaled along x only (y for the vertical one), repeated over the band, painted with SOURCE.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterArcBlit.h"
#include "gui/raster/MRasterBandBlit.h"
#include "gui/raster/MRasterOutline.h"
#include "MRasterTestOps.h"
#include "support/MAllocationCounter.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using MRasterTest::RecordingOp;
using MRasterTest::Touch;

namespace
{
  // Marks pixels nobody has drawn. It works only while no source colour or blend result equals it,
  // so a new test that uses Blank must avoid this value.
  MColor const Untouched(250, 251, 252, 7);
  constexpr double Pi = 3.14159265358979323846;

  // Rows follow one another without a separator, so a 9 × 9 bitmap gives 81 characters and a
  // one-row or one-column bitmap reads as a simple strip.
  std::string Drawn(MBitmap const& b)
  {
    std::string s;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        s += b.GetPixel(x, y) == Untouched ? '.' : '#';
    return s;
  }

  MBitmap Blank(int w, int h)
  {
    MBitmap b(MVector2DT<int>(w, h));
    b.Fill(Untouched);
    return b;
  }
} // namespace

TEST(MRasterArcBandRules, ArcEffectiveAlphaAndTransparentSamples)
{
  // a = ((sample A + 1) × alpha) >> 8: A 255 under 128 gives 128, A 127 under 128 gives 64 and under 255 127, A 0
  // gives 0 whatever the alpha.
  MBitmap source(MVector2DT<int>(3, 1));
  source.GetPixels()[0] = MColor(10, 20, 30, 255);
  source.GetPixels()[1] = MColor(40, 50, 60, 127);
  source.GetPixels()[2] = MColor(70, 80, 90, 0);
  // Source and destination have the same size, so destination column x samples source column x,
  // and limits of 0 and 2π let every direction through; only the alpha rule is left to decide the
  // result.
  MRectT<int> const from(0, 0, 2, 0), dest(0, 0, 2, 0);
  MBitmap a = Blank(3, 1);
  MDrawerToMBitmap(a).StretchBltArc(dest, source, from, 0, 2 * Pi, 128, MColorOp::Copy);
  EXPECT_EQ(a.GetPixel(0, 0), MColor(10, 20, 30, 128));
  EXPECT_EQ(a.GetPixel(1, 0), MColor(40, 50, 60, 64));
  EXPECT_EQ(a.GetPixel(2, 0), MColor(70, 80, 90, 0));
  MBitmap b = Blank(3, 1);
  // The + 1 makes full strength neutral: (256 × 255) >> 8 = 255 keeps an opaque sample opaque, and
  // (128 × 255) >> 8 = 127 keeps the half-transparent one.
  MDrawerToMBitmap(b).StretchBltArc(dest, source, from, 0, 2 * Pi, 255, MColorOp::Copy);
  EXPECT_EQ(b.GetPixel(0, 0), MColor(10, 20, 30, 255));
  EXPECT_EQ(b.GetPixel(1, 0), MColor(40, 50, 60, 127));
  EXPECT_EQ(b.GetPixel(2, 0), MColor(70, 80, 90, 0)) << "Copy writes a transparent sample with alpha 0";
  MBitmap c = Blank(3, 1);
  MDrawerToMBitmap(c).StretchBltArc(dest, source, from, 0, 2 * Pi, 255, MColorOp::AlphaBlend);
  EXPECT_EQ(c.GetPixel(2, 0), Untouched) << "AlphaBlend leaves the target under a transparent sample";
  EXPECT_FALSE(c.GetPixel(0, 0) == Untouched);
}

TEST(MRasterArcBandRules, ArcOneRowOneColumnNaNAndPalettes)
{
  MBitmap source(MVector2DT<int>(9, 9));
  source.Fill(MColor(1, 2, 3, 255));
  // `drawn` is the expected picture in the form Drawn returns, read left to right for a row and
  // top to bottom for a column.
  struct Case
  {
    MRectT<int> dest;
    double lo, hi;
    char const* drawn;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const e = 1e-12; // windows about the exact directions
  // Angles run from left (π/2) over up (π) and right (3π/2) to down (2π). The centre is the middle
  // of the destination: 4 for 0 to 8, which is a pixel, but 3.5 for 0 to 7, which lies between
  // two. The limits are inclusive, so lo = hi = 2π still draws the pixels straight below the
  // centre.
  Case const cases[] = {
      {{0, 0, 8, 0}, Pi / 2 - e, Pi / 2 + e, "####....."},         // left of the centre: π/2
      {{0, 0, 8, 0}, 3 * Pi / 2 - e, 3 * Pi / 2 + e, "....#####"}, // the centre and right of it: 3π/2
      {{0, 0, 7, 0}, 3 * Pi / 2 - e, 3 * Pi / 2 + e, "....####"},  // even width: no centre pixel
      {{0, 0, 0, 8}, Pi - e, Pi + e, "####....."},                 // a column: above π
      {{0, 0, 0, 8}, 3 * Pi / 2 - e, 2 * Pi, "....#####"},         // the centre 3π/2, below 2π exactly
      {{0, 0, 0, 8}, 2 * Pi, 2 * Pi, ".....####"},
      {{0, 0, 8, 0}, 0, nan, "........."},
      {{0, 0, 8, 0}, nan, 2 * Pi, "........."},
      {{0, 0, 8, 0}, nan, nan, "........."},
  };
  for (Case const& c : cases)
  {
    // Every destination starts at 0 and includes its last pixel, so right + 1 and bottom + 1 give
    // a target that fits it exactly.
    int const w = c.dest.right + 1, h = c.dest.bottom + 1;
    MBitmap t = Blank(w, h);
    MDrawerToMBitmap(t).StretchBltArc(c.dest, source, MRectT<int>(0, 0, 8, 8), c.lo, c.hi, 255, MColorOp::Copy);
    EXPECT_EQ(Drawn(t), c.drawn) << c.dest.right << ", " << c.dest.bottom << " limits " << c.lo << ", " << c.hi;
  }

  // A palettised source or target: nothing drawn, by the arc and the band blits alike.
  MBitmap palettised;
  // The same bitmap serves first as the source and then as the target, so both directions are
  // tried with each of the three blits.
  palettised.CreatePalletized(MVector2DT<int>(9, 9));
  MBitmap t = Blank(9, 9);
  MDrawerToMBitmap d(t);
  d.StretchBltArc(MRectT<int>(0, 0, 8, 8), palettised, MRectT<int>(0, 0, 8, 8), 0, 7, 255, MColorOp::Copy);
  d.StretchBltH(MRectT<int>(0, 0, 8, 8), palettised, MRectT<int>(0, 0, 8, 8), 255, MColorOp::Copy);
  d.StretchBltV(MRectT<int>(0, 0, 8, 8), palettised, MRectT<int>(0, 0, 8, 8), 255, MColorOp::Copy);
  EXPECT_EQ(Drawn(t), std::string(81, '.'));
  MDrawerToMBitmap onPalette(palettised);
  onPalette.StretchBltArc(MRectT<int>(0, 0, 8, 8), source, MRectT<int>(0, 0, 8, 8), 0, 7, 255, MColorOp::Copy);
  onPalette.StretchBltH(MRectT<int>(0, 0, 8, 8), source, MRectT<int>(0, 0, 8, 8), 255, MColorOp::Copy);
  onPalette.StretchBltV(MRectT<int>(0, 0, 8, 8), source, MRectT<int>(0, 0, 8, 8), 255, MColorOp::Copy);
  EXPECT_TRUE(palettised.IsPalletized());
}

TEST(MRasterArcBandRules, TheBandPhaseIsAnchoredAtTheDestinationEvenNearTheIntLimit)
{
  // A 1 × 3 source (a 3 × 1 one for the vertical blit) of three colours: row (column) k is colour k.
  MColor const colours[3] = {MColor(10, 0, 0, 255), MColor(20, 0, 0, 255), MColor(30, 0, 0, 255)};
  MBitmap column(MVector2DT<int>(1, 3)), row(MVector2DT<int>(3, 1));
  for (int k = 0; k < 3; ++k)
    column.GetPixels()[k] = row.GetPixels()[k] = colours[k];
  // The three anchors from INT_MIN upwards give the band's three phases: row 0 shows colour 2, 1
  // and 0 in turn, since 2147483648 % 3 = 2. They are long long because i - anchor goes past the
  // int range there; 5 - INT_MIN is 2147483653.
  for (long long anchor : {(long long)INT_MIN, (long long)INT_MIN + 1, (long long)INT_MIN + 2, -7LL, 0LL, 1LL})
  {
    MBitmap h = Blank(1, 6), v = Blank(6, 1);
    // The surface is 1 pixel wide and 6 high with a row length of 1; the vertical blit below gets
    // the same picture turned on its side, 6 wide and 1 high.
    MRaster::StretchBltH(MRasterSurface{h.GetPixels(), 1, 6, 1, MRectT<int>(0, 0, 0, 5)},
                         MRectT<int>(0, int(anchor), 0, 5), column, 0, 0, 0, 2, MColorOp::CopyOp(255, 255, 255, 255));
    MRaster::StretchBltV(MRasterSurface{v.GetPixels(), 6, 1, 6, MRectT<int>(0, 0, 5, 0)},
                         MRectT<int>(int(anchor), 0, 5, 0), row, 0, 0, 2, 0, MColorOp::CopyOp(255, 255, 255, 255));
    for (int i = 0; i < 6; ++i)
    {
      // Reached only for anchor 1, where row 0 lies above the destination.
      if (i < anchor)
      {
        EXPECT_EQ(h.GetPixel(0, i), Untouched);
        continue;
      }
      // Distance from the destination's top, not from the clip's: with anchor -7, row 0 is 7 rows
      // into the band and shows colour 7 % 3 = 1.
      long long const k = (i - anchor) % 3;
      EXPECT_EQ(h.GetPixel(0, i), colours[k]) << "top " << anchor << " row " << i;
      EXPECT_EQ(v.GetPixel(i, 0), colours[k]) << "left " << anchor << " column " << i;
    }
  }
}

TEST(MRasterArcBandRules, TheSampleAlongARowIsTheBitmapsBilinearSample)
{
  std::mt19937 random(2611);
  // Rows are at most 9 pixels wide, so this range goes past both ends and covers positions before
  // the first pixel and after the last.
  std::uniform_real_distribution<float> position(-3.0f, 14.0f);
  for (int w = 2; w <= 9; ++w)
    for (int h = 2; h <= 4; ++h)
    {
      MBitmap b(MVector2DT<int>(w, h));
      MRasterTest::Randomise(b.GetPixels(), w * h, random);
      // Positions where the choice of neighbours or the weight is at an edge: exactly on the first
      // and last column, halfway between two columns, the float just below the last column, and
      // the two non-finite inputs.
      std::vector<float> fs = {0.0f, 0.5f, float(w - 1), float(w) - 1.5f, std::nextafter(float(w - 1), 0.0f),
                               std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
      for (int i = 0; i < 200; ++i)
        fs.push_back(position(random));
      for (int y = 0; y < h; ++y)
        for (float f : fs)
          ASSERT_EQ(MRaster::BandDetail::AlongRow(b.GetPixels() + y * w, w, f), b.GetItemf(f, float(y)))
              << w << " × " << h << " row " << y << " at " << f;
    }
}

TEST(MRasterArcBandRules, OverlayRaisesTheTargetsAlphaBySamplesStrength)
{
  MBitmap source(MVector2DT<int>(1, 1));
  source.GetPixels()[0] = MColor(90, 80, 70, 255);
  MBitmap t(MVector2DT<int>(4, 2));
  // The source is opaque and the blit's alpha is 100. Adding that to 200 would give 300, so the
  // expected 255 is the upper limit of a byte; a sum that wrapped would read 44.
  t.Fill(MColor(5, 6, 7, 200));
  MDrawerToMBitmap(t).StretchBltH(MRectT<int>(0, 0, 3, 1), source, MRectT<int>(0, 0, 0, 0), 100, MColorOp::Overlay);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(t.GetPixel(x, y).A, 255) << x << ", " << y;
}

TEST(MRasterArcBandRules, OnePixelRunsClippedToTheTopLeftTenByTen)
{
  // `at` is the fixed coordinate, the row of a horizontal run or the column of a vertical one.
  // `from` and `to` are the ends along the run, both included, in either order.
  struct Case
  {
    bool horizontal;
    int at, from, to;
    std::vector<Touch> expected;
  };
  // Builds the touches in ascending order with coverage 255. The logs are compared as sequences,
  // so a run given as 9 to 3 must still be drawn from 3 up to 9, each pixel once.
  auto column = [](int x, int y1, int y2)
  {
    std::vector<Touch> t;
    for (int y = y1; y <= y2; ++y)
      t.push_back({x, y, 255});
    return t;
  };
  auto rowOf = [](int y, int x1, int x2)
  {
    std::vector<Touch> t;
    for (int x = x1; x <= x2; ++x)
      t.push_back({x, y, 255});
    return t;
  };
  // Covers ends given in reverse, a single pixel, ends beyond the clip on both sides, the last row
  // inside it, and runs that lie wholly outside and must touch nothing.
  Case const cases[] = {
      {false, 5, 9, 3, column(5, 3, 9)},   {false, 5, 4, 4, column(5, 4, 4)}, {false, 5, -3, 20, column(5, 0, 9)},
      {false, 10, 0, 9, {}},               {false, -1, 0, 9, {}},             {true, 2, 8, 1, rowOf(2, 1, 8)},
      {true, 12, 1, 8, {}},                {true, -1, 0, 9, {}},              {true, 9, -5, 30, rowOf(9, 0, 9)},
  };
  for (Case const& c : cases)
  {
    std::vector<Touch> log;
    // The buffer is 14 × 14 while the clip ends at 9, so column 10 and row 12 exist in memory and
    // only the clip keeps them from being drawn.
    std::vector<MColor> pixels(14 * 14);
    MRasterSurface const s{pixels.data(), 14, 14, 14, MRectT<int>(0, 0, 9, 9)};
    RecordingOp const op{MColor(), pixels.data(), 14, &log};
    // The argument orders differ: HLine takes x, row, x, while VLine takes column, y, y.
    if (c.horizontal)
      MRaster::HLine(s, c.from, c.at, c.to, op);
    else
      MRaster::VLine(s, c.at, c.from, c.to, op);
    EXPECT_EQ(log, c.expected) << (c.horizontal ? "row " : "column ") << c.at << " from " << c.from << " to " << c.to;
  }
  // The strength handed to the rule is the operation alpha: coverage 255 gives ((A + 1) × 255) >> 8 = A.
  for (int alpha : {0, 1, 128, 254, 255})
  {
    MColor p(0, 0, 0, 255);
    // With alpha 128, coverage 255 gives (129 × 255) >> 8 = 128, so the shape rule must match the
    // plain rule applied at strength 128.
    MColorOp::AddOp(255, 255, 255, static_cast<unsigned char>(alpha)).ProcessShapePixel(p, 255);
    MColor q(0, 0, 0, 255);
    MColorOp::Apply<MColorOp::Add>(q, MColor(255, 255, 255, 0), unsigned(alpha));
    EXPECT_EQ(p, q) << alpha;
  }
}

// The band blits against cairo. Our column X samples position (X − L) × step + x0 and row T + j the band row
// b0 + j mod n; cairo samples pixel centres, so the pattern matrix takes the destination x + 0.5 to that position
// + 0.5 and the destination y to the band row's y, over a surface of the band rows alone with EXTEND_REPEAT.
// Opaque sources: bilinear within 4 per channel, alpha included (pixman weighs in 7 bits; the bitmaps' bilinear
// sample of two opaque pixels can come out at 254); nearest (a one-row source) exact where no position lies on a
// half (there ours goes to even, pixman's up).
namespace
{
  // sw × sh is the source size. Columns x0 to x1 are stretched across `dest`, and rows y0 to y1
  // form the band repeated down it. All ranges include their ends, unlike cairo's rectangles,
  // which take a width and a height.
  struct BandCase
  {
    int sw, sh;
    float x0, x1;
    int y0, y1;
    MRectT<int> dest, clip;
  };

  /// Cairo's result for StretchBltH of `c` (Copy at alpha 255 as SOURCE) on a W × H target.
  std::vector<MColor> CairoBand(MBitmap const& source, BandCase const& c, int W, int H, bool nearest)
  {
    // The band is cut to the source's rows first, because the repeat period is the number of rows
    // that exist: rows 1 to 3 give n = 3.
    int const b0 = std::max(c.y0, 0), n = std::min(c.y1, source.GetHeight() - 1) - b0 + 1;
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, source.GetWidth(), n);
    unsigned char* data = cairo_image_surface_get_data(band);
    // Cairo chooses the row length, in bytes, and it may exceed 4 × width, so rows are reached
    // through the byte pointer before the cast to 32-bit pixels.
    int const stride = cairo_image_surface_get_stride(band);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < source.GetWidth(); ++x)
      {
        MColor const p = source.GetPixel(x, b0 + y);
        // ARGB32 stores colours multiplied by alpha. With alpha 255 that changes nothing, so the
        // channels can be packed as they are; a translucent source would need multiplying first.
        reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
            0xff000000u | std::uint32_t(p.R) << 16 | std::uint32_t(p.G) << 8 | p.B;
      }
    // Cairo must be told that the pixels were written behind its back, or it may go on using what
    // it had cached for the surface.
    cairo_surface_mark_dirty(band);
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    cairo_t* cr = cairo_create(target);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(band);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // A destination one column wide would divide by zero, so its step is 0. Otherwise it is last
    // minus first on both sides, 15 / 43 for the first bilinear case, rounded to float before
    // cairo gets it.
    double const step = c.dest.right == c.dest.left ? 0.0 : double(float(c.x1 - c.x0) / float(c.dest.right - c.dest.left));
    cairo_matrix_t m; // pattern = m × device
    // At the centre of the first column, x = left + 0.5, the step terms cancel and leave x0 + 0.5,
    // the centre of source column x0. Down the band, the centre of row top + j maps to j + 0.5,
    // and the repeat takes it modulo n.
    cairo_matrix_init(&m, step, 0, 0, 1, c.x0 + 0.5 - step * (c.dest.left + 0.5), -double(c.dest.top));
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source(cr, pattern);
    // Cuts the destination to the clip. The second bilinear case, (-6, -3, 40, 30) in (3, 5, 44,
    // 36), leaves (3, 5) to (40, 30), passed on as 38 × 26. The pattern stays anchored at the
    // uncut destination, so clipping can't shift it.
    int const l = std::max(c.dest.left, c.clip.left), t = std::max(c.dest.top, c.clip.top);
    int const r = std::min(c.dest.right, c.clip.right), b = std::min(c.dest.bottom, c.clip.bottom);
    cairo_rectangle(cr, l, t, r - l + 1, b - t + 1);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    // Pending drawing has to reach the image before its memory is read.
    cairo_surface_flush(target);
    std::vector<MColor> out(std::size_t(W) * H);
    unsigned char const* td = cairo_image_surface_get_data(target);
    int const ts = cairo_image_surface_get_stride(target);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        std::uint32_t const w = reinterpret_cast<std::uint32_t const*>(td + y * ts)[x];
        // Nothing has to be divided by alpha again: the source is opaque, and pixels cairo did not
        // paint are still 0 in all four channels.
        out[std::size_t(y) * W + x] = MColor(static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8),
                                             static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 24));
      }
    cairo_surface_destroy(target);
    cairo_surface_destroy(band);
    return out;
  }
} // namespace

TEST(MRasterArcBandRules, BandBlitsAgreeWithCairosRepeatedPattern)
{
  constexpr int W = 48, H = 40;
  // The cases vary the scale and the band: a band from the middle of the source, a destination
  // starting outside the target, a clip that cuts the left and the top, a reduction of 64 columns
  // to 33, and an enlargement of columns 3 to 11.
  BandCase const bilinear[] = {
      {16, 6, 0, 15, 1, 3, {2, 1, 45, 38}, {0, 0, W - 1, H - 1}},
      {16, 6, 0, 15, 0, 5, {-6, -3, 40, 30}, {3, 5, 44, 36}},
      {9, 5, 1, 7, 2, 4, {0, 4, 47, 20}, {0, 7, 30, 39}},
      {64, 8, 0, 63, 0, 7, {3, 2, 35, 39}, {0, 0, W - 1, H - 1}},
      {20, 4, 3, 11, 0, 3, {1, 1, 46, 12}, {0, 0, W - 1, H - 1}},
  };
  // No position reaches a half: 6d / 39 = k + 1/2 needs 12d = 39(2k + 1), and 12d / 46 = k + 1/2
  // needs 12d = 23(2k + 1), an even number equal to an odd one both times. A changed size has to
  // keep this, as the expected difference is 0.
  BandCase const nearest[] = {
      {7, 1, 0, 6, 0, 0, {1, 2, 40, 30}, {0, 0, W - 1, H - 1}},   // step 6/39: no position on a half
      {13, 1, 0, 12, 0, 0, {0, 0, 46, 9}, {4, 3, 40, 9}},          // step 12/46
  };
  std::mt19937 random(26106);
  int worst = 0;
  for (bool useNearest : {false, true})
    for (BandCase const& c : useNearest ? std::vector<BandCase>(std::begin(nearest), std::end(nearest))
                                        : std::vector<BandCase>(std::begin(bilinear), std::end(bilinear)))
    {
      MBitmap source(MVector2DT<int>(c.sw, c.sh));
      MRasterTest::Randomise(source.GetPixels(), c.sw * c.sh, random);
      // CairoBand writes every source pixel as opaque, and alpha 0 below stands for "not drawn";
      // random alphas would break both.
      for (int i = 0; i < c.sw * c.sh; ++i)
        source.GetPixels()[i].A = 255;
      // Horizontal against cairo; vertical on the transposed bitmaps against the same image transposed.
      MBitmap h(MVector2DT<int>(W, H)), v(MVector2DT<int>(H, W)), flipped(MVector2DT<int>(c.sh, c.sw));
      // Transparent black is also what a new cairo image surface holds, so undrawn pixels agree on
      // both sides.
      h.Fill(MColor(0, 0, 0, 0));
      v.Fill(MColor(0, 0, 0, 0));
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x)
          flipped.GetPixels()[x * c.sh + y] = source.GetPixel(x, y);
      MRaster::StretchBltH(MRasterSurface{h.GetPixels(), W, H, W, c.clip}, c.dest, source, c.x0, c.y0, c.x1, c.y1,
                           MColorOp::CopyOp(255, 255, 255, 255));
      // Every pair of coordinates changes places, left with top, right with bottom and x with y,
      // so that the vertical blit does the horizontal one's work on the transposed bitmaps.
      MRaster::StretchBltV(MRasterSurface{v.GetPixels(), H, W, H,
                                          MRectT<int>(c.clip.top, c.clip.left, c.clip.bottom, c.clip.right)},
                           MRectT<int>(c.dest.top, c.dest.left, c.dest.bottom, c.dest.right), flipped, c.y0, c.x0,
                           c.y1, c.x1, MColorOp::CopyOp(255, 255, 255, 255));
      std::vector<MColor> const theirs = CairoBand(source, c, W, H, useNearest);
      int caseWorst = 0, mismatched = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          MColor const o = h.GetPixel(x, y), t = theirs[std::size_t(y) * W + x], ov = v.GetPixel(y, x);
          EXPECT_EQ(o, ov) << "the vertical blit is the transpose, at " << x << ", " << y;
          // Drawn or not alike (the target starts transparent, every source pixel is opaque).
          if ((o.A == 0) != (t.A == 0))
          {
            // A pixel drawn on one side only is counted here and left out of the colour
            // difference, so wrong coverage and wrong interpolation are reported apart.
            ++mismatched;
            continue;
          }
          int const e = std::max({std::abs(o.R - t.R), std::abs(o.G - t.G), std::abs(o.B - t.B), std::abs(o.A - t.A)});
          caseWorst = std::max(caseWorst, e);
        }
      EXPECT_EQ(mismatched, 0) << "the same pixels drawn, source " << c.sw << " × " << c.sh;
      EXPECT_LE(caseWorst, useNearest ? 0 : 4) << "source " << c.sw << " × " << c.sh;
      worst = std::max(worst, useNearest ? 0 : caseWorst);
    }
  std::printf("band blits against cairo: worst bilinear difference %d\n", worst); // measured 3
  EXPECT_GT(worst, 0) << "the bilinear cases do interpolate";
}

namespace
{
  /// The arc blit's rule tested pixel by pixel: every pixel of the cut area takes its angle, the drawn ones their
  /// truncated sample, in rows from the top and columns from the left.
  void ArcByEveryPixel(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, float y0, float x1,
                       float y1, double limit1, double limit2)
  {
    using MRaster::BandDetail::Stretched;
    using MRaster::BandDetail::Trunc;
    int const sw = source.GetWidth(), sh = source.GetHeight();
    // NaN has to be caught before the limits are sorted: std::min and std::max return one or the
    // other argument depending on the order when one is NaN, so the sector could end up with an
    // ordinary limit.
    if (r.left > r.right || r.top > r.bottom || x0 > x1 || y0 > y1 || std::isnan(limit1) || std::isnan(limit2))
      return;
    // Gives the visible columns and the sampling along them. `start` belongs to the first visible
    // column, not to the destination's left edge, which is why the loop below multiplies the step
    // by x - columns.first.
    auto const columns = Stretched(r.left, r.right, s.Clip.left, s.Clip.right, x0, x1, sw, true);
    auto const rows = Stretched(r.top, r.bottom, s.Clip.top, s.Clip.bottom, y0, y1, sh, true);
    // The edges are added as doubles, which keeps a sum of large coordinates from overflowing and
    // keeps the half for an even width: 0 to 7 gives 3.5.
    double const cx = (double(r.left) + double(r.right)) * 0.5, cy = (double(r.top) + double(r.bottom)) * 0.5;
    double const lo = std::min(limit1, limit2), hi = std::max(limit1, limit2);
    for (long long y = rows.first; y <= rows.last; ++y)
      for (long long x = columns.first; x <= columns.last; ++x)
      {
        // The angle comes from the library, so this check is about which pixels are drawn and how
        // often. The meaning of the angles is pinned by the hand-written strips in
        // ArcOneRowOneColumnNaNAndPalettes.
        double const phi = MRaster::ArcAngle(double(x) - cx, double(y) - cy);
        if (!(phi >= lo && phi <= hi))
          continue;
        // Rounding in float, or a source rectangle reaching past the bitmap, could give an index
        // beyond the last column or row; the minimum holds it there.
        long long const c = std::min<long long>(Trunc(float(x - columns.first) * columns.step + columns.start), sw - 1);
        long long const k = std::min<long long>(Trunc(float(y - rows.first) * rows.step + rows.start), sh - 1);
        MColorOp::AddOp(255, 255, 255, 255).ProcessPixel(s.Row(int(y))[x], source.GetPixel(int(c), int(k)));
      }
  }
} // namespace

TEST(MRasterArcBandRules, TheArcsRunsAreThoseOfTestingEveryPixel)
{
  // Add in place of Copy, so that a pixel drawn twice or in another order would show.
  std::mt19937 random(26109);
  // The quarter directions put whole rows or columns of pixels exactly on a limit, where an
  // inclusive comparison matters; 6.28 and 1e-10 lie just inside the full circle, and -1 and 9 lie
  // outside it.
  double const special[] = {0, Pi / 2, Pi, 3 * Pi / 2, 2 * Pi, 6.28, -1, 9, 4.71238898038469, 1e-10};
  // One draw in three is a special value; the others are spread a little wider than 0 to 2π. Two
  // limits drawn this way come in either order, so the sorting of the limits is exercised as well.
  auto limit = [&]()
  {
    unsigned const k = random() % 3;
    return k == 0 ? special[random() % 10] : std::uniform_real_distribution<double>(-0.5, 6.8)(random);
  };
  constexpr int W = 40, H = 36;
  int cases = 0;
  for (int i = 0; i < 3000; ++i)
  {
    int const sw = 1 + int(random() % 12), sh = 1 + int(random() % 12);
    MBitmap source(MVector2DT<int>(sw, sh));
    MRasterTest::Randomise(source.GetPixels(), sw * sh, random);
    // The corner ranges from -10 to 39 across and -10 to 35 down, with sizes of 1 to 45, so
    // destinations hang over every side of the 40 × 36 target and some miss the clip.
    int const l = int(random() % 50) - 10, t = int(random() % 46) - 10;
    MRectT<int> const dest(l, t, l + int(random() % 45), t + int(random() % 45));
    // The right and bottom edges are built from the left and top ones and capped at the bitmap, so
    // the clip always holds at least one pixel.
    int const cl = int(random() % W), ct = int(random() % H);
    MRectT<int> const clip(cl, ct, std::min(W - 1, cl + int(random() % W)), std::min(H - 1, ct + int(random() % H)));
    // Source corners start between -1.5 and 3 in steps of 0.75 and extend by up to 19.5, so
    // sampling rectangles often reach past a bitmap of at most 12 × 12. The extent is never
    // negative, so no case is skipped for a reversed source.
    float const x0 = float(int(random() % 7) - 2) * 0.75f, y0 = float(int(random() % 7) - 2) * 0.75f;
    float const x1 = x0 + float(random() % 40) * 0.5f, y1 = y0 + float(random() % 40) * 0.5f;
    double const a = limit(), b = limit();
    MBitmap ours(MVector2DT<int>(W, H)), theirs(MVector2DT<int>(W, H));
    // Both targets start from the same random pixels, so Add shows every write on either side as a
    // difference from a shared background.
    MRasterTest::Randomise(ours.GetPixels(), W * H, random);
    std::copy(ours.GetPixels(), ours.GetPixels() + W * H, theirs.GetPixels());
    MRaster::StretchBltArc(MRasterSurface{ours.GetPixels(), W, H, W, clip}, dest, source, x0, y0, x1, y1, a, b,
                           MColorOp::AddOp(255, 255, 255, 255));
    ArcByEveryPixel(MRasterSurface{theirs.GetPixels(), W, H, W, clip}, dest, source, x0, y0, x1, y1, a, b);
    ASSERT_TRUE(std::equal(ours.GetPixels(), ours.GetPixels() + W * H, theirs.GetPixels()))
        << "case " << i << ": dest " << dest.left << ", " << dest.top << ", " << dest.right << ", " << dest.bottom
        << " limits " << a << ", " << b;
    ++cases;
  }
  // Far destinations: a huge sector seen through the bitmap, the runs found by search across long rows.
  for (int i = 0; i < 200; ++i)
  {
    MBitmap source(MVector2DT<int>(5, 5));
    MRasterTest::Randomise(source.GetPixels(), 25, random);
    // Centres up to a million pixels away with half sizes up to three million keep every edge well
    // within int, while the 40 × 36 window sees only a tiny part of the sector.
    int const cxh = int(random() % 2000000) - 1000000, cyh = int(random() % 2000000) - 1000000;
    int const half = 1 + int(random() % 3000000);
    // The optional extra row at the top makes the height even, which moves the vertical centre
    // between two rows.
    MRectT<int> const dest(cxh - half, cyh - half - int(random() % 2), cxh + half, cyh + half);
    double const a = limit(), b = limit();
    MBitmap ours(MVector2DT<int>(W, H)), theirs(MVector2DT<int>(W, H));
    ours.Fill(MColor(0, 0, 0, 0));
    theirs.Fill(MColor(0, 0, 0, 0));
    MRectT<int> const clip(0, 0, W - 1, H - 1);
    MRaster::StretchBltArc(MRasterSurface{ours.GetPixels(), W, H, W, clip}, dest, source, 0, 0, 4, 4, a, b,
                           MColorOp::AddOp(255, 255, 255, 255));
    ArcByEveryPixel(MRasterSurface{theirs.GetPixels(), W, H, W, clip}, dest, source, 0, 0, 4, 4, a, b);
    ASSERT_TRUE(std::equal(ours.GetPixels(), ours.GetPixels() + W * H, theirs.GetPixels())) << "far case " << i;
    ++cases;
  }
  EXPECT_EQ(cases, 3200);
}

TEST(MRasterArcBandRules, NothingIsAllocatedWhileDrawing)
{
  // Without a working counter the final count of 0 would prove nothing, so the test stops here.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MBitmap source(MVector2DT<int>(64, 8)), target(MVector2DT<int>(300, 200));
  source.Fill(MColor(10, 200, 30, 180));
  target.Fill(MColor(1, 2, 3, 255));
  // The bitmaps, the drawer and its clip are set up before the counter exists, so that what they
  // allocate is kept out of the count.
  MDrawerToMBitmap drawer(target);
  drawer.SetClipRect(MRectT<int>(5, 5, 290, 190));
  MAllocationCounter counter;
  // The callback is called with a different type for each operation, and the operation is read
  // from that type's Value; the argument itself is not used.
  MRasterTest::ForEachOperation(
      [&](auto prototype)
      {
        MColorOp::Enum const op = decltype(prototype)::Value;
        // The shapes are large and overlap the clip's edges, so a scratch buffer whose size
        // follows the row length or the radius would be noticed.
        drawer.RoundRectangle(MRectT<int>(2, 3, 280, 150), 40, MColor(90, 20, 200, 160), op);
        drawer.StretchBltArc(MRectT<int>(10, 10, 137, 137), source, MRectT<int>(0, 0, 63, 7), 0.3, 5.9, 200, op);
        drawer.StretchBltH(MRectT<int>(0, 0, 299, 60), source, MRectT<int>(0, 0, 63, 7), 200, op);
        drawer.StretchBltV(MRectT<int>(0, 0, 60, 199), source, MRectT<int>(0, 0, 7, 7), 200, op);
      });
  // The one-pixel runs are called directly on a surface over the target, since no drawer call
  // above is certain to reach them in these exact forms.
  MRaster::HLine(MRasterSurface{target.GetPixels(), 300, 200, 300, MRectT<int>(0, 0, 299, 199)}, 0, 4, 299,
                 MColorOp::AddOp(3, 3, 3, 255));
  MRaster::VLine(MRasterSurface{target.GetPixels(), 300, 200, 300, MRectT<int>(0, 0, 299, 199)}, 4, 0, 199,
                 MColorOp::AddOp(3, 3, 3, 255));
  EXPECT_EQ(counter.GetCount(), 0);
}
