#pragma once

// The bitmap's bilinear sample (MBitmap::GetItemf is SetRow then At) split into its row part and its column part, so
// the blits that sample a whole row at one y find the row's cell and weight once, inline. Positions are limited to
// the bitmap (NaN as 0); the cell is the truncated position, at most the last but one column (row); the weights are
// 255 × fraction rounded to the nearest integer in the current rounding mode (lrint); 0 takes the cell's pixel, 255
// the next one, and any other weight mixes each channel as (b × w + a × (255 − w)) >> 8, first along both rows, then
// between them. A bitmap one pixel wide (high) is read in its one column (row). [any thread; no allocation]

#include "audio/kernels/MKernels.h"
#include "audio/types/MColor.h"
#include "gui/bitmaps/MSamplingRules.h"

#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

class MBilinearSampler
{
public:
  /// `pixels` of a `width` × `height` bitmap (both at least 1), rows `width` apart.
  MBilinearSampler(MColor const* pixels, int width, int height) noexcept
    : m_pixels(pixels), m_width(width), m_height(height)
  {
  }

  /// The rows sampled from now on: those around y.
  void SetRow(float y) noexcept
  {
    y = MSamplingRules::ClampPosition(y, m_height - 1);
    int iy = int(y);
    if (m_height >= 2 && iy > m_height - 2)
      iy = m_height - 2;
    m_wy = Weight(y - float(iy));
    m_upper = m_pixels + std::ptrdiff_t(iy) * m_width;
    m_rowOnly = m_height < 2 || m_wy == 0;
    m_lower = m_rowOnly ? m_upper : m_upper + m_width;
  }

  /// SetRow for a position whose cell row `iy` and weight `wy` are already found as SetRow finds them.
  [[gnu::always_inline]] void SetCellRow(int iy, unsigned wy) noexcept
  {
    m_wy = wy;
    m_upper = m_pixels + std::ptrdiff_t(iy) * m_width;
    m_rowOnly = m_height < 2 || m_wy == 0;
    m_lower = m_rowOnly ? m_upper : m_upper + m_width;
  }

  /// The one source row the current rows sample without mixing down (weight 0 or 255), else null.
  MColor const* SingleRow() const noexcept { return m_rowOnly ? m_upper : m_wy == 255 ? m_lower : nullptr; }

  /// The cell column and horizontal weight of position x, as At finds them.
  void Column(float x, int& ix, unsigned& wx) const noexcept
  {
    x = MSamplingRules::ClampPosition(x, m_width - 1);
    ix = int(x);
    if (m_width >= 2 && ix > m_width - 2)
      ix = m_width - 2;
    wx = Weight(x - float(ix));
  }

  /// The sample at x on the rows of SetRow.
  [[gnu::always_inline]] MColor At(float x) const noexcept
  {
    int ix;
    unsigned wx;
    Column(x, ix, wx);
    return AtCell(ix, wx);
  }

