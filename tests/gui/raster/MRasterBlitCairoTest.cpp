// The block transfer and the mask blit against Debian's cairo (over pixman): seeded destinations, source positions
// (negative ones included) and clips on opaque targets. Cairo blends premultiplied colours with its own rounding:
// placement must be exact (every pixel outside the reached area untouched), colours within a stated bound.

#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include "MRasterTestOps.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

namespace
{
  constexpr int W = 48, H = 40, SW = 21, SH = 17;

  std::uint32_t Word(MColor c) // cairo's premultiplied native-endian ARGB32
  {
    auto pm = [&](unsigned v) { return (v * c.A + 127) / 255; };
    return std::uint32_t(c.A) << 24 | pm(c.R) << 16 | pm(c.G) << 8 | pm(c.B);
  }
  MColor FromWord(std::uint32_t w) // unpremultiplied
  {
    unsigned const a = w >> 24;
    auto un = [&](unsigned v) { return static_cast<unsigned char>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0); };
    return MColor(un((w >> 16) & 255), un((w >> 8) & 255), un(w & 255), static_cast<unsigned char>(a));
  }

  struct Surface
  {
    Surface(cairo_format_t format, int w, int h) : surface(cairo_image_surface_create(format, w, h)) {}
    ~Surface() { cairo_surface_destroy(surface); }
    unsigned char* Row(int y) { return cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface); }
    std::uint32_t& Pixel(int x, int y) { return reinterpret_cast<std::uint32_t*>(Row(y))[x]; }
    cairo_surface_t* surface;
  };

  struct Placement
  {
    MRectT<int> dest, clip;
    MVector2DT<int> from;
  };

  Placement RandomPlacement(std::mt19937& random)
  {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    int const l = pick(-8, 40), t = pick(-8, 32);
    return Placement{MRectT<int>(l, t, l + pick(0, 30), t + pick(0, 24)),
                     MRectT<int>(pick(0, 12), pick(0, 10), pick(20, W - 1), pick(16, H - 1)),
                     MVector2DT<int>(pick(-6, 14), pick(-6, 12))};
  }

  bool Reached(Placement const& p, int x, int y)
  {
    int const sx = p.from.x + x - p.dest.left, sy = p.from.y + y - p.dest.top;
    return x >= p.dest.left && x <= p.dest.right && y >= p.dest.top && y <= p.dest.bottom && x >= p.clip.left &&
           x <= p.clip.right && y >= p.clip.top && y <= p.clip.bottom && sx >= 0 && sy >= 0 && sx < SW && sy < SH;
  }

  /// Runs `paint` on a cairo context over the opaque target, clipped to the destination and the clip rectangle;
  /// compares with `ours`: outside the reached pixels exactly the target, inside within `bound`; returns the worst
  /// and counts the reached pixels into `reached`.
  template<class Paint>
  int Compare(MBitmap const& target, MBitmap const& ours, Placement const& p, int bound, int& reached, Paint paint)
  {
    Surface dst(CAIRO_FORMAT_ARGB32, W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        dst.Pixel(x, y) = Word(target.GetPixels()[y * W + x]);
    cairo_surface_mark_dirty(dst.surface);
    cairo_t* cr = cairo_create(dst.surface);
    int const l = std::max(p.dest.left, p.clip.left), t = std::max(p.dest.top, p.clip.top);
    int const r = std::min(p.dest.right, p.clip.right), b = std::min(p.dest.bottom, p.clip.bottom);
    if (l <= r && t <= b)
    {
      cairo_rectangle(cr, l, t, r - l + 1, b - t + 1);
      cairo_clip(cr);
      paint(cr, double(p.dest.left - p.from.x), double(p.dest.top - p.from.y));
    }
    cairo_destroy(cr);
    cairo_surface_flush(dst.surface);
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        MColor const o = ours.GetPixels()[y * W + x];
        if (!Reached(p, x, y))
        {
          EXPECT_EQ(o, target.GetPixels()[y * W + x]) << "outside at " << x << "," << y;
          continue;
        }
        ++reached;
        MColor const c = FromWord(dst.Pixel(x, y));
        int const e = std::max({std::abs(o.R - c.R), std::abs(o.G - c.G), std::abs(o.B - c.B), std::abs(o.A - c.A)});
        worst = std::max(worst, e);
        EXPECT_LE(e, bound) << "at " << x << "," << y;
      }
    return worst;
  }

  MBitmap OpaqueTarget(std::mt19937& random)
  {
    MBitmap b(MVector2DT<int>(W, H));
    MRasterTest::Randomise(b.GetPixels(), W * H, random);
    for (int i = 0; i < W * H; ++i)
      b.GetPixels()[i].A = 255;
    return b;
  }
} // namespace

