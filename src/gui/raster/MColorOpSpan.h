#pragma once

// Runs of pixels under one colour operation's shape form: the loops the primitives hand a row to. Each gives
// exactly what ProcessShapePixel gives pixel by pixel (tests compare them for every operation). Copy at one coverage
// is a fill (a rectangle and runs of FillKernelRun or more through the fill kernel). Copy, Add and Subtract, at one
// coverage or with a coverage per pixel, work on four pixels at a time with SSE2 (16-bit lanes:
// d × (255 − w) + t × w stays below 65 536, so nothing is lost before the shift), and so does AlphaBlend on runs
// shorter than AlphaBlendKernelRun. ModulateScreen, ScreenModulate, Overlay, Average, Lighten, Darken, IncContrast,
// DecContrast, Color, ColorWithSaturation, ColorMulSaturation, CopyS, CopyV and AlphaBlend's longer runs go through
// the vectorised pixel kernels (four, eight or sixteen pixels a step by the processor); the others run the rule.

#include "audio/kernels/MKernels.h"
#include "gui/bitmaps/MColorOp.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace MColorOpSpan
{
  namespace Detail
  {
    inline __m128i Load(MColor const* p) noexcept { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }
    inline void Store(MColor* p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    inline __m128i Repeat(MColor c) noexcept
    {
      std::uint32_t word;
      std::memcpy(&word, &c, 4);
      return _mm_set1_epi32(static_cast<int>(word));
    }
    // The byte mask of the alpha channel of four pixels.
    inline __m128i AlphaBytes() noexcept { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }

    // (d × (255 − w) + t × w) >> 8 on eight 16-bit lanes, w and 255 − w per lane.
    inline __m128i Mix(__m128i d, __m128i tw, __m128i inverse) noexcept
    {
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, inverse), tw), 8);
    }

    // AlphaBlend at one weight 1 … 254: the pixels' alpha bytes kept.
    inline void AlphaBlendSpan(MColor* p, int n, MColor s, unsigned w) noexcept
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const t16 = _mm_unpacklo_epi8(Repeat(s), zero);
      __m128i const tw = _mm_mullo_epi16(t16, _mm_set1_epi16(static_cast<short>(w)));
      __m128i const inverse = _mm_set1_epi16(static_cast<short>(255 - w));
      __m128i const alpha = AlphaBytes();
      auto const four = [&](__m128i d) {
        __m128i const lo = Mix(_mm_unpacklo_epi8(d, zero), tw, inverse);
        __m128i const hi = Mix(_mm_unpackhi_epi8(d, zero), tw, inverse);
        __m128i const mixed = _mm_packus_epi16(lo, hi);
        return _mm_or_si128(_mm_andnot_si128(alpha, mixed), _mm_and_si128(alpha, d));
      };
      int i = 0;
      // Eight pixels a step: two independent chains of multiplies.
      for (; i + 8 <= n; i += 8)
      {
        __m128i const a = Load(p + i), b = Load(p + i + 4);
        Store(p + i, four(a));
        Store(p + i + 4, four(b));
      }
      for (; i + 4 <= n; i += 4)
        Store(p + i, four(Load(p + i)));
      for (; i < n; ++i)
        MColorOp::Apply<MColorOp::AlphaBlend>(p[i], s, w);
    }

    // AlphaBlend with a weight per pixel: the ends w = 0 (the pixel) and w = 255 (the colour) chosen exactly. In a
    // span of four or more, a tail of one to three pixels is the last four with the lanes already done at weight 0
    // (kept exactly): short spans such as glyph rows are mostly tail.
    inline void AlphaBlendSpan(MColor* p, int n, MColor s, unsigned char const* coverage) noexcept
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const t8 = Repeat(s);
      __m128i const t16 = _mm_unpacklo_epi8(t8, zero);
      __m128i const alpha = AlphaBytes();
      __m128i const full = _mm_set1_epi16(255);
      __m128i const a1 = _mm_set1_epi16(static_cast<short>(s.A + 1));
      auto four = [&](MColor* q, std::uint32_t k) {
        if (k == 0)
          return;
        // w = ((A + 1) × coverage) >> 8 for four pixels, each spread over its four channels.
        __m128i const w = _mm_srli_epi16(
          _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(k)), zero), a1), 8);
        __m128i const w2 = _mm_unpacklo_epi16(w, w);
        __m128i const wlo = _mm_unpacklo_epi32(w2, w2), whi = _mm_unpackhi_epi32(w2, w2);
        __m128i const d = Load(q);
        __m128i const lo = Mix(_mm_unpacklo_epi8(d, zero), _mm_mullo_epi16(t16, wlo), _mm_sub_epi16(full, wlo));
        __m128i const hi = Mix(_mm_unpackhi_epi8(d, zero), _mm_mullo_epi16(t16, whi), _mm_sub_epi16(full, whi));
        __m128i mixed = _mm_packus_epi16(lo, hi);
        // Byte masks of the pixels at weight 255 (take the colour) and 0 (keep the pixel).
        __m128i const isFull = _mm_packs_epi16(_mm_cmpeq_epi16(wlo, full), _mm_cmpeq_epi16(whi, full));
        __m128i const isZero = _mm_packs_epi16(_mm_cmpeq_epi16(wlo, zero), _mm_cmpeq_epi16(whi, zero));
        mixed = _mm_or_si128(_mm_andnot_si128(isFull, mixed), _mm_and_si128(isFull, t8));
        __m128i const keep = _mm_or_si128(isZero, alpha);
        Store(q, _mm_or_si128(_mm_andnot_si128(keep, mixed), _mm_and_si128(keep, d)));
      };
      int i = 0;
      std::uint32_t k;
      for (; i + 4 <= n; i += 4)
      {
        std::memcpy(&k, coverage + i, 4);
        four(p + i, k);
      }
      if (i < n && n >= 4)
      {
        int const j = n - 4;
        std::memcpy(&k, coverage + j, 4);
        k &= ~((1u << (8 * (i - j))) - 1u); // little-endian: the low bytes are the lanes done
        four(p + j, k);
      }
      else
        for (; i < n; ++i)
          MColorOp::Apply<MColorOp::AlphaBlend>(p[i], s, ((unsigned(s.A) + 1u) * coverage[i]) >> 8);
    }

    // Copy at one weight: every pixel becomes the colour with alpha w.
    inline void CopySpan(MColor* p, int n, MColor c) noexcept
    {
      __m128i const v = Repeat(c);
      int i = 0;
      for (; i + 16 <= n; i += 16)
      {
        Store(p + i, v);
        Store(p + i + 4, v);
        Store(p + i + 8, v);
        Store(p + i + 12, v);
      }
      for (; i + 4 <= n; i += 4)
        Store(p + i, v);
      for (; i < n; ++i)
        p[i] = c;
    }

    // The weights ((A + 1) × coverage) >> 8 of four pixels in the low four 16-bit lanes.
    inline __m128i Weights(unsigned char const* coverage, unsigned char a) noexcept
    {
      int k;
      std::memcpy(&k, coverage, 4);
      __m128i const c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(k), _mm_setzero_si128());
      return _mm_srli_epi16(_mm_mullo_epi16(c16, _mm_set1_epi16(static_cast<short>(a + 1))), 8);
    }

    // Copy with a weight per pixel: the colour with alpha w_i.
    inline void CopySpan(MColor* p, int n, MColor c, unsigned char const* coverage) noexcept
    {
      __m128i const rgb = _mm_andnot_si128(AlphaBytes(), Repeat(c));
      int i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const w32 = _mm_unpacklo_epi16(Weights(coverage + i, c.A), _mm_setzero_si128());
        Store(p + i, _mm_or_si128(rgb, _mm_slli_epi32(w32, 24)));
      }
      for (; i < n; ++i)
        p[i] = MColor(c.R, c.G, c.B, static_cast<unsigned char>(MColorOp::ShapeWeight(c.A, coverage[i])));
    }

    // Add and Subtract with a weight per pixel: ((s + 1) × w_i) >> 8 per channel (at most 65 280 before the shift).
    template<bool Adding>
    inline void AddSpan(MColor* p, int n, MColor s, unsigned char const* coverage) noexcept
    {
      __m128i const zero = _mm_setzero_si128();
      __m128i const s1 = _mm_add_epi16(_mm_unpacklo_epi8(_mm_andnot_si128(AlphaBytes(), Repeat(s)), zero),
                                       _mm_set_epi16(0, 1, 1, 1, 0, 1, 1, 1));
      int i = 0;
      for (; i + 4 <= n; i += 4)
      {
        __m128i const w2 = _mm_unpacklo_epi16(Weights(coverage + i, s.A), Weights(coverage + i, s.A));
        __m128i const elo = _mm_srli_epi16(_mm_mullo_epi16(s1, _mm_unpacklo_epi32(w2, w2)), 8);
        __m128i const ehi = _mm_srli_epi16(_mm_mullo_epi16(s1, _mm_unpackhi_epi32(w2, w2)), 8);
        __m128i const e = _mm_packus_epi16(elo, ehi);
        Store(p + i, Adding ? _mm_adds_epu8(Load(p + i), e) : _mm_subs_epu8(Load(p + i), e));
      }
      for (; i < n; ++i)
        MColorOp::Apply<Adding ? MColorOp::Add : MColorOp::Subtract>(p[i], s, MColorOp::ShapeWeight(s.A, coverage[i]));
    }

    // Add and Subtract at one weight: the same amount per channel, saturated; alpha untouched (amount 0).
    template<bool Adding>
    inline void AddSpan(MColor* p, int n, MColor s, unsigned w) noexcept
    {
      auto amount = [w](unsigned c) { return static_cast<unsigned char>(((c + 1u) * w) >> 8); };
      __m128i const e = Repeat(MColor(amount(s.R), amount(s.G), amount(s.B), 0));
      auto const op = [&e](__m128i d) { return Adding ? _mm_adds_epu8(d, e) : _mm_subs_epu8(d, e); };
      int i = 0;
      // Sixteen pixels a step: four independent loads and stores keep the load and store ports busy.
      for (; i + 16 <= n; i += 16)
      {
        __m128i const a = Load(p + i), b = Load(p + i + 4), c = Load(p + i + 8), d = Load(p + i + 12);
        Store(p + i, op(a));
        Store(p + i + 4, op(b));
        Store(p + i + 8, op(c));
        Store(p + i + 12, op(d));
      }
      for (; i + 4 <= n; i += 4)
        Store(p + i, Adding ? _mm_adds_epu8(Load(p + i), e) : _mm_subs_epu8(Load(p + i), e));
      for (; i < n; ++i)
        MColorOp::Apply<Adding ? MColorOp::Add : MColorOp::Subtract>(p[i], s, w);
    }

    /// Operation V's pixel kernels, where its shape form has them: one run (`Row`) and one weight over rows (`Rows`).
    template<MColorOp::Enum V>
    struct ShapeKernels;
