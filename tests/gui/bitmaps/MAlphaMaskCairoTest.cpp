// The mask disc and line against Debian's cairo drawing into an A8 surface: the disc against the filled arc of
// radius r + 0.5 around the pixel centre, the line against a one-pixel stroke with square caps between the pixel
// centres. Cairo's coverage is exact area, ours a distance ramp and splats, so the comparison is by region and total.

#include "gui/bitmaps/MAlphaMask.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

namespace
{
  struct A8
  {
    A8(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h)), cr(cairo_create(surface)) {}
    ~A8()
    {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
    int At(int x, int y)
    {
      cairo_surface_flush(surface);
      return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x];
    }
    cairo_surface_t* surface;
    cairo_t* cr;
  };

  void Blank(MAlphaMask& m, int w, int h)
  {
    m.Create(MVector2DT<int>(w, h));
    m.Fill(0);
  }
} // namespace

// Inner and outer pixels identical; the edge ring differs by up to 110 at r ≤ 48 (measured: the ramp of one pixel
// against exact area), totals within 5 %.
TEST(MAlphaMaskCairo, DiscsAgreeWithCairosFilledArc)
{
  constexpr int S = 110;
  for (int r = 1; r <= 48; ++r)
  {
    int const c = S / 2;
    MAlphaMask m;
    Blank(m, S, S);
    m.FillCircle(MVector2DT<int>(c, c), r, MAlphaOp::Add{255});
    A8 theirs(S, S);
    cairo_arc(theirs.cr, c + 0.5, c + 0.5, r + 0.5, 0, 2 * M_PI);
    cairo_fill(theirs.cr);
    long long ours = 0, cairo = 0;
    int worstEdge = 0;
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x)
      {
        int const o = m.GetItem(x, y), t = theirs.At(x, y);
        ours += o;
        cairo += t;
        double const d = std::hypot(double(x - c), double(y - c));
        if (d <= r - 1 || d >= r + 1.5)
          EXPECT_EQ(o, t) << "r " << r << " at " << x << "," << y;
        else
          worstEdge = std::max(worstEdge, std::abs(o - t));
      }
    EXPECT_LE(worstEdge, 112) << "r " << r;
    EXPECT_NEAR(double(ours), double(cairo), 0.05 * double(cairo)) << "r " << r;
  }
}

TEST(MAlphaMaskCairo, LinesAgreeWithCairosSquareCappedStroke)
{
  constexpr int S = 64;
  auto run = [&](MVector2DT<double> a, MVector2DT<double> b, MAlphaMask& m, A8& theirs) {
    Blank(m, S, S);
    m.LineF(a, b, MAlphaOp::Add{255});
    cairo_set_line_width(theirs.cr, 1.0);
    cairo_set_line_cap(theirs.cr, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(theirs.cr, a.x + 0.5, a.y + 0.5);
    cairo_line_to(theirs.cr, b.x + 0.5, b.y + 0.5);
    cairo_stroke(theirs.cr);
  };
  // Horizontal and vertical lines between whole pixels: identical.
  std::mt19937 random(22204);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int i = 0; i < 40; ++i)
  {
    int const p = pick(1, 62), q = pick(1, 62), k = pick(1, 62);
    MVector2DT<double> const a = i % 2 ? MVector2DT<double>(p, k) : MVector2DT<double>(k, p);
    MVector2DT<double> const b = i % 2 ? MVector2DT<double>(q, k) : MVector2DT<double>(k, q);
    if (p == q)
      continue;
    MAlphaMask m;
    A8 theirs(S, S);
    run(a, b, m, theirs);
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x)
        EXPECT_EQ(m.GetItem(x, y), theirs.At(x, y)) << a.x << "," << a.y << " to " << b.x << "," << b.y;
  }
  // Sloped lines well inside the mask, at least 20 long: totals within 5 %. A line of length n gets trunc(n) + 1
  // splats of about 255 each against cairo's (n + 1) × 255, so shorter ones fall further below.
  std::uniform_real_distribution<double> coordinate(4.0, 59.0);
  int compared = 0;
  for (int i = 0; i < 80; ++i)
  {
    MVector2DT<double> const a(coordinate(random), coordinate(random)), b(coordinate(random), coordinate(random));
    if (std::hypot(b.x - a.x, b.y - a.y) < 20)
      continue;
    MAlphaMask m;
    A8 theirs(S, S);
    run(a, b, m, theirs);
    long long ours = 0, cairo = 0;
    for (int y = 0; y < S; ++y)
      for (int x = 0; x < S; ++x)
      {
        ours += m.GetItem(x, y);
        cairo += theirs.At(x, y);
      }
    EXPECT_NEAR(double(ours), double(cairo), 0.05 * double(cairo)) << a.x << "," << a.y << " to " << b.x << "," << b.y;
    ++compared;
  }
  EXPECT_GT(compared, 30);
}
