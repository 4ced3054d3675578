#pragma once

// The scaled blit: the source edges x0 … x1, y0 … y1 (sample positions: column L samples x0, column R samples x1)
// spread over the destination rectangle, sampled nearest (mode 0, halves to even, the row once per row), bilinear
// (1, GetItemf) or bicubic (2, GetItemfCubic), each sample applied in its operation's source form. The cut is the
// stretched blits' (BandDetail::Stretched, correctly rounded single-precision quotients): a negative start restarts
// at position 0, a far edge at or past the source's width ends the run at its last column, capped at the clip, and
// positions are limited to the last column and row. A source below 2 pixels in either direction samples nearest; a
// mode outside 0 … 2, reversed or non-finite edges, or a source without 32-bit pixels draw nothing. No shortcut for an
// unscaled copy: a step of 1 runs the same loop. [any thread; no allocation]

#include "gui/bitmaps/MBilinearSampler.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MSamplingRules.h"
#include "gui/raster/MRasterBandBlit.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace MRaster
{
  namespace ScaledDetail
  {
    /// Column or row of the nearest sample at `p`, halves to even (nearbyint in the default rounding mode, inline):
    /// below 2²³ adding and taking away 2²³ leaves the nearest integer; from there on every float is whole.
    inline long long Nearest(float p, int last) noexcept
    {
      p = MSamplingRules::ClampPosition(p, last);
      constexpr float whole = 8388608.0f;
      return (long long)(p < whole ? (p + whole) - whole : p);
    }

    /// out[i] = line[cell[i]] for i < n, four samples gathered into one 16-byte store (one store per pixel stalls
    /// on the loads it waits for).
    inline void Gather(MColor* out, MColor const* line, int const* cell, long long n) noexcept
    {
      auto word = [line](int c) {
        std::uint32_t w;
        std::memcpy(&w, line + c, 4);
        return int(w);
      };
      long long i = 0;
      for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_setr_epi32(word(cell[i]), word(cell[i + 1]), word(cell[i + 2]), word(cell[i + 3])));
      for (; i < n; ++i)
        out[i] = line[cell[i]];
    }

    /// The bilinear cells and weights of columns 0 … n − 1 (n below 2²⁴) as the sampler's Column gives them for the
    /// position float(i) × step + start limited to the last column, on a source at least 2 wide: four at a time
    /// in SSE2 lanes, the same operations in the same order (NaN and negatives to 0, the cell truncated and held
    /// below the last column, the weight rounded in the current rounding mode), the rest one by one.
    inline void BilinearColumns(MBilinearSampler const& sampler, int* cell, unsigned char* weight, long long n,
                                float step, float start, int sw) noexcept
    {
      float const lastColumn = float(sw - 1);
      __m128 const steps = _mm_set1_ps(step), starts = _mm_set1_ps(start), last = _mm_set1_ps(lastColumn);
      __m128 const full = _mm_set1_ps(255.0f);
      __m128i const maxCell = _mm_set1_epi32(sw - 2);
      __m128i index = _mm_setr_epi32(0, 1, 2, 3);
      long long i = 0;
      for (; i + 4 <= n; i += 4, index = _mm_add_epi32(index, _mm_set1_epi32(4)))
      {
        __m128 fx = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(index), steps), starts);
        fx = _mm_min_ps(_mm_and_ps(_mm_cmpge_ps(fx, _mm_setzero_ps()), fx), last);
        __m128i ix = _mm_cvttps_epi32(fx);
        __m128i const over = _mm_cmpgt_epi32(ix, maxCell);
        ix = _mm_or_si128(_mm_andnot_si128(over, ix), _mm_and_si128(over, maxCell));
        __m128i const w = _mm_cvtps_epi32(_mm_mul_ps(full, _mm_sub_ps(fx, _mm_cvtepi32_ps(ix))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + i), ix);
        int const bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(w, w), _mm_setzero_si128()));
        std::memcpy(weight + i, &bytes, 4);
      }
      for (; i < n; ++i)
      {
        float const fx = float(i) * step + start;
        unsigned w = 0;
        sampler.Column(fx > lastColumn ? lastColumn : fx, cell[i], w);
        weight[i] = static_cast<unsigned char>(w);
      }
    }
  } // namespace ScaledDetail

  // Flattened: the sampler and the operation's rule are inlined into the pixel loops.
  template<class Operation>
  [[gnu::flatten]] void StretchBlt(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, float y0, float x1,
                  float y1, Operation const& op, int mode) noexcept
  {
    MColor const* src = source.GetPixels(); // none for a palettised source
    int const sw = source.GetWidth(), sh = source.GetHeight();
    if (r.left > r.right || r.top > r.bottom || !(x0 <= x1) || !(y0 <= y1) || !src || sw < 1 || sh < 1 ||
        mode < 0 || mode > 2 || !std::isfinite(x1 - x0) || !std::isfinite(y1 - y0))
      return;
    BandDetail::Run const columns = BandDetail::Stretched(r.left, r.right, s.Clip.left, s.Clip.right, x0, x1, sw, true);
    BandDetail::Run const rows = BandDetail::Stretched(r.top, r.bottom, s.Clip.top, s.Clip.bottom, y0, y1, sh, true);
    if (columns.first > columns.last || rows.first > rows.last)
      return;
    if (sw < 2 || sh < 2)
      mode = 0;
    float const lastColumn = float(sw - 1), lastRow = float(sh - 1);
    MBilinearSampler bilinear(src, sw, sh);
    auto column = [&](long long x) {
      float const fx = float(x - columns.first) * columns.step + columns.start;
      return fx > lastColumn ? lastColumn : fx;
    };
    // Every row samples the same columns: for runs up to Table pixels their columns (and weights) are worked out
    // once, with the values of the loops below, the pixels still visited row by row, left to right.
    constexpr long long Table = 2048;
    long long const count = columns.last - columns.first + 1;
    if (mode < 2 && count <= Table)
    {
      int cell[Table];
      unsigned char weight[Table];
      if (mode == 1)
        ScaledDetail::BilinearColumns(bilinear, cell, weight, count, columns.step, columns.start, sw);
      else
        for (long long i = 0; i < count; ++i)
        {
          cell[i] = int(ScaledDetail::Nearest(column(columns.first + i), sw - 1));
          weight[i] = 0;
        }
      if constexpr (FastSourceSpan<Operation>)
      {
        // AlphaBlend and Copy: each row's samples taken first, then combined four at a time. The samples of a
        // row whose columns are whole source columns in order (a 1:1 blit) are the source row itself. Not when the
        // source shares memory with the drawn pixels, where a later sample may read an earlier pixel written.
        MColor* const firstPixel = s.Row(int(rows.first)) + columns.first;
        MColor* const lastPixel = s.Row(int(rows.last)) + columns.last;
        if (!Overlap(src, std::size_t(sw) * std::size_t(sh) * sizeof(MColor), firstPixel,
                     std::size_t(lastPixel - firstPixel + 1) * sizeof(MColor)))
        {
          bool whole = true; // sampled column i is cell[0] + i (bilinear: weights 0 or 255 only)
          int const base = cell[0] + (weight[0] == 255 ? 1 : 0);
          for (long long i = 0; i < count && whole; ++i)
            whole = cell[i] + (weight[i] == 255 ? 1 : 0) == base + i && (mode == 0 || weight[i] == 0 || weight[i] == 255);
          bool const direct = std::is_same_v<Operation, MColorOp::CopyOp> && op.Color.A == 255;
          alignas(16) unsigned char storage[Table * sizeof(MColor)]; // pixels written before read, never cleared
          MColor* const samples = reinterpret_cast<MColor*>(storage);
          std::uint64_t factors[2 * Table]; // the bilinear column factors, Row's layout, formed when first needed
          bool factorsFormed = false;
          for (long long y = rows.first; y <= rows.last; ++y)
          {
            float const fy = std::min(float(y - rows.first) * rows.step + rows.start, lastRow);
            MColor* d = s.Row(int(y)) + columns.first;
            MColor* const into = direct ? d : samples;
            MColor const* line = nullptr;
            if (mode == 0)
              line = src + std::ptrdiff_t(ScaledDetail::Nearest(fy, sh - 1)) * sw;
            else
            {
              bilinear.SetRow(fy);
              line = bilinear.SingleRow();
            }
            if (line && whole)
            {
              SourceSpan(d, line + base, std::ptrdiff_t(count), op);
              continue;
            }
            if (mode == 0)
              ScaledDetail::Gather(into, line, cell, count);
            else
            {
              if (!factorsFormed)
                for (long long i = 0; i < count; ++i)
                  MBilinearSampler::Factors(weight[i], factors[i], factors[count + i]);
              factorsFormed = true;
              bilinear.Row(into, cell, factors, int(count));
            }
            if (!direct)
              SourceSpan(d, samples, std::ptrdiff_t(count), op);
          }
          return;
        }
      }
      for (long long y = rows.first; y <= rows.last; ++y)
      {
        float const fy = std::min(float(y - rows.first) * rows.step + rows.start, lastRow);
        MColor* d = s.Row(int(y)) + columns.first;
        if (mode == 0)
        {
          MColor const* line = src + std::ptrdiff_t(ScaledDetail::Nearest(fy, sh - 1)) * sw;
          for (long long i = 0; i < count; ++i)
            op.ProcessPixel(d[i], line[cell[i]]);
        }
        else
        {
          bilinear.SetRow(fy);
          for (long long i = 0; i < count; ++i)
            op.ProcessPixel(d[i], bilinear.AtCell(cell[i], weight[i]));
        }
      }
      return;
    }
    for (long long y = rows.first; y <= rows.last; ++y)
    {
      float const fy = std::min(float(y - rows.first) * rows.step + rows.start, lastRow);
      MColor* d = s.Row(int(y));
      if (mode == 0)
      {
        MColor const* line = src + std::ptrdiff_t(ScaledDetail::Nearest(fy, sh - 1)) * sw;
        for (long long x = columns.first; x <= columns.last; ++x)
          op.ProcessPixel(d[x], line[ScaledDetail::Nearest(column(x), sw - 1)]);
      }
      else if (mode == 1)
      {
        bilinear.SetRow(fy);
        for (long long x = columns.first; x <= columns.last; ++x)
          op.ProcessPixel(d[x], bilinear.At(column(x)));
      }
      else
        for (long long x = columns.first; x <= columns.last; ++x)
          op.ProcessPixel(d[x], source.GetItemfCubic(column(x), fy));
    }
  }
} // namespace MRaster