#define VH_COLOUR_OP_KERNELS(Name)                                                                                    \
  template<>                                                                                                           \
  struct ShapeKernels<MColorOp::Name>                                                                                  \
  {                                                                                                                    \
    static constexpr auto& Row = MPixel_##Name##ShapePtr;                                                              \
    static constexpr auto& Rows = MPixel_##Name##ShapeRowsPtr;                                                         \
  };
    VH_COLOUR_OP_KERNELS(AlphaBlend)
    VH_COLOUR_OP_KERNELS(ModulateScreen)
    VH_COLOUR_OP_KERNELS(ScreenModulate)
    VH_COLOUR_OP_KERNELS(Overlay)
    VH_COLOUR_OP_KERNELS(Average)
    VH_COLOUR_OP_KERNELS(Lighten)
    VH_COLOUR_OP_KERNELS(Darken)
    VH_COLOUR_OP_KERNELS(IncContrast)
    VH_COLOUR_OP_KERNELS(DecContrast)
    VH_COLOUR_OP_KERNELS(ColorMulSaturation)
    VH_COLOUR_OP_KERNELS(CopyV)
    VH_COLOUR_OP_KERNELS(Color)
    VH_COLOUR_OP_KERNELS(ColorWithSaturation)
    VH_COLOUR_OP_KERNELS(CopyS)