// OVER of the (premultiplied-converted) source at the blit's alpha. Measured worst difference: 3 (the bound of the
// colour-operation check below full weight).
TEST(MRasterBlitCairo, BitBltAlphaBlendAgreesWithCairoOver)
{
  std::mt19937 random(23103);
  int worst = 0, reached = 0;
  for (int round = 0; round < 60; ++round)
  {
    Placement const p = RandomPlacement(random);
    int const alpha = round % 3 == 0 ? 255 : int(random() % 256);
    MBitmap const target = OpaqueTarget(random);
    MBitmap source(MVector2DT<int>(SW, SH));
    MRasterTest::Randomise(source.GetPixels(), SW * SH, random);
    MBitmap ours(target);
    ours.SetClipRect(p.clip);
    MDrawerToMBitmap(ours).BitBlt(p.dest, source, p.from, static_cast<unsigned char>(alpha), MColorOp::AlphaBlend);
    Surface src(CAIRO_FORMAT_ARGB32, SW, SH);
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x)
        src.Pixel(x, y) = Word(source.GetPixels()[y * SW + x]);
    cairo_surface_mark_dirty(src.surface);
    worst = std::max(worst, Compare(target, ours, p, 3, reached, [&](cairo_t* cr, double x, double y) {
                       cairo_set_source_surface(cr, src.surface, x, y);
                       cairo_paint_with_alpha(cr, alpha / 255.0);
                     }));
  }
  EXPECT_GT(reached, 500); // the seeded placements draw (about 25 pixels each), not only miss
  RecordProperty("worst", worst);
}

// Add of opaque sources at full alpha against pixman's ADD: the amount ((c + 1) × 255) >> 8 is c, so the two agree
// exactly.
TEST(MRasterBlitCairo, BitBltAddAgreesWithCairoAdd)
{
  std::mt19937 random(2310315);
  int worst = 0, reached = 0;
  for (int round = 0; round < 40; ++round)
  {
    Placement const p = RandomPlacement(random);
    MBitmap const target = OpaqueTarget(random);
    MBitmap source(MVector2DT<int>(SW, SH));
    MRasterTest::Randomise(source.GetPixels(), SW * SH, random);
    for (int i = 0; i < SW * SH; ++i)
      source.GetPixels()[i].A = 255;
    MBitmap ours(target);
    ours.SetClipRect(p.clip);
    MDrawerToMBitmap(ours).BitBlt(p.dest, source, p.from, 255, MColorOp::Add);
    Surface src(CAIRO_FORMAT_ARGB32, SW, SH);
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x)
      {
        // The colour channels only: our Add leaves the target's alpha, which is opaque here anyway.
        src.Pixel(x, y) = Word(source.GetPixels()[y * SW + x]) & 0x00ffffffu;
      }
    cairo_surface_mark_dirty(src.surface);
    worst = std::max(worst, Compare(target, ours, p, 0, reached, [&](cairo_t* cr, double x, double y) {
                       cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
                       cairo_set_source_surface(cr, src.surface, x, y);
                       cairo_paint(cr);
                     }));
  }
  EXPECT_GT(reached, 500); // the seeded placements draw (about 25 pixels each), not only miss
  RecordProperty("worst", worst);
}

// A solid colour through an A8 mask, OVER. Measured worst difference: 2.
TEST(MRasterBlitCairo, AlphaMaskAlphaBlendAgreesWithCairoMaskSurface)
{
  std::mt19937 random(23104);
  int worst = 0, reached = 0;
  for (int round = 0; round < 60; ++round)
  {
    Placement const p = RandomPlacement(random);
    MBitmap const target = OpaqueTarget(random);
    MColor colour = MColor::FromWord(random());
    if (round % 3 == 0)
      colour.A = 255;
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(SW, SH));
    Surface a8(CAIRO_FORMAT_A8, SW, SH);
    for (int y = 0; y < SH; ++y)
      for (int x = 0; x < SW; ++x)
      {
        unsigned const r = random();
        unsigned char const m = static_cast<unsigned char>(r % 4 == 0 ? (r >> 8) % 2 * 255 : r >> 8);
        mask.GetBytes()[y * SW + x] = m;
        a8.Row(y)[x] = m;
      }
    cairo_surface_mark_dirty(a8.surface);
    MBitmap ours(target);
    ours.SetClipRect(p.clip);
    MDrawerToMBitmap(ours).AlphaMask(p.dest, mask, p.from, colour, MColorOp::AlphaBlend);
    worst = std::max(worst, Compare(target, ours, p, 3, reached, [&](cairo_t* cr, double x, double y) {
                       cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0,
                                             colour.A / 255.0);
                       cairo_mask_surface(cr, a8.surface, x, y);
                     }));
  }
  EXPECT_GT(reached, 500); // the seeded placements draw (about 25 pixels each), not only miss
  RecordProperty("worst", worst);
}
