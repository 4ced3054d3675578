#pragma once

// Characters narrowed to one byte each for the binary writers, checked on the way: the writers keep the bytes only
// when every character fits the form they write (seven-bit names, byte-wide variant texts without a zero).

#include "kernel/strings/MChar.h"

#ifdef __SSE2__
#include <cstring>
#include <emmintrin.h>
#endif

namespace MNarrowChars
{
  /// Writes the low byte of each of the n characters to out (and nothing past out + n); true when no character has
  /// a bit of `outsideBits` set and, with `zeroOutside`, none is zero. Always inline: most names and values are a
  /// few characters, for which a call costs as much as the work.
  [[gnu::always_inline]] inline bool Narrow(MChar const* chars, int n, unsigned char* out,
                                            unsigned short outsideBits, bool zeroOutside) noexcept
  {
#ifdef __SSE2__
    // Most names and values are short: from four characters on, the last step overlaps the one before it instead
    // of a tail loop (both write the same bytes where they overlap).
    if (n >= 4)
    {
      __m128i const none = _mm_setzero_si128();
      __m128i const mask = _mm_set1_epi16(static_cast<short>(outsideBits));
      __m128i anyBits = none;
      __m128i anyZero = none;
      if (n >= 8)
      {
        auto step = [&](int at)
        {
          __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + at));
          anyBits = _mm_or_si128(anyBits, _mm_and_si128(v, mask));
          anyZero = _mm_or_si128(anyZero, _mm_cmpeq_epi16(v, none));
          // Saturation changes only characters above 255, which the check refuses anyway.
          _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(v, v));
        };
        int i = 0;
        for (; i + 8 <= n; i += 8)
          step(i);
        if (i < n)
          step(n - 8);
      }
      else
      {
        // Four characters a step; the upper half of each load is zero, so only the low half counts for zeros.
        auto step = [&](int at)
        {
          __m128i v = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(chars + at));
          anyBits = _mm_or_si128(anyBits, _mm_and_si128(v, mask));
          anyZero = _mm_or_si128(anyZero, _mm_unpacklo_epi64(_mm_cmpeq_epi16(v, none), none));
          int four = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
          std::memcpy(out + at, &four, 4);
        };
        step(0);
        step(n - 4);
      }
      bool bits = _mm_movemask_epi8(_mm_cmpeq_epi16(anyBits, none)) != 0xFFFF;
      bool zero = _mm_movemask_epi8(anyZero) != 0;
      return !bits && !(zeroOutside && zero);
    }
#endif
    unsigned bits = 0;
    bool zero = false;
    for (int i = 0; i < n; ++i)
    {
      unsigned c = chars[i].Code;
      bits |= c & outsideBits;
      zero |= c == 0;
      out[i] = static_cast<unsigned char>(c);
    }
    return bits == 0 && !(zeroOutside && zero);
  }
} // namespace MNarrowChars