#undef VH_COLOUR_OP_KERNELS

    /// AlphaBlend's shortest run for its pixel kernel: below it the kernel's set-up and padded tail cost more than
    /// the inline four-pixel loops (glyph and edge spans are mostly that short).
    inline constexpr int AlphaBlendKernelRun = 32;

    /// Copy's shortest one-weight run for the fill kernel (32-byte stores in the wide builds): below it the call
    /// costs more than the inline stores.
    inline constexpr int FillKernelRun = 64;

    /// Whether operation V's shape form has a pixel kernel.
    template<MColorOp::Enum V>
    inline constexpr bool HasKernel = requires { ShapeKernels<V>::Row; };

    /// Operation V's pixel kernel over `n` pixels, at `coverage[i]` or, without it, at `uniform` for all.
    template<MColorOp::Enum V>
    inline void Kernel(MColor const& colour, MColor* p, int n, unsigned char const* coverage, unsigned uniform) noexcept
    {
      ShapeKernels<V>::Row(reinterpret_cast<unsigned char*>(p), n, reinterpret_cast<unsigned char const*>(&colour),
                           coverage, uniform);
    }
  } // namespace Detail

  /// Applies `op`'s shape form at `coverage` to the `n` pixels from `p`. [any thread; no allocation]
  template<class Op>
  void Shape(Op const& op, MColor* p, int n, unsigned char coverage) noexcept
  {
    constexpr MColorOp::Enum V = Op::Value;
    unsigned const w = MColorOp::ShapeWeight(op.Color.A, coverage);
    if constexpr (V == MColorOp::Copy)
    {
      MColor const c(op.Color.R, op.Color.G, op.Color.B, static_cast<unsigned char>(w));
      if (n >= Detail::FillKernelRun)
        MPixel_FillRowsPtr(reinterpret_cast<unsigned char*>(p), 0, n, 1, c.GetWord());
      else
        Detail::CopySpan(p, n, c);
    }
    else if constexpr (V == MColorOp::AlphaBlend)
    {
      if (w == 0)
        return;
      if (n >= Detail::AlphaBlendKernelRun)
      {
        Detail::Kernel<V>(op.Color, p, n, nullptr, coverage);
        return;
      }
      if (w == 255)
      {
        for (int i = 0; i < n; ++i)
          p[i] = MColor(op.Color.R, op.Color.G, op.Color.B, p[i].A);
        return;
      }
      Detail::AlphaBlendSpan(p, n, op.Color, w);
    }
    else if constexpr (V == MColorOp::Add || V == MColorOp::Subtract)
      Detail::AddSpan<V == MColorOp::Add>(p, n, op.Color, w);
    else if constexpr (Detail::HasKernel<V>)
      Detail::Kernel<V>(op.Color, p, n, nullptr, coverage);
    else
      for (int i = 0; i < n; ++i)
        MColorOp::Apply<V>(p[i], op.Color, w);
  }

  /// Applies `op`'s shape form at `coverage` to `n` pixels on each of `rows` rows from `p`, `stride` pixels apart: a
  /// rectangle in one call, so the pixel kernels set up once. [any thread; no allocation]
  template<class Op>
  void ShapeRows(Op const& op, MColor* p, std::ptrdiff_t stride, int n, int rows, unsigned char coverage) noexcept
  {
    if constexpr (Op::Value == MColorOp::Copy)
    {
      MColor const c(op.Color.R, op.Color.G, op.Color.B,
                     static_cast<unsigned char>(MColorOp::ShapeWeight(op.Color.A, coverage)));
      MPixel_FillRowsPtr(reinterpret_cast<unsigned char*>(p), stride * std::ptrdiff_t(sizeof(MColor)), n, rows,
                         c.GetWord());
      return;
    }
    if constexpr (Detail::HasKernel<Op::Value>)
      if (Op::Value != MColorOp::AlphaBlend || n >= Detail::AlphaBlendKernelRun)
      {
        Detail::ShapeKernels<Op::Value>::Rows(reinterpret_cast<unsigned char*>(p),
                                              stride * std::ptrdiff_t(sizeof(MColor)), n, rows,
                                              reinterpret_cast<unsigned char const*>(&op.Color), coverage);
        return;
      }
    for (int y = 0; y < rows; ++y)
      Shape(op, p + y * stride, n, coverage);
  }

  /// Applies `op`'s shape form to the `n` pixels from `p`, pixel i at `coverage[i]`. [any thread; no allocation]
  template<class Op>
  void Shape(Op const& op, MColor* p, int n, unsigned char const* coverage) noexcept
  {
    if constexpr (Op::Value == MColorOp::AlphaBlend)
    {
      if (n >= Detail::AlphaBlendKernelRun)
        Detail::Kernel<Op::Value>(op.Color, p, n, coverage, 0);
      else
        Detail::AlphaBlendSpan(p, n, op.Color, coverage);
    }
    else if constexpr (Op::Value == MColorOp::Copy)
      Detail::CopySpan(p, n, op.Color, coverage);
    else if constexpr (Op::Value == MColorOp::Add || Op::Value == MColorOp::Subtract)
      Detail::AddSpan<Op::Value == MColorOp::Add>(p, n, op.Color, coverage);
    else if constexpr (Detail::HasKernel<Op::Value>)
      Detail::Kernel<Op::Value>(op.Color, p, n, coverage, 0);
    else
      for (int i = 0; i < n; ++i)
        op.ProcessShapePixel(p[i], coverage[i]);
  }
} // namespace MColorOpSpan
