#pragma once

// The filled rounded rectangle of every colour operation. Four bands at coverage 255 (above and below between the
// corner centres, the full-width middle), then the corner rows: per row a half-width h(d) from the distance d to
// the corner centre's row, one antialiased edge pixel at each end and runs of 255 between; the first and last rows
// give each of their corner pixels its own coverage. Every pixel of the shape is handed to the operation exactly
// once (Add, Invert, Average and any partial strength act once), edge pixels of coverage 0 included.
//
// Geometry is in 64 bits and the work is bounded by the clip: only corner rows inside it are walked and runs are cut
// to it first, so a huge shape scrolled mostly out of view costs what is visible. The square roots and the coverage
// are single precision, rounded half to even. The full-coverage runs of the colour operations go through their run
// loops (MColorOpSpan: the same pixels as the rule, four at a time where it can).

#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSurface.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

namespace MRaster
{
  namespace RoundFillDetail
  {
    using Wide = long long;

    /// Half-width of a corner row at vertical offset `d` from the corner centre's row: trunc(sqrtf(g² − (|d| −
    /// 0.5)²) + 0.99), kept within 1 … g (it always is below g = 46340; the limit keeps huge radii defined).
    inline Wide HalfWidth(Wide g, Wide d) noexcept
    {
      float const e = std::fabs(float(d)) - 0.5f;
      float const q = std::max(float(g * g) - e * e, 0.0f);
      Wide const h = Wide(std::sqrt(q) + 0.99f);
      return std::clamp<Wide>(h, 1, g);
    }

    /// Coverage of the pixel (dx, d) from its corner centre: (g − distance + 1) within 0 … 1, × 255, halves to even.
    inline unsigned char Coverage(Wide g, Wide dx, Wide d) noexcept
    {
      float const c = std::clamp(float(g) - std::sqrt(float(dx * dx + d * d)) + 1.0f, 0.0f, 1.0f);
      return static_cast<unsigned char>(std::nearbyint(c * 255.0f));
    }

    /// The columns x0 … x1 of row y at one coverage, cut to the clip.
    template<class Operation>
    void Run(MRasterSurface const& s, Wide y, Wide x0, Wide x1, unsigned char coverage, Operation const& op) noexcept
    {
      if (y < s.Clip.top || y > s.Clip.bottom)
        return;
      x0 = std::max<Wide>(x0, s.Clip.left);
      x1 = std::min<Wide>(x1, s.Clip.right);
      if (x0 > x1)
        return;
      MColor* row = s.Row(int(y));
      if constexpr (requires {
                      Operation::Value;
                      op.Color;
                    })
      {
        if constexpr (Operation::Value != MColorOp::None) // the colour operations: their run loops
        {
          MColorOpSpan::Shape(op, row + x0, int(x1 - x0 + 1), coverage);
          return;
        }
      }
      for (int x = int(x0); x <= int(x1); ++x)
        op.ProcessShapePixel(row[x], coverage);
    }

    /// Rows y0 … y1 by columns x0 … x1 at coverage 255, cut to the clip.
    template<class Operation>
    void Band(MRasterSurface const& s, Wide y0, Wide y1, Wide x0, Wide x1, Operation const& op) noexcept
    {
      y0 = std::max<Wide>(y0, s.Clip.top);
      y1 = std::min<Wide>(y1, s.Clip.bottom);
      if (x0 > x1)
        return;
      if constexpr (requires {
                      Operation::Value;
                      op.Color;
                    })
      {
        if constexpr (Operation::Value == MColorOp::Copy) // at coverage 255 Copy writes the colour as it is
        {
          x0 = std::max<Wide>(x0, s.Clip.left);
          x1 = std::min<Wide>(x1, s.Clip.right);
          if (x0 <= x1 && y0 <= y1)
          {
            unsigned char const value[4] = {op.Color.R, op.Color.G, op.Color.B, op.Color.A};
            MPerformancePrimitives::SetImage4(value, s.Row(int(y0)) + x0, Wide(s.Stride) * 4, int(x1 - x0 + 1),
                                              int(y1 - y0 + 1));
          }
          return;
        }
      }
      for (Wide y = y0; y <= y1; ++y)
        Run(s, y, x0, x1, 255, op);
    }

    template<class Operation>
    void Pixel(MRasterSurface const& s, Wide x, Wide y, unsigned char coverage, Operation const& op) noexcept
    {
      if (x >= s.Clip.left && x <= s.Clip.right && y >= s.Clip.top && y <= s.Clip.bottom)
        op.ProcessShapePixel(s.Row(int(y))[x], coverage);
    }

    /// The first or last row y: the corner pixels l + g − h0 … l + g − 1 and r − g … r − g + h0, each with its own
    /// coverage; only the columns inside the clip are visited.
    template<class Operation>
    void EndRow(MRasterSurface const& s, Wide y, Wide l, Wide r, Wide g, Operation const& op) noexcept
    {
      if (y < s.Clip.top || y > s.Clip.bottom)
        return;
      Wide const h0 = HalfWidth(g, g);
      MColor* row = s.Row(int(y));
      auto corner = [&](Wide centre, Wide from, Wide to)
      {
        Wide const x0 = std::max<Wide>(centre + from, s.Clip.left), x1 = std::min<Wide>(centre + to, s.Clip.right);
        for (Wide x = x0; x <= x1; ++x)
          op.ProcessShapePixel(row[x], Coverage(g, x - centre, g));
      };
      corner(l + g, -h0, -1);
      corner(r - g, 0, h0);
    }

    /// A corner row y at offset d: edge pixel, inner runs, edge pixel.
    template<class Operation>
    void CornerRow(MRasterSurface const& s, Wide y, Wide d, Wide l, Wide r, Wide g, Operation const& op) noexcept
    {
      Wide const h = HalfWidth(g, d);
      unsigned char const e = Coverage(g, h, d);
      Pixel(s, l + g - h, y, e, op);
      Run(s, y, l + g - h + 1, l + g - 1, 255, op);
      Run(s, y, r - g, r - g + h - 1, 255, op);
      Pixel(s, r - g + h, y, e, op);
    }
  } // namespace RoundFillDetail

  /// Fills the normalised rectangle `rect` (left ≤ right, top ≤ bottom) with its corners rounded to `radius`, limited
  /// to half the shorter side; a negative radius is 0 (the plain rectangle). Nothing on a surface without pixels.
  /// [any thread; no allocation]
  template<class Operation>
  void FillRoundRectangle(MRasterSurface const& s, MRectT<int> rect, int radius, Operation const& op) noexcept
  {
    using namespace RoundFillDetail;
    if (!s.Pixels)
      return;
    Wide const l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    Wide const g = std::max<Wide>(std::min({(r - l) / 2, (b - t) / 2, Wide(radius)}), 0);

    Band(s, t, t + g - 1, l + g, r - g - 1, op);
    Band(s, b - g, b, l + g, r - g - 1, op);
    Band(s, t + g, b - g - 1, l, r, op);
    if (g == 0)
    {
      Pixel(s, r, b, 255, op);
      return;
    }
    EndRow(s, t, l, r, g, op);
    for (Wide y = std::max<Wide>(t + 1, s.Clip.top), last = std::min<Wide>(t + g - 1, s.Clip.bottom); y <= last; ++y)
      CornerRow(s, y, y - (t + g), l, r, g, op);
    for (Wide y = std::max<Wide>(b - g, s.Clip.top), last = std::min<Wide>(b - 1, s.Clip.bottom); y <= last; ++y)
      CornerRow(s, y, y - (b - g), l, r, g, op);
    EndRow(s, b, l, r, g, op);
  }
} // namespace MRaster
