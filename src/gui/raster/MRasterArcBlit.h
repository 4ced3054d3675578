#pragma once

// The arc blit: the source rectangle scaled onto the destination with nearest sampling (positions truncated), drawn
// only at the pixels whose direction from the destination's centre lies between two angle limits, both included.
// Direction 0 points down and angles grow clockwise on screen (π/2 left, π up, 3π/2 right); a pixel straight below
// the centre has angle 2π, never 0, and the centre itself 3π/2. The centre is that of the destination as passed, so
// clipping never moves the sector. The cut follows the stretched blits, with correctly rounded single-precision
// quotients. A NaN limit draws nothing. Per row only the ends of the drawn runs are searched for with the angle
// test, not every pixel. [any thread; no allocation]

#include "gui/raster/MRasterBandBlit.h"
#include "gui/raster/MRasterSourceSpan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace MRaster
{
  namespace ArcDetail
  {
    /// The smallest x in a … b with pred(x) (b + 1 when there is none), pred being false up to some point and true
    /// from there on; the search gallops out from `hint` and then bisects.
    template<class Pred>
    long long FirstTrue(long long a, long long b, long long hint, Pred const& pred) noexcept
    {
      if (a > b)
        return b + 1;
      hint = std::clamp(hint, a, b);
      long long low, high; // the answer lies in low … high (high = b + 1: none)
      if (pred(hint))
      {
        long long step = 1, known = hint; // pred(known) holds
        for (;;)
        {
          long long const probe = known - step;
          if (probe < a)
          {
            low = a;
            break;
          }
          if (!pred(probe))
          {
            low = probe + 1;
            break;
          }
          known = probe;
          step *= 2;
        }
        high = known;
      }
      else
      {
        long long step = 1, known = hint; // pred(known) fails
        for (;;)
        {
          long long const probe = known + step;
          if (probe > b)
          {
            high = b + 1;
            break;
          }
          if (pred(probe))
          {
            high = probe;
            break;
          }
          known = probe;
          step *= 2;
        }
        low = known + 1;
      }
      while (low < high)
      {
        long long const mid = low + (high - low) / 2;
        if (pred(mid))
          high = mid;
        else
          low = mid + 1;
      }
      return low;
    }
  } // namespace ArcDetail

  /// The angle of the pixel at (dx, dy) from the centre, in (0, 2π].
  inline double ArcAngle(double dx, double dy) noexcept
  {
    double const theta = std::fabs(dx) < 1e-10 && std::fabs(dy) < 1e-10 ? 0.0 : std::atan2(dy, dx);
    double const phi = theta + 4.71238898038469;
    return phi > 6.283185307179586 ? theta - 1.5707963267948966 : phi;
  }

  template<class Operation>
  [[gnu::flatten]] void StretchBltArc(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, float y0, float x1,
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
    bool const lowMet = lo <= 0.0, highMet = hi >= 6.283185307179586;
    long long const lastColumn = sw - 1, lastRow = sh - 1;
    // Columns left of the centre, on it (when L + R is even) and right of it. Within each part of a row the angle is
    // monotone in x (rising above the centre, falling below it, constant on its row; adjacent pixels differ by far
    // more than atan2's rounding), so the drawn pixels of a part are one run, found by searching for its ends with
    // the same angle test, from the ends found on the row before. The pixels drawn and their order are those of
    // testing every pixel.
    long long const sum = (long long)r.left + r.right, middle = sum >> 1; // floor((L + R) / 2)
    bool const onCentre = (sum & 1) == 0;
    long long const leftEnd = std::min(columns.last, onCentre ? middle - 1 : middle);
    long long const rightStart = std::max(columns.first, middle + 1);
    long long hints[2][2] = {{columns.first, columns.first}, {rightStart, rightStart}};
    // Whether the source shares no memory with the pixels drawn (else the rule's pixel order is kept).
    MColor* const firstPixel = s.Row(int(rows.first)) + columns.first;
    [[maybe_unused]] bool const separate =
      !Overlap(src, std::size_t(sw) * std::size_t(sh) * sizeof(MColor), firstPixel,
               std::size_t(s.Row(int(rows.last)) + columns.last + 1 - firstPixel) * sizeof(MColor));
    // The source column of each destination column, worked out once per call when the run is not wide (knobs): the
    // same expression as per pixel, so the same columns.
    constexpr long long TableSize = 1024;
    long long const count = columns.last - columns.first + 1;
    bool const tabled = count <= TableSize;
    long long columnTable[TableSize]; // written before read, never cleared
    // Whether the table is one unbroken run of source columns (an unscaled arc, as knobs' rings are): then the
    // samples of a run are the source row's pixels as they lie, handed over without copying.
    bool contiguous = tabled;
    if (tabled)
      for (long long k = 0; k < count; ++k)
      {
        columnTable[k] = std::min(BandDetail::Trunc(float(k) * columns.step + columns.start), lastColumn);
        contiguous = contiguous && columnTable[k] == columnTable[0] + k;
      }
    auto const column = [&](long long x)
    {
      return tabled ? columnTable[x - columns.first]
                    : std::min(BandDetail::Trunc(float(x - columns.first) * columns.step + columns.start), lastColumn);
    };
    for (long long y = rows.first; y <= rows.last; ++y)
    {
      long long const row = std::min(BandDetail::Trunc(float(y - rows.first) * rows.step + rows.start), lastRow);
      MColor const* line = src + std::ptrdiff_t(row) * sw;
      MColor* d = s.Row(int(y));
      double const dy = double(y) - cy;
      auto inside = [&](long long x)
      {
        double const phi = ArcAngle(double(x) - cx, dy);
        return phi >= lo && phi <= hi;
      };
      auto draw = [&](long long from, long long to)
      {
        if constexpr (FastSourceSpan<Operation>)
          if (separate)
          {
            if (contiguous)
            {
              SourceSpan(d + from, line + column(from), std::ptrdiff_t(to - from + 1), op);
              return;
            }
            // AlphaBlend and Copy: the run's samples in stretches of Chunk, each combined four at a time.
            constexpr long long Chunk = 256;
            alignas(16) unsigned char storage[Chunk * sizeof(MColor)]; // written before read, never cleared
            MColor* const samples = reinterpret_cast<MColor*>(storage);
            for (long long x = from; x <= to;)
            {
              long long const m = std::min(Chunk, to - x + 1);
              for (long long i = 0; i < m; ++i)
                samples[i] = line[column(x + i)];
              SourceSpan(d + x, samples, std::ptrdiff_t(m), op);
              x += m;
            }
            return;
          }
        for (long long x = from; x <= to; ++x)
          op.ProcessPixel(d[x], line[column(x)]);
      };
      auto part = [&](long long a, long long b, long long (&hint)[2])
      {
        if (a > b)
          return;
        if (dy == 0)
        {
          if (inside(a))
            draw(a, b);
          return;
        }
        // Rising (dy < 0): from the first pixel at or above lo to the last at or below hi; falling: mirrored.
        double const l = lo, h = hi;
        auto atOrAboveLow = [&](long long x) { return ArcAngle(double(x) - cx, dy) >= l; };
        auto atOrBelowHigh = [&](long long x) { return ArcAngle(double(x) - cx, dy) <= h; };
        long long first, end;
        // A limit every angle meets (lo ≤ 0 or hi ≥ 2π: ArcAngle lies in 0 … 2π) needs no search: the search would
        // find the part's end, at the cost of an arc tangent per probe.
        if (dy < 0)
        {
          first = lowMet ? a : ArcDetail::FirstTrue(a, b, hint[0], atOrAboveLow);
          end = highMet ? b : ArcDetail::FirstTrue(a, b, hint[1], [&](long long x) { return !atOrBelowHigh(x); }) - 1;
        }
        else
        {
          first = highMet ? a : ArcDetail::FirstTrue(a, b, hint[0], atOrBelowHigh);
          end = lowMet ? b : ArcDetail::FirstTrue(a, b, hint[1], [&](long long x) { return !atOrAboveLow(x); }) - 1;
        }
        hint[0] = first;
        hint[1] = end + 1;
        if (first <= end)
          draw(first, end);
      };
      part(columns.first, leftEnd, hints[0]);
      if (onCentre && middle >= columns.first && middle <= columns.last && inside(middle))
        draw(middle, middle);
      part(rightStart, columns.last, hints[1]);
    }
  }
} // namespace MRaster
