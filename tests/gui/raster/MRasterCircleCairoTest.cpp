// The circle outline against Debian's cairo: cairo_arc around the centre pixel's middle stroked at width 1 on an A8
// surface, compared with Copy's alpha. Our outline gives one pixel's worth of coverage per column of each octant, an
// annulus of width 1 covers 2√2/π ≈ 0.900 of that, so the totals agree at 0.90 ± 0.03; per pixel within 100 levels
// (the two spread the same ink differently across a step); no touched pixel farther than 1.5 from the ideal circle.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>

TEST(MRasterCircleCairo, AStrokedArcOfWidthOneCarriesTheSameInk)
{
  for (int r = 3; r <= 40; ++r)
  {
    int const size = 2 * r + 9, c = r + 4;
    MBitmap ours(MVector2DT<int>(size, size));
    ours.Fill(MColor(0, 0, 0, 0));
    MDrawerToMBitmap(ours).Circle({c, c}, r, MColor(255, 255, 255, 255), MColorOp::Copy);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 1.0);
    cairo_new_path(cr);
    cairo_arc(cr, c + 0.5, c + 0.5, r, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);

    long long sumOurs = 0, sumCairo = 0;
    int worst = 0;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
      {
        int const a = ours.GetPixel(x, y).A, b = data[y * stride + x];
        sumOurs += a;
        sumCairo += b;
        worst = std::max(worst, std::abs(a - b));
        if (a > 0)
        {
          double const d = std::hypot(double(x - c), double(y - c));
          EXPECT_LE(std::fabs(d - r), 1.5) << "radius " << r << " at " << x << ", " << y;
        }
      }
    cairo_surface_destroy(surface);
    double const ratio = double(sumOurs) / double(sumCairo);
    EXPECT_NEAR(ratio, 0.90, 0.03) << "radius " << r;
    EXPECT_LE(worst, 100) << "radius " << r;
  }
}
