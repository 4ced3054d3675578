// The antialiased lines against an outside reference: Debian's cairo stroking the same segments one pixel wide
// through pixel centres, with square caps, into an A8 surface. Ours is read as coverage: the alpha that Copy at
// alpha 255 leaves (an integer line processes no pixel twice), or the red that Add in white sums up (the fractional
// splats overlap). Straight lines agree exactly; sloped ones carry the same ink, within a stated tolerance, once
// the caps are accounted for: our integer walk puts 255 on each of its D + 1 steps and the fractional walk on each of
// its ⌊L⌋ + 1 samples, where cairo's stroke with caps covers L + 1 pixels' worth. Rectangle outlines equal cairo's
// stroked rectangle through the pixel centres exactly, and rounded outlines follow its stroked rounded path.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
  constexpr int W = 64, H = 64;

  struct Stroke
  {
    std::vector<int> coverage = std::vector<int>(W * H);
    long long Total() const
    {
      long long t = 0;
      for (int c : coverage)
        t += c;
      return t;
    }
  };

  Stroke Cairo(double x0, double y0, double x1, double y1)
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    Stroke out;
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        out.coverage[std::size_t(y) * W + x] = data[y * stride + x];
    cairo_surface_destroy(s);
    return out;
  }

  Stroke Ours(MVector2DT<int> a, MVector2DT<int> b)
  {
    MBitmap bitmap(MVector2DT<int>(W, H));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap(bitmap).Line(a, b, MLineParams{MColor(255, 255, 255, 255), 1, MColorOp::Copy});
    Stroke out;
    for (int i = 0; i < W * H; ++i)
      out.coverage[std::size_t(i)] = bitmap.GetPixels()[i].A;
    return out;
  }

  Stroke OursF(MVector2DT<double> a, MVector2DT<double> b)
  {
    MBitmap bitmap(MVector2DT<int>(W, H));
    bitmap.Fill(MColor(0, 0, 0, 255));
    MDrawerToMBitmap(bitmap).LineF(a, b, MLineParams{MColor(255, 255, 255, 255), 1, MColorOp::Add});
    Stroke out;
    for (int i = 0; i < W * H; ++i)
      out.coverage[std::size_t(i)] = bitmap.GetPixels()[i].R;
    return out;
  }

  /// Pixels we touch with no cairo coverage anywhere in their 3 × 3 neighbourhood.
  int Strays(Stroke const& ours, Stroke const& cairo)
  {
    int strays = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        if (ours.coverage[std::size_t(y) * W + x] == 0)
          continue;
        bool near = false;
        for (int v = std::max(0, y - 1); v <= std::min(H - 1, y + 1); ++v)
          for (int u = std::max(0, x - 1); u <= std::min(W - 1, x + 1); ++u)
            near = near || cairo.coverage[std::size_t(v) * W + u] > 0;
        strays += !near;
      }
    return strays;
  }
} // namespace

TEST(MRasterLineCairoCheck, StraightIntegerLinesEqualCairosStroke)
{
  struct Case
  {
    MVector2DT<int> a, b;
  };
  Case const cases[] = {{{3, 5}, {40, 5}}, {{60, 0}, {2, 0}}, {{7, 2}, {7, 61}}, {{0, 63}, {0, 10}}};
  for (Case const& c : cases)
  {
    Stroke const ours = Ours(c.a, c.b), cairo = Cairo(c.a.x, c.a.y, c.b.x, c.b.y);
    int different = 0;
    for (int i = 0; i < W * H; ++i)
      different += ours.coverage[std::size_t(i)] != cairo.coverage[std::size_t(i)];
    EXPECT_EQ(different, 0) << ours.Total() << " " << cairo.Total() << " (" << c.a.x << "," << c.a.y << ")-(" << c.b.x
                            << "," << c.b.y << ")";
  }
}

