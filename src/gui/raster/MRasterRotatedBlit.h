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
  // Flattened: the sampler and the operation's rule are inlined into the pixel loop.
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
      // positions and test), then combined four at a time; not when the source shares memory with the drawn pixels.
      MColor* const firstPixel = s.Row(area.top) + area.left;
      if (!Overlap(source.GetPixels(),
                   std::size_t(source.GetWidth()) * std::size_t(source.GetHeight()) * sizeof(MColor), firstPixel,
                   std::size_t(s.Row(area.bottom) + area.right + 1 - firstPixel) * sizeof(MColor)))
      {
        constexpr int Chunk = 256;
        alignas(16) unsigned char storage[Chunk * sizeof(MColor)]; // written before read, never cleared
        MColor* const samples = reinterpret_cast<MColor*>(storage);
        // Positions, tests, cells and weights of four pixels at a time in single-precision lanes: the same
        // operations in the same order as the pixel loop below (no contraction), cells found in floats, which hold
        // them exactly below 2^24, and weights rounded by the same conversion.
        int const width = source.GetWidth(), height = source.GetHeight();
        bool const lanes = width >= 2 && height >= 2 && width < (1 << 24) && height < (1 << 24);
        __m128 const lowX = _mm_set1_ps(l - slack), highX = _mm_set1_ps(rr + slack);
        __m128 const lowY = _mm_set1_ps(t - slack), highY = _mm_set1_ps(b + slack);
        __m128 const left = _mm_set1_ps(l), right = _mm_set1_ps(rr), top = _mm_set1_ps(t), bottom = _mm_set1_ps(b);
        __m128 const lastX = _mm_set1_ps(float(width - 1)), lastY = _mm_set1_ps(float(height - 1));
        __m128 const cellX = _mm_set1_ps(float(width - 2)), cellY = _mm_set1_ps(float(height - 2));
        __m128 const full = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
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
          if (lanes)
          {
            float const vsn = v * sn, vcs = v * cs;
            for (; x + 3 <= area.right; x += 4)
            {
              long long const dx = (long long)x - r.left;
              __m128 const offsets = _mm_setr_ps(float(dx), float(dx + 1), float(dx + 2), float(dx + 3));
              __m128 const u = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(offsets, _mm_set1_ps(sw)), _mm_set1_ps(kx)),
                                          _mm_set1_ps(ox));
              __m128 const px = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(cx), _mm_mul_ps(u, _mm_set1_ps(cs))),
                                           _mm_set1_ps(vsn));
              __m128 const py = _mm_add_ps(_mm_add_ps(_mm_set1_ps(cy), _mm_mul_ps(u, _mm_set1_ps(sn))),
                                           _mm_set1_ps(vcs));
              __m128 const in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(px, lowX), _mm_cmple_ps(px, highX)),
                                           _mm_and_ps(_mm_cmpge_ps(py, lowY), _mm_cmple_ps(py, highY)));
              int const inside = _mm_movemask_ps(in);
              // std::clamp onto the source rectangle, then the sampler's limits (NaN lanes are outside: unused).
              __m128 const qx = _mm_min_ps(_mm_max_ps(_mm_max_ps(_mm_min_ps(px, right), left), zero), lastX);
              __m128 const qy = _mm_min_ps(_mm_max_ps(_mm_max_ps(_mm_min_ps(py, bottom), top), zero), lastY);
              __m128 const fx = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(qx)), cellX);
              __m128 const fy = _mm_min_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(qy)), cellY);
              alignas(16) int ix[4], iy[4], wx[4], wy[4];
              _mm_store_si128(reinterpret_cast<__m128i*>(ix), _mm_cvttps_epi32(fx));
              _mm_store_si128(reinterpret_cast<__m128i*>(iy), _mm_cvttps_epi32(fy));
              _mm_store_si128(reinterpret_cast<__m128i*>(wx), _mm_cvtps_epi32(_mm_mul_ps(full, _mm_sub_ps(qx, fx))));
              _mm_store_si128(reinterpret_cast<__m128i*>(wy), _mm_cvtps_epi32(_mm_mul_ps(full, _mm_sub_ps(qy, fy))));
              for (int k = 0; k < 4; ++k)
              {
                if (!(inside >> k & 1))
                {
                  gap();
                  continue;
                }
                join(x + k);
                sampler.SetCellRow(iy[k], unsigned(wy[k]));
                samples[m++] = sampler.AtCell(ix[k], unsigned(wx[k]));
              }
            }
          }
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
