#pragma once

// The arc blit: the source rectangle scaled onto the destination with nearest sampling (positions truncated), drawn
// only at the pixels whose direction from the destination's centre lies between two angle limits, both included.
// Direction 0 points down and angles grow clockwise on screen (π/2 left, π up, 3π/2 right); a pixel straight below
// the centre has angle 2π, never 0, and the centre itself 3π/2. The centre is that of the destination as passed, so
// clipping never moves the sector. The cut follows the stretched blits, with correctly rounded single-precision
// quotients. A NaN limit draws nothing. [any thread; no allocation]

#include "gui/raster/MRasterBandBlit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace MRaster
{
  /// The angle of the pixel at (dx, dy) from the centre, in (0, 2π].
  inline double ArcAngle(double dx, double dy) noexcept
  {
    double const theta = std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10 ? 0.0 : std::atan2(dy, dx);
    double const phi = theta + 4.71238898038469;
    return phi > 6.283185307179586 ? theta - 1.5707963267948966 : phi;
  }

  template<class Operation>
  void StretchBltArc(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, float y0, float x1,
                     float y1, double limit1, double limit2, Operation const& op) noexcept
  {
    MColor const* src = source.GetPixels();
    int const sw = source.GetWidth(), sh = source.GetHeight();
    if (r.left > r.right || r.top > r.bottom || x0 > x1 || y0 > y1 || !src || sw < 1 || sh < 1 ||
        std::isnan(limit1) || std::isnan(limit2))
      return;
    BandDetail::Run const columns = BandDetail::Stretched(r.left, r.right, s.Clip.left, s.Clip.right, x0, x1, sw, true);
    BandDetail::Run const rows = BandDetail::Stretched(r.top, r.bottom, s.Clip.top, s.Clip.bottom, y0, y1, sh, true);
    if (columns.first > columns.last || rows.first > rows.last)
      return;
    double const cx = (double(r.left) + double(r.right)) * 0.5, cy = (double(r.top) + double(r.bottom)) * 0.5;
    double const lo = std::min(limit1, limit2), hi = std::max(limit1, limit2);
    long long const lastColumn = sw - 1, lastRow = sh - 1;
    for (long long y = rows.first; y <= rows.last; ++y)
    {
      long long const row = std::min(BandDetail::Trunc(float(y - rows.first) * rows.step + rows.start), lastRow);
      MColor const* line = src + std::ptrdiff_t(row) * sw;
      MColor* d = s.Row(int(y));
      for (long long x = columns.first; x <= columns.last; ++x)
      {
        double const phi = ArcAngle(double(x) - cx, double(y) - cy);
        if (!(phi >= lo && phi <= hi))
          continue;
        long long const column =
            std::min(BandDetail::Trunc(float(x - columns.first) * columns.step + columns.start), lastColumn);
        op.ProcessPixel(d[x], line[column]);
      }
    }
  }
} // namespace MRaster
