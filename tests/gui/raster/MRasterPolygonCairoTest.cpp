// The polygon fill against an outside reference: Debian's cairo filling the same path with ANTIALIAS_NONE and
// FILL_RULE_WINDING onto an A8 surface, the path shifted by +0.5 so that cairo's pixel centres fall on our whole
// coordinates. Cairo's mono rasterizer samples centres with half-open edges while our fill includes the outline's
// pixels on all four sides, so the two differ only next to the outline: every mismatch lies within 1 px of an edge,
// and the pixels only we paint stay a small share of cairo's. This checks shape and position; the pixel rule itself
// is checked by the tables in MRasterPolygonTest.

#include "gui/raster/MRasterPolygon.h"
#include "MRasterTestOps.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace
{
  constexpr int W = 48, H = 48;

  double DistanceToSegment(double px, double py, MVector2DT<int> a, MVector2DT<int> b)
  {
    double const dx = b.x - a.x, dy = b.y - a.y;
    double const l = dx * dx + dy * dy;
    double t = l > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / l : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
  }
} // namespace

TEST(MRasterPolygonCairo, RandomPolygonsMatchCairoUpToTheOutline)
{
  std::mt19937 random(2026);
  std::uniform_int_distribution<int> coordinate(-4, W + 3), count(3, 9);
  double worst = 0;
  long onlyOurs = 0, onlyCairo = 0, cairoTotal = 0;
  for (int round = 0; round < 300; ++round)
  {
    MPolygonT<MVector2DT<int>> polygon;
    int const n = count(random);
    for (int i = 0; i < n; ++i)
      polygon.Add(MVector2DT<int>(coordinate(random), coordinate(random)));

    std::vector<MColor> pixels(W * H);
    std::vector<MRasterTest::Touch> log;
    MRasterSurface s{pixels.data(), W, H, W, MRectT<int>(0, 0, W - 1, H - 1)};
    MRaster::FillPolygon(s, polygon, MVector2DT<int>(), MRasterTest::RecordingOp{MColor(), pixels.data(), W, &log});
    std::vector<bool> ours(W * H, false);
    for (auto const& t : log)
      ours[std::size_t(t.y * W + t.x)] = true;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_move_to(cr, polygon[0].x + 0.5, polygon[0].y + 0.5);
    for (int i = 1; i < n; ++i)
      cairo_line_to(cr, polygon[i].x + 0.5, polygon[i].y + 0.5);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);

    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        bool const theirs = data[y * stride + x] >= 128;
        bool const mine = ours[std::size_t(y * W + x)];
        cairoTotal += theirs;
        if (mine == theirs)
          continue;
        onlyOurs += mine;
        onlyCairo += theirs;
        double d = 1e9;
        for (int i = 0; i < n; ++i)
          d = std::min(d, DistanceToSegment(x, y, polygon[i], polygon[(i + 1) % n]));
        worst = std::max(worst, d);
        EXPECT_LE(d, 1.0) << "round " << round << " pixel " << x << "," << y << (mine ? " only ours" : " only cairo");
      }
    cairo_surface_destroy(surface);
  }
  ASSERT_GT(cairoTotal, 0);
  double const oursShare = double(onlyOurs) / double(cairoTotal), cairoShare = double(onlyCairo) / double(cairoTotal);
  std::printf("worst mismatch distance %.3f px; only ours %.2f %%, only cairo %.2f %% of cairo's %ld pixels\n", worst,
              100 * oursShare, 100 * cairoShare, cairoTotal);
  EXPECT_LT(oursShare, 0.03);
  EXPECT_LT(cairoShare, 0.005);
}
