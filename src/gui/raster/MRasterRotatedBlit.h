#pragma once

// The rotated blit: the source rectangle (l, t)-(r, b), stretched to span the destination and turned by `angle`
// radians about its centre (positive turns counter-clockwise on screen), sampled bilinearly (GetItemf) at every
// destination pixel whose source position falls inside it, and applied in the operation's source form. Offsets are
// measured from the destination's corner as passed, so clipping never moves the picture. Positions up to 1/1024 px
// outside the source rectangle are clamped onto its edge, so that angle 0 copies exactly although single-precision
// steps can land a hair past the last column or row. A destination one pixel wide (high) samples the source's centre
// line along that axis; a non-finite angle draws nothing. [any thread; no allocation]

#include "gui/bitmaps/MBilinearSampler.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>

namespace MRaster
{
  // Flattened: the sampler and the operation's rule are inlined into the pixel loops.
  template<class Operation>
  [[gnu::flatten]] void RotatedBlt(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float l, float t, float rr, float b,
                  float angle, Operation const& op) noexcept
  {
    if (!source.GetPixels() || source.GetWidth() < 1 || source.GetHeight() < 1 || !(l <= rr) || !(t <= b))
      return;
    MRectT<int> area = r;
    if (!s.Cut(area))
      return;
    float const sn = std::sin(angle), cs = std::cos(angle);
    if (!std::isfinite(sn) || !std::isfinite(cs))
      return;
    float const cx = (l + rr) * 0.5f, cy = (t + b) * 0.5f;
    long long const spanX = (long long)r.right - r.left, spanY = (long long)r.bottom - r.top;
    // One column (row): every pixel on the centre line of that axis.
    float const sw = spanX == 0 ? 0.0f : rr - l, sh = spanY == 0 ? 0.0f : b - t;
    float const ox = spanX == 0 ? 0.0f : l - cx, oy = spanY == 0 ? 0.0f : t - cy;
    float const kx = spanX == 0 ? 0.0f : 1.0f / float(spanX), ky = spanY == 0 ? 0.0f : 1.0f / float(spanY);
    constexpr float slack = 1.0f / 1024.0f;
    MBilinearSampler sampler(source.GetPixels(), source.GetWidth(), source.GetHeight());
    if constexpr (FastSourceSpan<Operation>)
    {
      // AlphaBlend and Copy: the samples of each stretch of consecutive drawn pixels taken first (the same
      // positions and test), then combined four or eight at a time; not when the source shares memory with the
      // drawn pixels.
      MColor* const firstPixel = s.Row(area.top) + area.left;
      if (!Overlap(source.GetPixels(),
                   std::size_t(source.GetWidth()) * std::size_t(source.GetHeight()) * sizeof(MColor), firstPixel,
                   std::size_t(s.Row(area.bottom) + area.right + 1 - firstPixel) * sizeof(MColor)))
      {
        int const width = source.GetWidth(), height = source.GetHeight();
        // Edges this far inside the float range keep every position finite. Each coordinate is then monotonic along
        // a row (every step rounds monotonically), so the pixels that pass the test are one run per row, whose ends
        // are found by the test itself near a linear guess, and nothing between them is tested.
        constexpr float bound = 1e15f;
        bool const bounded = std::fabs(l) <= bound && std::fabs(rr) <= bound && std::fabs(t) <= bound &&
                             std::fabs(b) <= bound;
        if (width >= 2 && height >= 2 && width < (1 << 24) && height < (1 << 24) && bounded)
        {
          // The samples of each row's run found four at a time in single-precision lanes (the same operations in
          // the same order as the pixel loop below, no contraction; cells found in floats, which hold them exactly
          // below 2^24, weights rounded by the same conversion), mixed by the pixel kernel, then combined.
          constexpr int Chunk = 256;
          alignas(32) int cellX[Chunk], cellY[Chunk], weightX[Chunk], weightY[Chunk];
          alignas(32) unsigned char storage[Chunk * sizeof(MColor)]; // written before read, never cleared
          MColor* const samples = reinterpret_cast<MColor*>(storage);
          float const lowX = l - slack, highX = rr + slack, lowY = t - slack, highY = b + slack;
          __m128 const left = _mm_set1_ps(l), right = _mm_set1_ps(rr), top = _mm_set1_ps(t), bottom = _mm_set1_ps(b);
          __m128 const lastX = _mm_set1_ps(float(width - 1)), lastY = _mm_set1_ps(float(height - 1));
          __m128 const cellMaxX = _mm_set1_ps(float(width - 2)), cellMaxY = _mm_set1_ps(float(height - 2));
          __m128 const full = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
          __m128 const steps = _mm_set1_ps(sw), scale = _mm_set1_ps(kx), origin = _mm_set1_ps(ox);
          __m128 const centreX = _mm_set1_ps(cx), centreY = _mm_set1_ps(cy), cosine = _mm_set1_ps(cs),
                       sine = _mm_set1_ps(sn);
          long long const firstDx = (long long)area.left - r.left, lastDx = (long long)area.right - r.left;
          // The per-pixel slopes of both coordinates, for the first guess at a run's ends.
          double const slopeX = double(sw) * double(kx) * double(cs), slopeY = double(sw) * double(kx) * double(sn);
          for (int y = area.top; y <= area.bottom; ++y)
          {
            float const v = float((long long)y - r.top) * sh * ky + oy;
            float const vsn = v * sn, vcs = v * cs;
            auto const sourceX = [&](long long dx) { return cx + (float(dx) * sw * kx + ox) * cs - vsn; };
            auto const sourceY = [&](long long dx) { return cy + (float(dx) * sw * kx + ox) * sn + vcs; };
            // The first offset in firstDx … lastDx where `holds` (false, then true along the row) is true, else
            // lastDx + 1: galloping from the guess, then halving.
            auto const firstWhere = [&](auto holds, double guess)
            {
              long long g = guess > double(lastDx) ? lastDx + 1
                            : guess >= double(firstDx) ? (long long)guess
                                                       : firstDx; // NaN too
              long long below, above; // holds(below) is false (or below < firstDx), holds(above) true
              if (g > lastDx || holds(g))
              {
                above = g;
                for (long long step = 1;; step *= 2)
                {
                  long long const c = above - step;
                  if (c < firstDx)
                  {
                    below = firstDx - 1;
                    break;
                  }
                  if (!holds(c))
                  {
                    below = c;
                    break;
                  }
                  above = c;
                }
              }
              else
              {
                below = g;
                for (long long step = 1;; step *= 2)
                {
                  long long const c = below + step;
                  if (c > lastDx)
                  {
                    above = lastDx + 1;
                    break;
                  }
                  if (holds(c))
                  {
                    above = c;
                    break;
                  }
                  below = c;
                }
              }
              while (above - below > 1)
              {
                long long const middle = below + (above - below) / 2;
                (holds(middle) ? above : below) = middle;
              }
              return above;
            };
            // Where a coordinate p(dx) = p0 + slope × dx reaches `level`.
            auto const reach = [](float level, float p0, double slope)
            { return slope == 0.0 ? 0.0 : std::ceil((double(level) - double(p0)) / slope); };
            long long from = firstDx, to = lastDx;
            float const x0 = sourceX(0), y0 = sourceY(0);
            if (cs >= 0.0f)
            {
              from = std::max(from, firstWhere([&](long long dx) { return sourceX(dx) >= lowX; },
                                               reach(lowX, x0, slopeX)));
              to = std::min(to, firstWhere([&](long long dx) { return sourceX(dx) > highX; },
                                           reach(highX, x0, slopeX)) - 1);
            }
            else
            {
              from = std::max(from, firstWhere([&](long long dx) { return sourceX(dx) <= highX; },
                                               reach(highX, x0, slopeX)));
              to = std::min(to, firstWhere([&](long long dx) { return sourceX(dx) < lowX; },
                                           reach(lowX, x0, slopeX)) - 1);
            }
            if (sn >= 0.0f)
            {
              from = std::max(from, firstWhere([&](long long dx) { return sourceY(dx) >= lowY; },
                                               reach(lowY, y0, slopeY)));
              to = std::min(to, firstWhere([&](long long dx) { return sourceY(dx) > highY; },
                                           reach(highY, y0, slopeY)) - 1);
            }
            else
            {
              from = std::max(from, firstWhere([&](long long dx) { return sourceY(dx) <= highY; },
                                               reach(highY, y0, slopeY)));
              to = std::min(to, firstWhere([&](long long dx) { return sourceY(dx) < lowY; },
                                           reach(lowY, y0, slopeY)) - 1);
            }
            __m128 const vSine = _mm_set1_ps(vsn), vCosine = _mm_set1_ps(vcs);
            MColor* const d = s.Row(y);
            for (long long at = from; at <= to; at += Chunk)
            {
              int const n = int(std::min<long long>(Chunk, to - at + 1));
              for (int k = 0; k < n; k += 4)
              {
                long long const dx = at + k;
                __m128 const offsets = _mm_setr_ps(float(dx), float(dx + 1), float(dx + 2), float(dx + 3));
                __m128 const u = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(offsets, steps), scale), origin);
                __m128 const px = _mm_sub_ps(_mm_add_ps(centreX, _mm_mul_ps(u, cosine)), vSine);
                __m128 const py = _mm_add_ps(_mm_add_ps(centreY, _mm_mul_ps(u, sine)), vCosine);
                // std::clamp onto the source rectangle, then the sampler's limits.
                __m128 const qx = _mm_min_ps(_mm_max_ps(_mm_max_ps(_mm_min_ps(px, right), left), zero), lastX);
                __m128 const qy = _mm_min_ps(_mm_max_ps(_mm_max_ps(_mm_min_ps(py, bottom), top), zero), lastY);
                __m128 const fx = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(qx)), cellMaxX);
                __m128 const fy = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(qy)), cellMaxY);
                _mm_store_si128(reinterpret_cast<__m128i*>(cellX + k), _mm_cvttps_epi32(fx));
                _mm_store_si128(reinterpret_cast<__m128i*>(cellY + k), _mm_cvttps_epi32(fy));
                _mm_store_si128(reinterpret_cast<__m128i*>(weightX + k),
                                _mm_cvtps_epi32(_mm_mul_ps(full, _mm_sub_ps(qx, fx))));
                _mm_store_si128(reinterpret_cast<__m128i*>(weightY + k),
                                _mm_cvtps_epi32(_mm_mul_ps(full, _mm_sub_ps(qy, fy))));
              }
              MPixel_BilinearPointsPtr(reinterpret_cast<unsigned char*>(samples),
                                       reinterpret_cast<unsigned char const*>(source.GetPixels()), width, cellX, cellY,
                                       weightX, weightY, n);
              SourceSpan(d + std::ptrdiff_t(r.left + at), samples, n, op);
            }
          }
          return;
        }
        constexpr int Chunk = 256;
        alignas(16) unsigned char storage[Chunk * sizeof(MColor)]; // written before read, never cleared
        MColor* const samples = reinterpret_cast<MColor*>(storage);
        for (int y = area.top; y <= area.bottom; ++y)
        {
          float const v = float((long long)y - r.top) * sh * ky + oy;
          MColor* d = s.Row(y);
          int start = area.left, m = 0; // the pending stretch: m samples for the pixels from start
          // A pixel not drawn ends the stretch; a drawn one joins it, a full stretch being combined first.
          auto const gap = [&]
          {
            if (m > 0)
              SourceSpan(d + start, samples, m, op);
            m = 0;
          };
          auto const join = [&](int at)
          {
            if (m == Chunk)
              gap();
            if (m == 0)
              start = at;
          };
          int x = area.left;
          for (; x <= area.right; ++x)
          {
            float const u = float((long long)x - r.left) * sw * kx + ox;
            float sx = cx + u * cs - v * sn;
            float sy = cy + u * sn + v * cs;
            if (!(sx >= l - slack && sx <= rr + slack && sy >= t - slack && sy <= b + slack))
            {
              gap();
              continue;
            }
            join(x);
            sx = std::clamp(sx, l, rr);
            sy = std::clamp(sy, t, b);
            sampler.SetRow(sy);
            samples[m++] = sampler.At(sx);
          }
          gap();
        }
        return;
      }
    }
    for (int y = area.top; y <= area.bottom; ++y)
    {
      float const v = float((long long)y - r.top) * sh * ky + oy;
      MColor* d = s.Row(y);
      for (int x = area.left; x <= area.right; ++x)
      {
        float const u = float((long long)x - r.left) * sw * kx + ox;
        float sx = cx + u * cs - v * sn;
        float sy = cy + u * sn + v * cs;
        if (!(sx >= l - slack && sx <= rr + slack && sy >= t - slack && sy <= b + slack))
          continue;
        sx = std::clamp(sx, l, rr);
        sy = std::clamp(sy, t, b);
        sampler.SetRow(sy);
        op.ProcessPixel(d[x], sampler.At(sx));
      }
    }
  }
} // namespace MRaster
