#pragma once

// The block-transfer and mask-blit members of the software drawer, templates over the operation type.
// - BitBlt: a source bitmap's pixels at the same size through the operation's source form; rows top to bottom,
//   pixels left to right, each source pixel read just before its target pixel is written (so a blit within one
//   bitmap that moves content up or left gives the moved picture). AlphaBlend and Add run four pixels at a time where
//   the rows do not overlap, exactly as the rule.
// - AlphaMask: the operation colour through a coverage mask, each clipped pixel once through the shape form with the
//   mask byte (or its complement 255 − m under the inversion flag) as coverage.
// Both clip as ClipTransfer describes, in 64-bit arithmetic, and allocate nothing.

#include "gui/MVector2D.h"
#include "gui/bitmaps/MBaseBitmap.h"
#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace MRaster
{
  namespace Detail
  {
    /// AlphaBlend's source form over `n` pixels, four at a time in 16-bit lanes (d × (255 − w) + s × w stays below
    /// 65 536), with the rule's w = 0 and w = 255 cases selected exactly and the target's alpha kept.
    inline void AlphaBlendSourceSpan(MColor* d, MColor const* s, int n, unsigned alpha) noexcept
    {
      __m128i const zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
      __m128i const a = _mm_set1_epi16(static_cast<short>(alpha));
      __m128i const alphaBytes = _mm_set1_epi32(static_cast<int>(0xff000000u));
      auto half = [&](__m128i d16, __m128i s16) {
        __m128i const sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
        __m128i const w = _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(sa, one), a), 8);
        __m128i b = _mm_srli_epi16(
          _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(full, w)), _mm_mullo_epi16(s16, w)), 8);
        __m128i const none = _mm_cmpeq_epi16(w, zero), all = _mm_cmpeq_epi16(w, full);
        b = _mm_or_si128(_mm_andnot_si128(none, b), _mm_and_si128(none, d16));
        return _mm_or_si128(_mm_andnot_si128(all, b), _mm_and_si128(all, s16));
      };
      int i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const dv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(d + i));
        __m128i const sv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i));
        __m128i const r = _mm_packus_epi16(half(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(sv, zero)),
                                           half(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(sv, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_andnot_si128(alphaBytes, r), _mm_and_si128(alphaBytes, dv)));
      }
      for (; i < n; ++i)
        MColorOp::Apply<MColorOp::AlphaBlend>(d[i], s[i], MColorOp::SourceWeight(s[i].A, alpha));
    }

    /// Add's source form over `n` pixels, four at a time: amounts ((c + 1) × w) >> 8 in 16-bit lanes (at most 255),
    /// added with saturation; the alpha lane's amount is 0, so the target's alpha stays.
    inline void AddSourceSpan(MColor* d, MColor const* s, int n, unsigned alpha) noexcept
    {
      __m128i const zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
      __m128i const a = _mm_set1_epi16(static_cast<short>(alpha));
      __m128i const colourBytes = _mm_set1_epi32(0x00ffffff);
      auto half = [&](__m128i s16) {
        __m128i const sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
        __m128i const w = _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(sa, one), a), 8);
        return _mm_srli_epi16(_mm_mullo_epi16(_mm_add_epi16(s16, one), w), 8);
      };
      int i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const dv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(d + i));
        __m128i const sv = _mm_loadu_si128(reinterpret_cast<__m128i const*>(s + i));
        __m128i const e = _mm_and_si128(
          _mm_packus_epi16(half(_mm_unpacklo_epi8(sv, zero)), half(_mm_unpackhi_epi8(sv, zero))), colourBytes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(dv, e));
      }
      for (; i < n; ++i)
        MColorOp::Apply<MColorOp::Add>(d[i], s[i], MColorOp::SourceWeight(s[i].A, alpha));
    }

    /// True when the two runs of `n` pixels share memory (a blit within one bitmap).
    inline bool Overlap(MColor const* a, MColor const* b, int n) noexcept
    {
      auto const x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
      std::uintptr_t const bytes = std::uintptr_t(n) * sizeof(MColor);
      return x < y + bytes && y < x + bytes;
    }
  } // namespace Detail

  /// `dest` and `from` cut for a transfer from a `width` × `height` source as MBaseBitmap::ClipBlockTransfer cuts
  /// them; false (both unchanged) when nothing is left.
  inline bool ClipTransfer(MRectT<int> const& clip, MRectT<int>& dest, int width, int height,
                           MVector2DT<int>& from) noexcept
  {
    if (width <= 0 || height <= 0)
      return false;
    MRectT<int> d = dest;
    MVector2DT<int> f = from;
    if (MBaseBitmap::ClipBlockTransfer(clip, d, width, height, f))
      return false;
    dest = d;
    from = f;
    return true;
  }

  /// `source` (`width` × `height` pixels, rows `width` apart) from `from` into `r`, through `op.ProcessPixel`.
  template<class Operation>
  void BitBlt(MRasterSurface const& s, MRectT<int> r, MColor const* source, int width, int height,
              MVector2DT<int> from, Operation const& op) noexcept
  {
    if (!source || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      MColor const* srow = source + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      // AlphaBlend and Add four pixels at a time, unless the rows share memory: there each source pixel must be
      // read just before its target pixel is written.
      if constexpr (Operation::Value == MColorOp::AlphaBlend || Operation::Value == MColorOp::Add)
        if (!Detail::Overlap(row, srow, n))
        {
          if constexpr (Operation::Value == MColorOp::AlphaBlend)
            Detail::AlphaBlendSourceSpan(row, srow, n, op.Color.A);
          else
            Detail::AddSourceSpan(row, srow, n, op.Color.A);
          continue;
        }
      for (int i = 0; i < n; ++i)
        op.ProcessPixel(row[i], srow[i]);
    }
  }

  /// The colour of `op` through `mask` (`width` × `height` bytes, rows `width` apart) from `from` into `r`. Without
  /// the inversion flag a row goes through MColorOpSpan (exactly the shape form, four pixels at a time where it
  /// can); with it pixel by pixel at 255 − m.
  template<class Operation>
  void AlphaMask(MRasterSurface const& s, MRectT<int> r, unsigned char const* mask, int width, int height,
                 MVector2DT<int> from, Operation const& op, bool inverted) noexcept
  {
    if (!mask || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      unsigned char const* mrow = mask + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      if (!inverted)
        MColorOpSpan::Shape(op, row, n, mrow);
      else
        for (int i = 0; i < n; ++i)
          op.ProcessShapePixel(row[i], static_cast<unsigned char>(255 - mrow[i]));
    }
  }
} // namespace MRaster
