#pragma once

// The antialiased one-pixel circle outline of every colour operation. The four axis pixels get coverage 255; one
// eighth of the circle is traced column by column from the vertical axis to the diagonal, one single-precision
// square root per step, and reflected into all eight octants: the pixel outside the ideal circle gets the fraction
// by which the circle reaches past its inner neighbour, the neighbour the rest (the two add up to 255). For radii 1
// to 24764 every pixel is processed once; radius 0 processes the centre four times (once as each axis pixel).
//
// Geometry is in 64 bits, so every centre and radius is defined; a negative radius draws nothing. Only the steps of
// which some pixel can lie in the clip are visited, the last step found by bisection, so a huge radius costs what
// the clip shows. Pixels and their order are those of the plain walk. [any thread; no allocation]

#include "gui/MVector2D.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace MRaster
{
  namespace CircleDetail
  {
    using Wide = long long;

    /// One step at column offset j: the outer row offset k and the outer coverage c (the inner one is 255 − c).
    struct Step
    {
      Wide k;
      unsigned c;
    };

    inline Step At(Wide r, Wide j) noexcept
    {
      float const u = std::sqrt(float(r * r - j * j));
      Wide const k = Wide(u + 1.0f);
      float const f = std::fabs(float(k) - u);
      return Step{k, unsigned(int(255.0f - f * 255.0f)) & 255u};
    }
  } // namespace CircleDetail

  /// The outline of the circle of `radius` around `centre`.
  template<class Operation>
  void Circle(MRasterSurface const& surface, MVector2DT<int> const& centre, int radius, Operation const& op) noexcept
  {
    using namespace CircleDetail;
    if (radius < 0)
      return;
    MRectT<int> const& clip = surface.Clip;
    Wide const cx = centre.x, cy = centre.y, r = radius;
    if (cx - r > clip.right || cx + r < clip.left || cy - r > clip.bottom || cy + r < clip.top)
      return;

    // Up to radius 46340 every pixel lies within r + 1 of the centre on both axes (u ≤ r in float): with that square
    // inside the clip no pixel needs a test. Above it float rounding may reach farther, so every pixel is tested.
    bool const inside = r <= 46340 && cx - r - 1 >= clip.left && cx + r + 1 <= clip.right && cy - r - 1 >= clip.top &&
                        cy + r + 1 <= clip.bottom;
    auto pixel = [&](Wide p, Wide q, unsigned coverage)
    {
      Wide const x = cx + p, y = cy + q;
      if (inside || (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom))
        op.ProcessShapePixel(surface.Row(int(y))[x], static_cast<unsigned char>(coverage));
    };
    pixel(0, r, 255);
    pixel(0, -r, 255);
    pixel(r, 0, 255);
    pixel(-r, 0, 255);
    if (r == 0)
      return;

    // The last step w is the first j with k ≤ j + 1; k never grows with j, so bisection finds it.
    Wide low = 1, high = r;
    while (low < high)
    {
      Wide const mid = low + (high - low) / 2;
      if (At(r, mid).k <= mid + 1)
        high = mid;
      else
        low = mid + 1;
    }
    Wide const w = low;

    auto outer = [&](Wide j, Wide k, unsigned c, int count)
    {
      Wide const p[8][2] = {{j, k}, {j, -k}, {-j, k}, {-j, -k}, {k, j}, {k, -j}, {-k, j}, {-k, -j}};
      for (int i = 0; i < count; ++i)
        pixel(p[i][0], p[i][1], c);
    };
    auto inner = [&](Wide j, Wide k, unsigned c, int count)
    {
      Wide const m = k - 1;
      Wide const p[8][2] = {{j, m}, {j, -m}, {-j, m}, {-j, -m}, {m, j}, {m, -j}, {-m, j}, {-m, -j}};
      for (int i = 0; i < count; ++i)
        pixel(p[i][0], p[i][1], c);
    };

    // A step's pixels lie in the columns cx ± j or the rows cy ± j: only the steps whose j puts one of these lines
    // in the clip can draw. Their ranges, in increasing order, walked once each.
    struct Range
    {
      Wide from, to;
    };
    Range ranges[4] = {{clip.left - cx, clip.right - cx},
                       {cx - clip.right, cx - clip.left},
                       {clip.top - cy, clip.bottom - cy},
                       {cy - clip.bottom, cy - clip.top}};
    std::sort(std::begin(ranges), std::end(ranges), [](Range const& a, Range const& b) { return a.from < b.from; });
    Wide next = 1; // the first step not yet visited
    for (Range const& range : ranges)
    {
      for (Wide j = std::max(range.from, next), end = std::min(range.to, w - 1); j <= end; ++j)
      {
        Step const s = At(r, j);
        outer(j, s.k, s.c, 8);
        if (s.c != 255)
          inner(j, s.k, 255 - s.c, 8);
      }
      next = std::max(next, range.to + 1);
    }
    Step const s = At(r, w);
    if (w < s.k)
    {
      outer(w, s.k, s.c, 8);
      if (s.c != 255)
        inner(w, s.k, 255 - s.c, 4);
    }
    else
      outer(w, s.k, s.c, 4);
  }
} // namespace MRaster
