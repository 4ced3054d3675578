#pragma once

// Runs of sampled source pixels under one colour operation's source form: d[i] combined with samples[i] as
// op.ProcessPixel(d[i], samples[i]) gives, left to right. The blits sample a row's pixels first and hand them over
// here. AlphaBlend (the exact operation type, not types derived from it) runs through the vectorised pixel kernel,
// four or eight pixels a step by the processor; Copy works on four pixels at a time with SSE2, which every x86-64
// processor has; the others, and types derived from these two, run the rule pixel by pixel. Copy at alpha 255 writes
// each sample as it is (((A + 1) × 255) >> 8 = A), a row copy. [any thread; no allocation]

#include "audio/kernels/MKernels.h"
#include "gui/bitmaps/MColorOp.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace MRaster
{
  namespace SourceSpanDetail
  {
    inline __m128i Load(MColor const* p) noexcept { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }
    inline void Store(MColor* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    inline __m128i AlphaBytes() noexcept { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }

    /// The source weights ((sample A + 1) × a) >> 8 of four samples, one per 32-bit lane (at most 65 280 before the
    /// shift, so the low 16-bit product is exact and the high one 0).
    inline __m128i Weights(__m128i samples, __m128i a) noexcept
    {
      __m128i const alpha1 = _mm_add_epi32(_mm_srli_epi32(samples, 24), _mm_set1_epi32(1));
      return _mm_srli_epi32(_mm_mullo_epi16(alpha1, a), 8);
    }

    /// Copy: (R, G, B, w) of each sample.
    inline void Copy(MColor* d, MColor const* samples, std::ptrdiff_t n, unsigned a) noexcept
    {
      if (n <= 0)
        return; // an empty run may come with null pointers, which memmove must not get
      if (a == 255)
      {
        // The pixel kernel's vector copy (the library's copy starts slower on rows of a few kilobytes; an inlined
        // memcpy becomes rep movsq, slower still); the two never overlap.
        MPixel_CopyPtr(reinterpret_cast<unsigned char*>(d), reinterpret_cast<unsigned char const*>(samples),
                       static_cast<int>(n));
        return;
      }
      __m128i const alpha = _mm_set1_epi32(int(a));
      std::ptrdiff_t i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const s = Load(samples + i);
        Store(d + i, _mm_or_si128(_mm_andnot_si128(AlphaBytes(), s), _mm_slli_epi32(Weights(s, alpha), 24)));
      }
      MColorOp::CopyOp const op(0, 0, 0, static_cast<unsigned char>(a));
      for (int j = 0; j < int(n & 3); ++j) // the last one to three
        op.ProcessPixel(d[i + j], samples[i + j]);
    }

  } // namespace SourceSpanDetail

  /// Whether SourceSpan runs `Operation` on four pixels at a time (else pixel by pixel through its rule).
  template<class Operation>
  inline constexpr bool FastSourceSpan =
    std::is_same_v<Operation, MColorOp::AlphaBlendOp> || std::is_same_v<Operation, MColorOp::CopyOp>;

  /// op.ProcessPixel(d[i], samples[i]) for i = 0 … n − 1 in order; `d` and `samples` do not overlap.
  template<class Operation>
  [[gnu::always_inline]] inline void SourceSpan(MColor* d, MColor const* samples, std::ptrdiff_t n,
                                                Operation const& op) noexcept
  {
    if constexpr (std::is_same_v<Operation, MColorOp::CopyOp>)
      SourceSpanDetail::Copy(d, samples, n, op.Color.A);
    else if constexpr (std::is_same_v<Operation, MColorOp::AlphaBlendOp>)
      MPixel_AlphaBlendSourcePtr(reinterpret_cast<unsigned char*>(d), reinterpret_cast<unsigned char const*>(samples),
                                 static_cast<int>(n), op.Color.A); // runs are at most a row: they fit an int
    else
      for (std::ptrdiff_t i = 0; i < n; ++i)
        op.ProcessPixel(d[i], samples[i]);
  }

  /// Whether the byte ranges at `a` and at `b` share memory.
  inline bool Overlap(void const* a, std::size_t aBytes, void const* b, std::size_t bBytes) noexcept
  {
    auto const pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
    return pa < pb + bBytes && pb < pa + aBytes;
  }
} // namespace MRaster