  /// The sample of cell column `ix` at weight `wx` (from Column) on the rows of SetRow. The mixes run on the four
  /// channels at once in 16-bit lanes (p × (255 − w) + q × w stays below 65 536), the same integers as the
  /// per-channel rule.
  [[gnu::always_inline]] MColor AtCell(int ix, unsigned wx) const noexcept
  {
    if (m_width < 2 || wx == 0 || wx == 255)
    {
      int const column = m_width >= 2 && wx == 255 ? ix + 1 : ix;
      MColor const upper = m_upper[column];
      if (m_rowOnly)
        return upper;
      MColor const lower = m_lower[column];
      return m_wy == 255 ? lower : Mix(upper, lower, m_wy);
    }
    __m128i const zero = _mm_setzero_si128();
    short const a = static_cast<short>(255 - wx), b = static_cast<short>(wx);
    __m128i const weights = _mm_setr_epi16(a, a, a, a, b, b, b, b);
    // The pair (p, q) of one row in 16-bit lanes, mixed into lanes 0 … 3.
    auto along = [&](MColor const* line) {
      __m128i const pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(line + ix)), zero);
      __m128i const products = _mm_mullo_epi16(pair, weights);
      return _mm_srli_epi16(_mm_add_epi16(products, _mm_unpackhi_epi64(products, products)), 8);
    };
    __m128i result = along(m_upper);
    if (!m_rowOnly)
    {
      __m128i const lower = along(m_lower);
      result = m_wy == 255 ? lower
                           : _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(result, _mm_set1_epi16(short(255 - m_wy))),
                                                          _mm_mullo_epi16(lower, _mm_set1_epi16(short(m_wy)))),
                                            8);
    }
    return MColor::FromWord(std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(result, result))));
  }

  /// The weight w of a column spread over a pixel's four 16-bit channel lanes, the form Samples takes.
  static std::uint64_t Spread(unsigned w) noexcept { return std::uint64_t(w) * 0x0001000100010001ull; }

  /// out[i] = AtCell(cell[i], w_i) for i = 0 … n − 1, the weights w_i given as Spread(w_i), on a bitmap at least
  /// 2 × 2: four samples at a time, the same integers (the mixes with weights 0 and 255 replaced by the pixel).
  void Samples(MColor* out, int const* cell, std::uint64_t const* spread, std::ptrdiff_t n) const noexcept
  {
    __m128i const zero = _mm_setzero_si128();
    __m128i const full = _mm_set1_epi16(255);
    bool const two = SingleRow() == nullptr;
    MColor const* const upper = two ? m_upper : SingleRow();
    __m128i const wy = _mm_set1_epi16(short(m_wy)), wyInverse = _mm_set1_epi16(short(255 - m_wy));
    // Two samples of one row in 16-bit lanes, pixel i in lanes 0 … 3: p × (255 − w) + q × w >> 8, or p (w = 0), q (255).
    auto along = [&](MColor const* line, int c0, int c1, __m128i w) {
      __m128i const a = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(line + c0));
      __m128i const b = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(line + c1));
      __m128i const pq = _mm_unpacklo_epi32(a, b); // p_i, p_i+1, q_i, q_i+1
      __m128i const p = _mm_unpacklo_epi8(pq, zero), q = _mm_unpackhi_epi8(pq, zero);
      __m128i mixed = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(p, _mm_sub_epi16(full, w)), _mm_mullo_epi16(q, w)), 8);
      __m128i const isZero = _mm_cmpeq_epi16(w, zero), isFull = _mm_cmpeq_epi16(w, full);
      mixed = _mm_or_si128(_mm_andnot_si128(isZero, mixed), _mm_and_si128(isZero, p));
      return _mm_or_si128(_mm_andnot_si128(isFull, mixed), _mm_and_si128(isFull, q));
    };
    auto pair = [&](std::ptrdiff_t i) {
      __m128i const w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(spread + i));
      __m128i const top = along(upper, cell[i], cell[i + 1], w);
      if (!two)
        return top;
      __m128i const bottom = along(m_lower, cell[i], cell[i + 1], w);
      return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(top, wyInverse), _mm_mullo_epi16(bottom, wy)), 8);
    };
    std::ptrdiff_t i = 0;
    for (; i + 4 <= n; i += 4)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(pair(i), pair(i + 2)));
    for (int j = 0; j < int(n & 3); ++j) // the last one to three
      out[i + j] = AtCell(cell[i + j], unsigned(spread[i + j] & 0xFF));
  }

  /// The column factors of weight w (0 … 255) that Row takes, each spread over four 16-bit lanes: a = 255 − w and
  /// b = w, with (256, 0) for w = 0 and (0, 256) for w = 255, which give the pixel itself.
  static void Factors(unsigned w, std::uint64_t& a, std::uint64_t& b) noexcept
  {
    a = Spread(w == 0 ? 256u : w == 255 ? 0u : 255u - w);
    b = Spread(w == 0 ? 0u : w == 255 ? 256u : w);
  }

  /// Samples with Samples' integers through the vectorised pixel kernel (eight at a time where the processor has
  /// AVX2), on a bitmap at least 2 wide: factors[i] and factors[n + i] are Factors of sample i's column weight.
  void Row(MColor* out, int const* cell, std::uint64_t const* factors, int n) const noexcept
  {
    MColor const* const single = SingleRow();
    MPixel_BilinearRowPtr(reinterpret_cast<unsigned char*>(out),
                          reinterpret_cast<unsigned char const*>(single ? single : m_upper),
                          single ? nullptr : reinterpret_cast<unsigned char const*>(m_lower), cell, factors, n, m_wy);
  }

  /// lrint(255 × fraction) for a fraction in 0 … 1.
  static unsigned Weight(float fraction) noexcept
  {
    return unsigned(_mm_cvtss_si32(_mm_set_ss(255.0f * fraction)));
  }

  /// (b × w + a × (255 − w)) >> 8 per channel.
  static MColor Mix(MColor a, MColor b, unsigned w) noexcept
  {
    return MColor(MSamplingRules::Mix(a.R, b.R, w), MSamplingRules::Mix(a.G, b.G, w), MSamplingRules::Mix(a.B, b.B, w),
                  MSamplingRules::Mix(a.A, b.A, w));
  }

private:
  MColor const* m_pixels;
  int m_width, m_height;
  MColor const* m_upper = nullptr;
  MColor const* m_lower = nullptr;
  unsigned m_wy = 0;
  bool m_rowOnly = true;
};
