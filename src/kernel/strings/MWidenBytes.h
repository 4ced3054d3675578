#pragma once

// Widening of 8-bit text into characters, sixteen bytes a step: strings built from bytes and the XML readers' 7-bit
// runs both pass here, once per name and value.

#include "kernel/strings/MChar.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace MStringDetail
{
  /// Writes the n bytes at bytes as n characters (each byte its own code, 0 to 255) at out. [no allocation]
  inline void WidenBytes(unsigned char const* bytes, int n, MChar* out) noexcept
  {
    int i = 0;
#ifdef __SSE2__
    __m128i const zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
    {
      __m128i b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(b, zero));
    }
    auto widenEight = [&](int at) {
      __m128i b = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(bytes + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(b, zero));
    };
    if (i + 8 <= n)
    {
      widenEight(i);
      i += 8;
    }
    // A rest of up to seven after eight or more: the last eight again, overlapping what they wrote with the same.
    if (i < n && n >= 8)
    {
      widenEight(n - 8);
      i = n;
    }
#endif
    for (; i < n; ++i)
      out[i] = MChar(static_cast<unsigned short>(bytes[i]));
  }
} // namespace MStringDetail