TEST(MRasterLineCairoCheck, SlopedLinesCarryCairosInk)
{
  std::mt19937 random(124);
  double lowest = 2, highest = 0, lowestF = 2, highestF = 0;
  int strays = 0, straysF = 0;
  for (int i = 0; i < 200; ++i)
  {
    // Ends two pixels inside, so no cap is cut by the surface's edge.
    MVector2DT<int> a(int(2 + random() % (W - 4)), int(2 + random() % (H - 4))),
        b(int(2 + random() % (W - 4)), int(2 + random() % (H - 4)));
    double const dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    if (length < 8 || dx == 0 || dy == 0)
      continue;
    Stroke const cairo = Cairo(a.x, a.y, b.x, b.y);
    Stroke const ours = Ours(a, b);
    double const d = std::max(std::abs(dx), std::abs(dy));
    double const ratio = double(ours.Total()) / (double(cairo.Total()) * (d + 1) / (length + 1));
    lowest = std::min(lowest, ratio);
    highest = std::max(highest, ratio);
    strays += Strays(ours, cairo);

    // The same ends moved by a fraction, for the sampled line (which reaches its ⌊L⌋ + 1 samples).
    MVector2DT<double> const fa(a.x + 0.3, a.y + 0.6), fb(b.x * 0.9 + 0.45, b.y * 0.9 + 0.2);
    double const fl = std::hypot(fb.x - fa.x, fb.y - fa.y);
    if (fl < 8)
      continue;
    Stroke const cairoF = Cairo(fa.x, fa.y, fb.x, fb.y);
    Stroke const oursF = OursF(fa, fb);
    double const ratioF = double(oursF.Total()) / (double(cairoF.Total()) * (std::floor(fl) + 1) / (fl + 1));
    lowestF = std::min(lowestF, ratioF);
    highestF = std::max(highestF, ratioF);
    straysF += Strays(oursF, cairoF);
  }
  // Measured on these 200 segments with Debian's cairo: 0.968 … 1.038 and 0.974 … 1.005. The integer walk's ink is
  // exactly 255 × (D + 1) (the exact-rational oracle holds the walk); the spread is cairo's rasterisation of the
  // rotated caps on short segments.
  EXPECT_GE(lowest, 0.96) << "integer lines: ink within 4 % of cairo's (5 % above)";
  EXPECT_LE(highest, 1.05);
  EXPECT_GE(lowestF, 0.97) << "fractional lines: ink within 3 % of cairo's";
  EXPECT_LE(highestF, 1.02);
  EXPECT_EQ(strays, 0) << "every pixel we touch has cairo coverage beside it";
  EXPECT_EQ(straysF, 0);
  std::printf("integer ratio %.3f … %.3f, fractional ratio %.3f … %.3f\n", lowest, highest, lowestF, highestF);
}

TEST(MRasterLineCairoCheck, RectangleOutlinesEqualCairosStrokedRectangle)
{
  MRectT<int> const cases[] = {{2, 3, 40, 20}, {10, 10, 12, 60}, {0, 0, 63, 63}, {5, 40, 6, 45}, {30, 30, 33, 32}};
  for (MRectT<int> const& r : cases)
  {
    MBitmap bitmap(MVector2DT<int>(W, H));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap(bitmap).Rectangle(r, MColor(255, 255, 255, 255), MColorOp::Copy);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.right - r.left, r.bottom - r.top);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    int different = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        different += bitmap.GetPixel(x, y).A != data[y * stride + x];
    cairo_surface_destroy(s);
    EXPECT_EQ(different, 0) << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom;
  }
}

TEST(MRasterLineCairoCheck, RoundedOutlinesFollowCairosRoundedPath)
{
  // Cairo strokes the rounded path through the pixel centres (quarter circles of radius r about the arc centres).
  // The straight runs are exact between the arcs' end points; the arcs carry somewhat less ink than cairo's (our arc
  // shares one pixel's worth across each pair, cairo's stroke spreads over up to three).
  struct Case
  {
    MRectT<int> r;
    int radius;
  };
  Case const cases[] = {{{2, 2, 60, 40}, 4}, {{5, 5, 58, 58}, 12}, {{1, 10, 62, 50}, 20}, {{10, 3, 30, 60}, 8}};
  double lowest = 2, highest = 0;
  for (Case const& c : cases)
  {
    MBitmap bitmap(MVector2DT<int>(W, H));
    bitmap.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap(bitmap).RoundRectangle(c.r, c.radius, MColor(255, 255, 255, 255), MColorOp::Copy);
    double const l = c.r.left + 0.5, t = c.r.top + 0.5, rr = c.r.right + 0.5, b = c.r.bottom + 0.5, k = c.radius;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1);
    cairo_new_sub_path(cr);
    cairo_arc(cr, rr - k, t + k, k, -std::numbers::pi / 2, 0);
    cairo_arc(cr, rr - k, b - k, k, 0, std::numbers::pi / 2);
    cairo_arc(cr, l + k, b - k, k, std::numbers::pi / 2, std::numbers::pi);
    cairo_arc(cr, l + k, t + k, k, std::numbers::pi, 3 * std::numbers::pi / 2);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    unsigned char const* data = cairo_image_surface_get_data(s);
    int const stride = cairo_image_surface_get_stride(s);
    long long ours = 0, theirs = 0;
    int runDifferences = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        int const o = bitmap.GetPixel(x, y).A, q = data[y * stride + x];
        ours += o;
        theirs += q;
        bool const run = ((y == c.r.top || y == c.r.bottom) && x > c.r.left + c.radius && x < c.r.right - c.radius) ||
                         ((x == c.r.left || x == c.r.right) && y > c.r.top + c.radius && y < c.r.bottom - c.radius);
        runDifferences += run && o != q;
      }
    cairo_surface_destroy(s);
    EXPECT_EQ(runDifferences, 0) << "radius " << c.radius;
    double const ratio = double(ours) / double(theirs);
    lowest = std::min(lowest, ratio);
    highest = std::max(highest, ratio);
  }
  std::printf("rounded outline ink ratio %.3f … %.3f\n", lowest, highest); // measured 0.927 … 0.988
  EXPECT_GE(lowest, 0.88);
  EXPECT_LE(highest, 1.0);
}
