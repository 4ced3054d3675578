#pragma once

// The rounded-rectangle outline of every colour operation. The straight sides are one pixel wide at coverage 255
// and end where the corner arcs begin; each arc is traced with its three siblings by the circle's eight-way
// symmetry, one single-precision square root per step, the coverage of each arc pixel shared between the pixel
// outside the ideal circle and the one inside it (the two add up to 255). With an effective radius of 1 or more
// every pixel is processed once; with 0 the corners are processed twice.
//
// The effective radius is the radius cut to half the rectangle's smaller side (a negative radius counts as 0), in
// 64 bits, so any rectangle and radius are defined. Only the arc steps that can reach the clip are visited, the
// last step found by bisection, so a huge radius costs no more than the clip's size. [any thread; no allocation]

#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>

namespace MRaster
{
  namespace Detail
  {
    /// One arc step at offset u: the outer pixels' distance t and the outer coverage c (the inner one is 255 − c).
    struct ArcStep
    {
      long long t;
      unsigned c;
    };

    inline ArcStep Arc(long long r, long long u) noexcept
    {
      float const s = std::sqrt(float(r * r - u * u));
      long long const t = (long long)(s + 1.0f);
      float const v = std::fabs(float(t) - s);
      return ArcStep{t, unsigned(int(255.0f - v * 255.0f)) & 255u};
    }
  } // namespace Detail

  /// The outline of the normalised rectangle `r` with corner radius `radius`.
  template<class Operation>
  void RoundRectangle(MRasterSurface const& surface, MRectT<int> const& rect, int radius, Operation const& op)
  {
    using W = long long;
    MRectT<int> const& clip = surface.Clip;
    W const x1 = rect.left, y1 = rect.top, x2 = rect.right, y2 = rect.bottom;
    W const r = std::min({(x2 - x1) / 2, (y2 - y1) / 2, W(std::max(radius, 0))});
    W const xL = x1 + r, xR = x2 - r, yT = y1 + r, yB = y2 - r;

    auto row = [&](W y, W from, W to)
    {
      if (y < clip.top || y > clip.bottom)
        return;
      MColor* p = surface.Row(int(y));
      for (W x = std::max<W>(from, clip.left), last = std::min<W>(to, clip.right); x <= last; ++x)
        op.ProcessShapePixel(p[x], 255);
    };
    auto column = [&](W x, W from, W to)
    {
      if (x < clip.left || x > clip.right)
        return;
      for (W y = std::max<W>(from, clip.top), last = std::min<W>(to, clip.bottom); y <= last; ++y)
        op.ProcessShapePixel(surface.Row(int(y))[x], 255);
    };
    auto pixel = [&](W x, W y, unsigned coverage)
    {
      if (x >= clip.left && x <= clip.right && y >= clip.top && y <= clip.bottom)
        op.ProcessShapePixel(surface.Row(int(y))[x], static_cast<unsigned char>(coverage));
    };

    row(y1, xL, xR - 1);
    row(y2, xL, xR - 1);
    column(x1, yT, yB - 1);
    column(x2, yT, yB - 1);
    pixel(xR, y2, 255);
    pixel(xR, y1, 255);
    pixel(x2, yB, 255);
    pixel(x1, yB, 255);
    if (r < 1)
      return;

    // The last step is the first u with u + 1 ≥ t; t falls as u grows, so bisection finds it.
    W low = 1, high = r;
    while (low < high)
    {
      W const mid = low + (high - low) / 2;
      if (mid + 1 >= Detail::Arc(r, mid).t)
        high = mid;
      else
        low = mid + 1;
    }
    W const last = low;

    auto outer = [&](W u, W t, unsigned c, int count)
    {
      W const p[8][2] = {{xR + u, yB + t}, {xR + u, yT - t}, {xL - u, yB + t}, {xL - u, yT - t},
                         {xR + t, yB + u}, {xR + t, yT - u}, {xL - t, yB + u}, {xL - t, yT - u}};
      for (int i = 0; i < count; ++i)
        pixel(p[i][0], p[i][1], c);
    };
    auto inner = [&](W u, W t, unsigned c, int count)
    {
      W const p[8][2] = {{xR + u, yB + t - 1}, {xR + u, yT - t + 1}, {xL - u, yB + t - 1}, {xL - u, yT - t + 1},
                         {xR + t - 1, yB + u}, {xR + t - 1, yT - u}, {xL - t + 1, yB + u}, {xL - t + 1, yT - u}};
      for (int i = 0; i < count; ++i)
        pixel(p[i][0], p[i][1], c);
    };

    // A step's pixels lie in the columns xR + u, xL − u (pixels 1 to 4) or the rows yB + u, yT − u (5 to 8): only
    // the steps whose u puts one of these lines in the clip can draw. Their ranges, in increasing order, merged.
    struct Range
    {
      W from, to;
    };
    Range ranges[4] = {{clip.left - xR, clip.right - xR},
                       {xL - clip.right, xL - clip.left},
                       {clip.top - yB, clip.bottom - yB},
                       {yT - clip.bottom, yT - clip.top}};
    std::sort(std::begin(ranges), std::end(ranges), [](Range const& a, Range const& b) { return a.from < b.from; });
    W next = 1; // the first step not yet visited
    for (Range const& range : ranges)
    {
      for (W u = std::max(range.from, next), end = std::min(range.to, last - 1); u <= end; ++u)
      {
        Detail::ArcStep const a = Detail::Arc(r, u);
        outer(u, a.t, a.c, 8);
        if (a.c != 255)
          inner(u, a.t, 255 - a.c, 8);
      }
      next = std::max(next, range.to + 1);
    }
    Detail::ArcStep const a = Detail::Arc(r, last);
    if (last < a.t)
    {
      outer(last, a.t, a.c, 8);
      if (a.c != 255)
        inner(last, a.t, 255 - a.c, 4);
    }
    else
      outer(last, a.t, a.c, 4);
  }
} // namespace MRaster
