#pragma once

// The one-axis stretched blits. StretchBltH spreads the source columns at positions x0 … x1 across the destination's
// width and repeats a band of whole source rows down its height, the band's phase anchored at the destination's own
// top; StretchBltV is the same with the axes exchanged. Steps and positions are single precision, each position
// computed from its index (no running sum). A negative start restarts the run at position 0 in the first column
// that reaches it; a range reaching past the source ends the run at its last column; positions never pass it.
// Sampling is bilinear along the stretched axis (GetItemf) for sources of at least 2 × 2, nearest (halves to even)
// otherwise. Each sample is applied in its operation's source form. Index arithmetic is 64-bit and float-to-integer
// truncations saturate, so hostile rectangles draw a bounded, clipped result. [any thread; no allocation]

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace MRaster
{
  namespace BandDetail
  {
    /// trunc(v) toward zero, saturated to ±2⁶², NaN as 0.
    inline long long Trunc(float v) noexcept
    {
      if (!(v == v))
        return 0;
      constexpr float limit = 4.611686e18f;
      return (long long)std::clamp(v, -limit, limit);
    }

    /// The run along the stretched axis: first and last index drawn, the first one's position, the step.
    struct Run
    {
      long long first = 0, last = -1;
      float start = 0, step = 0;
    };

    /// The cut of one stretched axis: destination lo … hi, clip clo … chi, positions p0 … p1, source length n.
    /// The quotients by the step are products with 1 / step (the banded blits) or correctly rounded single-precision
    /// divisions (`divide`, the arc blit); either is 0 when the step is 0.
    inline Run Stretched(int lo, int hi, int clo, int chi, float p0, float p1, int n, bool divide = false) noexcept
    {
      Run run;
      long long const span = (long long)hi - lo;
      run.step = span == 0 ? 0.0f : (p1 - p0) / float(span);
      float const inv = run.step == 0.0f ? 0.0f : 1.0f / run.step;
      auto per = [&](float v) { return run.step == 0.0f ? 0.0f : divide ? v / run.step : v * inv; };
      long long const s = std::max(lo, clo);
      run.start = clo > lo ? p0 + float((long long)clo - lo) * run.step : p0;
      run.first = s;
      if (run.start < 0)
      {
        run.first = s + Trunc(per(-run.start));
        run.start = 0;
      }
      long long const e = std::min(hi, chi);
      float const far = hi > chi ? p1 - float((long long)hi - chi) * run.step : p1;
      run.last = far >= float(n) ? std::min(run.first + Trunc(per(float(n) - 1.0f - run.start)), e) : e;
      return run;
    }

    /// The inclusive band lo … hi cut to 0 … n − 1: its first index and length (< 1: nothing).
    inline void Band(int lo, int hi, int n, long long& first, long long& count) noexcept
    {
      first = std::max(lo, 0);
      count = (long long)std::min(hi, n - 1) - first + 1;
    }
  } // namespace BandDetail

  template<class Operation>
  void StretchBltH(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, int y0, float x1, int y1,
                   Operation const& op) noexcept
  {
    MColor const* src = source.GetPixels();
    int const sw = source.GetWidth(), sh = source.GetHeight();
    if (r.right < r.left || r.bottom < r.top || x0 > x1 || y0 > y1 || !src || sw < 1 || sh < 1)
      return;
    BandDetail::Run const run = BandDetail::Stretched(r.left, r.right, s.Clip.left, s.Clip.right, x0, x1, sw);
    int const ys = std::max(r.top, s.Clip.top), ye = std::min(r.bottom, s.Clip.bottom);
    long long b0, n;
    BandDetail::Band(y0, y1, sh, b0, n);
    if (run.last < run.first || ye < ys || n < 1)
      return;
    bool const bilinear = sw >= 2 && sh >= 2;
    float const lastColumn = float(sw - 1);
    for (int y = ys; y <= ye; ++y)
    {
      long long const row = b0 + ((long long)y - r.top) % n;
      MColor* d = s.Row(y);
      MColor const* line = src + std::ptrdiff_t(row) * sw;
      for (long long x = run.first; x <= run.last; ++x)
      {
        float const fx = std::min(float(x - run.first) * run.step + run.start, lastColumn);
        op.ProcessPixel(d[x], bilinear ? source.GetItemf(fx, float(row)) : line[(long long)std::nearbyint(fx)]);
      }
    }
  }

  template<class Operation>
  void StretchBltV(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, int x0, float y0, int x1, float y1,
                   Operation const& op) noexcept
  {
    MColor const* src = source.GetPixels();
    int const sw = source.GetWidth(), sh = source.GetHeight();
    if (r.right < r.left || r.bottom < r.top || x0 > x1 || y0 > y1 || !src || sw < 1 || sh < 1)
      return;
    BandDetail::Run const run = BandDetail::Stretched(r.top, r.bottom, s.Clip.top, s.Clip.bottom, y0, y1, sh);
    int const xs = std::max(r.left, s.Clip.left), xe = std::min(r.right, s.Clip.right);
    long long b0, n;
    BandDetail::Band(x0, x1, sw, b0, n);
    if (run.last < run.first || xe < xs || n < 1)
      return;
    bool const bilinear = sw >= 2 && sh >= 2;
    float const lastRow = float(sh - 1);
    for (long long y = run.first; y <= run.last; ++y)
    {
      float const fy = std::min(float(y - run.first) * run.step + run.start, lastRow);
      MColor const* line = src + std::ptrdiff_t(std::nearbyint(fy)) * sw;
      MColor* d = s.Row(int(y));
      for (int x = xs; x <= xe; ++x)
      {
        long long const column = b0 + ((long long)x - r.left) % n;
        op.ProcessPixel(d[x], bilinear ? source.GetItemf(float(column), fy) : line[column]);
      }
    }
  }
} // namespace MRaster
