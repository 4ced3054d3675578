#pragma once

// The check a reader makes of UTF-8 it means to take as it stands, sixteen bytes a step: text in other scripts
// costs about what ASCII does instead of a branch per byte. The scalar form is the reference the vector form is
// tested against, and it finishes the last bytes.

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace MStringDetail
{
  /// True when [p, end) is plain UTF-8 text: strict UTF-8 (no overlong form, surrogate, value beyond U+10FFFF or cut
  /// sequence), without a zero byte, without U+FEFF and without a carriage return that no line feed follows.
  /// Byte by byte. [no allocation]
  inline bool IsPlainUtf8Scalar(unsigned char const* p, unsigned char const* end) noexcept
  {
    while (p < end)
    {
      unsigned c = *p;
      if (c < 0x80)
      {
        if (c == 0 || (c == '\r' && (p + 1 == end || p[1] != '\n')))
          return false;
        ++p;
        continue;
      }
      int more;
      unsigned value;
      if (c >= 0xC2 && c <= 0xDF)
        more = 1, value = c & 0x1F;
      else if (c >= 0xE0 && c <= 0xEF)
        more = 2, value = c & 0x0F;
      else if (c >= 0xF0 && c <= 0xF4)
        more = 3, value = c & 0x07;
      else
        return false;
      if (end - p <= more)
        return false;
      for (int k = 1; k <= more; ++k)
      {
        if ((p[k] & 0xC0) != 0x80)
          return false;
        value = (value << 6) | (p[k] & 0x3F);
      }
      if ((more == 2 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFEFF)) ||
          (more == 3 && (value < 0x10000 || value > 0x10FFFF)))
        return false;
      p += more + 1;
    }
    return true;
  }

  /// IsPlainUtf8Scalar, sixteen bytes a step. [no allocation]
  inline bool IsPlainUtf8(unsigned char const* p, unsigned char const* end) noexcept
  {
#ifdef __SSE2__
    // Each block is checked against the bytes one and two places on (read from the next block), so a block needs
    // two bytes after it; the last bytes go to the scalar form, from the start of a sequence still open.
    unsigned carry = 0; // continuation bytes the sequences of earlier blocks still claim, from bit 0 of this block
    __m128i const zero = _mm_setzero_si128();
    __m128i const carriage = _mm_set1_epi8('\r');
    while (end - p >= 18)
    {
      __m128i b0 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
      __m128i zeros = _mm_cmpeq_epi8(b0, zero);
      __m128i returns = _mm_cmpeq_epi8(b0, carriage);
      // The sign bit of each byte marks zeros, carriage returns and the bytes from 0x80 on.
      if (carry == 0 && _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(zeros, returns), b0)) == 0)
      {
        p += 16;
        continue;
      }
      __m128i b1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 1));
      // A zero, and a carriage return without its line feed, in any block.
      __m128i bad = _mm_or_si128(zeros, _mm_andnot_si128(_mm_cmpeq_epi8(b1, _mm_set1_epi8('\n')), returns));
      unsigned high = unsigned(_mm_movemask_epi8(b0));
      if ((high | carry) == 0)
      {
        if (_mm_movemask_epi8(bad) != 0)
          return false;
        p += 16;
        continue;
      }
      // Signed bytes: continuations are -128..-65, 2-byte leads from -64 (0xC0), 3-byte from -32, 4-byte from -16.
      unsigned leads = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-65)))) & high;
      unsigned leads3 = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-33)))) & high;
      unsigned leads4 = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-17)))) & high;
      // Every lead claims the continuation bytes after it, and only those are continuation bytes: a claim that
      // meets another lead or ASCII, or a continuation nobody claims, breaks the equality.
      unsigned claimed = carry | (leads << 1) | (leads3 << 2) | (leads4 << 3);
      if ((claimed & 0xFFFF) != (high & ~leads))
        return false;
      carry = claimed >> 16;
      // The leads that can encode a value too short (C0, C1, E0 then below A0, F0 then below 90), or a value that is
      // a surrogate (ED then from A0), beyond U+10FFFF (F4 then from 90, F5 and up) or U+FEFF (EF BB BF). Blocks
      // of 2-byte sequences alone (most alphabets) need only the first test.
      bad = _mm_or_si128(bad, _mm_cmpeq_epi8(_mm_and_si128(b0, _mm_set1_epi8(-2)), _mm_set1_epi8(-64)));
      if (leads3 == 0)
      {
        if (_mm_movemask_epi8(bad) != 0)
          return false;
        p += 16;
        continue;
      }
      __m128i b2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 2));
      __m128i const nextBelowA0 = _mm_cmplt_epi8(b1, _mm_set1_epi8(-96));
      __m128i const nextBelow90 = _mm_cmplt_epi8(b1, _mm_set1_epi8(-112));
      bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(-32)), nextBelowA0));
      bad = _mm_or_si128(bad, _mm_andnot_si128(nextBelowA0, _mm_cmpeq_epi8(b0, _mm_set1_epi8(-19))));
      bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(-16)), nextBelow90));
      bad = _mm_or_si128(bad, _mm_andnot_si128(nextBelow90, _mm_cmpeq_epi8(b0, _mm_set1_epi8(-12))));
      bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpgt_epi8(b0, _mm_set1_epi8(-12)), _mm_cmplt_epi8(b0, zero)));
      bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(b0, _mm_set1_epi8(-17)),
                                            _mm_and_si128(_mm_cmpeq_epi8(b1, _mm_set1_epi8(-69)),
                                                          _mm_cmpeq_epi8(b2, _mm_set1_epi8(-65)))));
      if (_mm_movemask_epi8(bad) != 0)
        return false;
      p += 16;
    }
    // A sequence the blocks left open is checked again whole from its lead.
    if (carry != 0)
    {
      --p;
      while ((*p & 0xC0) == 0x80)
        --p;
    }
#endif
    return IsPlainUtf8Scalar(p, end);
  }
} // namespace MStringDetail
