#pragma once

// The one-axis stretched blits. StretchBltH spreads the source columns at positions x0 … x1 across the destination's
// width and repeats a band of whole source rows down its height, the band's phase anchored at the destination's own
// top; StretchBltV is the same with the axes exchanged. Steps and positions are single precision, each position
// computed from its index (no running sum). A negative start restarts the run at position 0 in the first column
// that reaches it; a range reaching past the source ends the run at its last column; positions never pass it.
// Sampling is bilinear along the stretched axis (as GetItemf, which on a whole row or column mixes only along it)
// for sources of at least 2 × 2, nearest (halves to even) otherwise. Each sample is applied in its operation's source
// form. Index arithmetic is 64-bit and float-to-integer truncations saturate, so hostile rectangles draw a bounded,
// clipped result. [any thread; no allocation]

#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MSamplingRules.h"
#include "gui/bitmaps/MBilinearSampler.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

    /// (b × w + a × (255 − w)) >> 8 per channel, the bitmaps' bilinear mix.
    inline MColor Lerp(MColor a, MColor b, unsigned w) noexcept
    {
      return MColor(MSamplingRules::Mix(a.R, b.R, w), MSamplingRules::Mix(a.G, b.G, w),
                    MSamplingRules::Mix(a.B, b.B, w), MSamplingRules::Mix(a.A, b.A, w));
    }

    /// a[i] = Lerp(a[i], b[i], w) for i = 0 … n − 1 at one weight, four pixels at a time (SSE2: b × w + a × (255 − w)
    /// stays below 65 536 in 16-bit lanes).
    inline void LerpSpan(MColor* a, MColor const* b, std::ptrdiff_t n, unsigned w) noexcept
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const wb = _mm_set1_epi16(short(w)), wa = _mm_set1_epi16(short(255 - w));
      auto mix = [&](__m128i p, __m128i q) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, wa), _mm_mullo_epi16(q, wb)), 8);
      };
      std::ptrdiff_t i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(a + i));
        __m128i const q = _mm_loadu_si128(reinterpret_cast<__m128i const*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i),
                         _mm_packus_epi16(mix(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero)),
                                          mix(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero))));
      }
      for (int j = 0; j < int(n & 3); ++j) // the last one to three
        a[i + j] = Lerp(a[i + j], b[i + j], w);
    }

    /// lrint(v), the current rounding mode's nearest integer, without the library call.
    inline int RoundNearest(float v) noexcept
    {
#if defined(__SSE__)
      return _mm_cvtss_si32(_mm_set_ss(v));
#else
      return int(std::lrint(v));
#endif
    }

    /// GetItemf(f, row) of a source at least 2 × 2 on the whole row `line` (n pixels): the row is taken as it is,
    /// only the two neighbouring columns mixed, with the bitmaps' clamping and weights.
    [[gnu::always_inline]] inline MColor AlongRow(MColor const* line, int n, float f) noexcept
    {
      float const x = MSamplingRules::ClampPosition(f, n - 1);
      int const ix = std::min(int(x), n - 2);
      unsigned const w = unsigned(RoundNearest(255.0f * (x - float(ix))));
      return w == 0 ? line[ix] : w == 255 ? line[ix + 1] : Lerp(line[ix], line[ix + 1], w);
    }

    /// The inclusive band lo … hi cut to 0 … n − 1: its first index and length (< 1: nothing).
    inline void Band(int lo, int hi, int n, long long& first, long long& count) noexcept
    {
      first = std::max(lo, 0);
      count = (long long)std::min(hi, n - 1) - first + 1;
    }
  } // namespace BandDetail

  // Flattened: the operation's rule is inlined into the pixel loop (the compiler's own choice leaves it a call).
  template<class Operation>
  [[gnu::flatten]] void StretchBltH(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, float x0, int y0, float x1, int y1,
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
    // Every row samples the same columns: for runs up to Table pixels their first columns and weights are worked
    // out once (in the order and with the values of the loop below), the pixels still visited row by row.
    constexpr long long Table = 512;
    if (bilinear && run.last - run.first < Table)
    {
      int column[Table];
      unsigned char weight[Table];
      long long const count = run.last - run.first + 1;
      for (long long i = 0; i < count; ++i)
      {
        float const fx = std::min(float(i) * run.step + run.start, lastColumn);
        float const px = MSamplingRules::ClampPosition(fx, sw - 1);
        column[i] = std::min(int(px), sw - 2);
        weight[i] = static_cast<unsigned char>(BandDetail::RoundNearest(255.0f * (px - float(column[i]))));
      }
      if constexpr (FastSourceSpan<Operation>)
      {
        // AlphaBlend and Copy: a row's samples taken four at a time, then combined four at a time; not when the
        // source shares memory with the drawn pixels (a later sample may read an earlier pixel written).
        MColor* const firstPixel = s.Row(ys) + run.first;
        if (!Overlap(src, std::size_t(sw) * std::size_t(sh) * sizeof(MColor), firstPixel,
                     std::size_t(s.Row(ye) + run.last + 1 - firstPixel) * sizeof(MColor)))
        {
          std::uint64_t factors[2 * Table]; // the row kernel's column factors
          for (long long i = 0; i < count; ++i)
            MBilinearSampler::Factors(weight[i], factors[i], factors[count + i]);
          alignas(16) unsigned char storage[Table * sizeof(MColor)]; // written before read, never cleared
          MColor* const samples = reinterpret_cast<MColor*>(storage);
          for (int y = ys; y <= ye; ++y)
          {
            MBilinearSampler line(src + std::ptrdiff_t(b0 + ((long long)y - r.top) % n) * sw, sw, 1);
            line.SetRow(0.0f);
            line.Row(samples, column, factors, int(count));
            SourceSpan(s.Row(y) + run.first, samples, std::ptrdiff_t(count), op);
          }
          return;
        }
      }
      for (int y = ys; y <= ye; ++y)
      {
        MColor* d = s.Row(y) + run.first;
        MColor const* line = src + std::ptrdiff_t(b0 + ((long long)y - r.top) % n) * sw;
        for (long long i = 0; i < count; ++i)
        {
          unsigned const w = weight[i];
          MColor const* p = line + column[i];
          op.ProcessPixel(d[i], w == 0 ? p[0] : w == 255 ? p[1] : BandDetail::Lerp(p[0], p[1], w));
        }
      }
      return;
    }
    for (int y = ys; y <= ye; ++y)
    {
      long long const row = b0 + ((long long)y - r.top) % n;
      MColor* d = s.Row(y);
      MColor const* line = src + std::ptrdiff_t(row) * sw;
      // GetItemf(fx, row) of a whole row mixes only along it: taken from the row itself, with the same weights.
      for (long long x = run.first; x <= run.last; ++x)
      {
        float const fx = std::min(float(x - run.first) * run.step + run.start, lastColumn);
        op.ProcessPixel(d[x], bilinear ? BandDetail::AlongRow(line, sw, fx) : line[(long long)std::nearbyint(fx)]);
      }
    }
  }

  template<class Operation>
  [[gnu::flatten]] void StretchBltV(MRasterSurface const& s, MRectT<int> r, MBitmap const& source, int x0, float y0, int x1, float y1,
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
    MColor* const firstPixel = s.Row(int(run.first)) + xs;
    [[maybe_unused]] bool const separate =
      !Overlap(src, std::size_t(sw) * std::size_t(sh) * sizeof(MColor), firstPixel,
               std::size_t(s.Row(int(run.last)) + xe + 1 - firstPixel) * sizeof(MColor));
    for (long long y = run.first; y <= run.last; ++y)
    {
      float const fy = std::min(float(y - run.first) * run.step + run.start, lastRow);
      MColor* d = s.Row(int(y));
      // The band column b0 + ((x − L) mod n), its phase stepped along the row rather than divided out per pixel.
      long long const phase = ((long long)xs - r.left) % n;
      if (!bilinear)
      {
        MColor const* line = src + std::ptrdiff_t(std::nearbyint(fy)) * sw + b0;
        for (long long x = xs, k = phase; x <= xe; ++x)
        {
          op.ProcessPixel(d[x], line[k]);
          if (++k == n)
            k = 0;
        }
        continue;
      }
      // GetItemf(column, fy) of a whole column mixes only down it: the two rows and their weight, once per row.
      float const py = MSamplingRules::ClampPosition(fy, sh - 1);
      int const iy = std::min(int(py), sh - 2);
      unsigned const w = unsigned(BandDetail::RoundNearest(255.0f * (py - float(iy))));
      MColor const* upper = src + std::ptrdiff_t(iy) * sw + b0;
      MColor const* lower = upper + sw;
      if constexpr (FastSourceSpan<Operation>)
        if (separate)
        {
          // AlphaBlend and Copy: the row's samples in stretches of Chunk, each combined four at a time.
          constexpr long long Chunk = 256;
          alignas(16) unsigned char storage[Chunk * sizeof(MColor)]; // written before read, never cleared
          MColor* const samples = reinterpret_cast<MColor*>(storage);
          for (long long x = xs, k = phase; x <= xe;)
          {
            long long const m = std::min(Chunk, xe - x + 1);
            if (w == 0 || w == 255)
              for (long long i = 0; i < m; ++i)
              {
                samples[i] = w == 0 ? upper[k] : lower[k];
                if (++k == n)
                  k = 0;
              }
            else
            {
              // The two rows' pixels gathered, then mixed four at a time with the same integers as Lerp.
              alignas(16) unsigned char lowerStorage[Chunk * sizeof(MColor)];
              MColor* const lowers = reinterpret_cast<MColor*>(lowerStorage);
              for (long long i = 0; i < m; ++i)
              {
                samples[i] = upper[k];
                lowers[i] = lower[k];
                if (++k == n)
                  k = 0;
              }
              BandDetail::LerpSpan(samples, lowers, std::ptrdiff_t(m), w);
            }
            SourceSpan(d + x, samples, std::ptrdiff_t(m), op);
            x += m;
          }
          continue;
        }
      for (long long x = xs, k = phase; x <= xe; ++x)
      {
        op.ProcessPixel(d[x], w == 0 ? upper[k] : w == 255 ? lower[k] : BandDetail::Lerp(upper[k], lower[k], w));
        if (++k == n)
          k = 0;
      }
    }
  }
} // namespace MRaster
