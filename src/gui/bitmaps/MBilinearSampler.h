#pragma once

// The bitmap's bilinear sample (MBitmap::GetItemf is SetRow then At) split into its row part and its column part, so
// the blits that sample a whole row at one y find the row's cell and weight once, inline. Positions are limited to
// the bitmap (NaN as 0); the cell is the truncated position, at most the last but one column (row); the weights are
// 255 × fraction rounded to the nearest integer in the current rounding mode (lrint); 0 takes the cell's pixel, 255
// the next one, and any other weight mixes each channel as (b × w + a × (255 − w)) >> 8, first along both rows, then
// between them. A bitmap one pixel wide (high) is read in its one column (row). [any thread; no allocation]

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
