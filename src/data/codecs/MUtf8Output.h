#pragma once

// UTF-8 written straight into a writer's room, with or without the text XML escapes, under the UTF-8 codec's rules
// (see MEncoding: a surrogate without its partner is dropped, a high one together with the unit after it). Shared
// by the text writer and the byte forms of strings. The caller reserves MaxBytesPerUnit (escaped) or
// MaxPlainBytesPerUnit bytes a unit plus Slack.

#include "data/codecs/MEscapeConvertor.h"
#include "kernel/strings/MString.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace MUtf8Output
{
  // The written form of each escaped seven-bit character, padded so that it is copied as one eight-byte block.
  struct EscapeForms
  {
    unsigned char Length[128] = {};
    char Form[128][8] = {};

    constexpr EscapeForms() noexcept
    {
      for (MEscapeConvertor::Entry const& entry : MEscapeConvertor::Table)
      {
        unsigned c = entry.Character.Code;
        int n = int(std::char_traits<char>::length(entry.Name));
        if (c >= 128 || Length[c] != 0 || n + 2 > int(sizeof Form[c]))
          continue;
        Form[c][0] = '&';
        for (int k = 0; k < n; ++k)
          Form[c][k + 1] = entry.Name[k];
        Form[c][n + 1] = ';';
        Length[c] = static_cast<unsigned char>(n + 2);
      }
    }
  };

  inline constexpr EscapeForms Forms{};

  // Every escaped character is seven-bit, so the fast paths may treat all others as plain.
  static_assert(
      []
      {
        for (MEscapeConvertor::Entry const& entry : MEscapeConvertor::Table)
          if (entry.Character.Code >= 128 || Forms.Length[entry.Character.Code] == 0)
            return false;
        return true;
      }());

  // Bytes a unit may take at most: an escaped character ("&quot;"), otherwise three for a unit of the basic plane
  // (a surrogate pair takes four for two units). Slack covers the eight-byte copies that end past what they count.
  inline constexpr long long MaxBytesPerUnit = 6;
  inline constexpr long long MaxPlainBytesPerUnit = 3;
  inline constexpr long long Slack = 16;

  inline unsigned char* EncodeUnit(unsigned code, unsigned char* out) noexcept
  {
    if (code < 0x800)
    {
      out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      return out + 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return out + 3;
  }

  // The UTF-8 codec's rules, unit by unit, over the text as the escape convertor would have changed it: a high
  // surrogate waits for its low one; a low one alone is dropped; a high one followed by anything else is dropped
  // together with that unit, which for an escaped character is the reference's '&'. `high` carries a waiting high
  // surrogate from one piece of a text to the next.
  template<bool Escape>
  inline unsigned char* PutUnit(unsigned c, unsigned char* o, unsigned& high) noexcept
  {
    if (c < 0x80)
    {
      if (Escape)
        if (unsigned length = Forms.Length[c])
        {
          unsigned skip = high ? 1 : 0;
          high = 0;
          std::memcpy(o, Forms.Form[c] + skip, 8);
          return o + (length - skip);
        }
      if (high)
      {
        high = 0;
        return o;
      }
      *o = static_cast<unsigned char>(c);
      return o + 1;
    }
    if (high)
    {
      if (c >= 0xDC00 && c <= 0xDFFF)
      {
        unsigned code = 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00);
        o[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        o += 4;
      }
      high = 0;
      return o;
    }
    if (c >= 0xD800 && c <= 0xDFFF)
    {
      if (c <= 0xDBFF)
        high = c;
      return o;
    }
    return EncodeUnit(c, o);
  }

#ifdef __SSE2__
  // A bit per byte of the eight units' lanes that hold a seven-bit unit.
  inline int AsciiMaskWide(__m128i v) noexcept
  {
    return _mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128()));
  }

  // A bit per byte of the lanes that hold a unit written as it stands: seven-bit and (with Escape) not escaped.
  template<bool Escape>
  inline int PlainMaskWide(__m128i v) noexcept
  {
    __m128i plain = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
    if (Escape)
    {
      __m128i special = [v]<std::size_t... K>(std::index_sequence<K...>)
      {
        return (_mm_setzero_si128() | ... |
                _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(MEscapeConvertor::Table[K].Character.Code))));
      }
      (std::make_index_sequence<MEscapeConvertor::EntryCount>());
      plain = _mm_andnot_si128(special, plain);
    }
    return _mm_movemask_epi8(plain);
  }

  // A bit per byte that is not written as it stands.
  template<bool Escape>
  inline int PlainMaskNarrow(__m128i v) noexcept
  {
    int high = _mm_movemask_epi8(v);
    if (Escape)
    {
      __m128i special = [v]<std::size_t... K>(std::index_sequence<K...>)
      {
        return (_mm_setzero_si128() | ... |
                _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(MEscapeConvertor::Table[K].Character.Code))));
      }
      (std::make_index_sequence<MEscapeConvertor::EntryCount>());
      high |= _mm_movemask_epi8(special);
    }
    return high;
  }
#endif

  // n seven-bit characters, each escaped one in its written form.
  inline unsigned char* PutAsciiEscaped(unsigned char const* bytes, int n, unsigned char* o) noexcept
  {
    for (int k = 0; k < n; ++k)
    {
      unsigned c = bytes[k];
      if (unsigned length = Forms.Length[c])
      {
        std::memcpy(o, Forms.Form[c], 8);
        o += length;
      }
      else
        *o++ = static_cast<unsigned char>(c);
    }
    return o;
  }

  // Encodes n units of 16 bits; the room holds MaxBytesPerUnit * n + Slack bytes.
  template<bool Escape>
  inline unsigned char* PutWide(MChar const* chars, int n, unsigned char* o, unsigned& high) noexcept
  {
    int i = 0;
#ifdef __SSE2__
    // Seven-bit text, the common case, eight units a step (packed to bytes, escaped characters replaced from the
    // packed bytes); anything else, and a surrogate waiting from the piece before, goes to the general loop below.
    if (high == 0 && n >= 2 && n < 8)
    {
      // Two overlapping loads of four or two units; the lanes above a load are zero, which is plain.
      int k = n >= 4 ? 4 : 2;
      __m128i a, b;
      if (k == 4)
      {
        a = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(chars));
        b = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(chars + n - 4));
      }
      else
      {
        int first, last;
        std::memcpy(&first, chars, 4);
        std::memcpy(&last, chars + n - 2, 4);
        a = _mm_cvtsi32_si128(first);
        b = _mm_cvtsi32_si128(last);
      }
      if ((AsciiMaskWide(a) & AsciiMaskWide(b)) == 0xFFFF)
      {
        int bytesA = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        int bytesB = _mm_cvtsi128_si32(_mm_packus_epi16(b, b));
        // Where the blocks overlap they hold the same characters.
        unsigned char packed[8] = {};
        std::memcpy(packed + n - k, &bytesB, 4);
        std::memcpy(packed, &bytesA, std::size_t(k));
        if (!Escape || (PlainMaskWide<Escape>(a) & PlainMaskWide<Escape>(b)) == 0xFFFF)
        {
          std::memcpy(o, packed, 8);
          return o + n;
        }
        return PutAsciiEscaped(packed, n, o);
      }
    }
    else if (high == 0 && n >= 8)
    {
      for (; i + 8 <= n; i += 8)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + i));
        __m128i packed = _mm_packus_epi16(v, v);
        if (PlainMaskWide<Escape>(v) == 0xFFFF)
        {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
          o += 8;
          continue;
        }
        if (AsciiMaskWide(v) != 0xFFFF)
          break;
        unsigned char bytes[16];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
        o = PutAsciiEscaped(bytes, 8, o);
      }
      if (i == n)
        return o;
      if (i + 8 > n)
      {
        // The last units in one step that overlaps the one before: the overlapped units, when plain, were written
        // as the last bytes.
        int r = n - i;
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + n - 8));
        __m128i packed = _mm_packus_epi16(v, v);
        if (PlainMaskWide<Escape>(v) == 0xFFFF)
        {
          _mm_storel_epi64(reinterpret_cast<__m128i*>(o - (8 - r)), packed);
          return o + r;
        }
        if (AsciiMaskWide(v) == 0xFFFF)
        {
          unsigned char bytes[16];
          _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
          return PutAsciiEscaped(bytes + 8 - r, r, o);
        }
      }
    }
#endif
    while (i < n)
    {
#ifdef __SSE2__
      // Eight plain units a step, then eight two-byte units (U+0080 to U+07FF: Latin, Greek, Cyrillic, Hebrew,
      // Arabic text) a step; a step that finds anything else leaves its eight units to the loops below.
      while (high == 0 && i + 8 <= n)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + i));
        if (PlainMaskWide<Escape>(v) != 0xFFFF)
          break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
        o += 8;
        i += 8;
      }
      while (high == 0 && i + 8 <= n)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + i));
        __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                           _mm_setzero_si128());
        __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                          _mm_setzero_si128());
        if (_mm_movemask_epi8(_mm_andnot_si128(below80, below800)) != 0xFFFF)
          break;
        // Each unit's lead byte 110xxxxx in the low half of its lane, the continuation 10xxxxxx in the high half.
        __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
        __m128i next = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(lead, _mm_slli_epi16(next, 8)));
        o += 16;
        i += 8;
      }
#endif
      // A run of units outside seven bits and outside the surrogates goes through the encoder in one loop: none of
      // them is escaped or waits for a partner.
      if (high == 0 && i < n && chars[i].Code >= 0x80)
      {
        int start = i;
        for (; i < n; ++i)
        {
          unsigned c = chars[i].Code;
          if (c < 0x80 || c - 0xD800u < 0x800u)
            break;
          o = EncodeUnit(c, o);
        }
        if (i != start)
          continue;
      }
      int stop = n - i > 8 ? i + 8 : n;
      for (; i < stop; ++i)
        o = PutUnit<Escape>(chars[i].Code, o, high);
    }
    return o;
  }

  // Encodes n characters of 8-bit storage (each its own code point, so no surrogates).
  template<bool Escape>
  inline unsigned char* PutNarrow(unsigned char const* bytes, int n, unsigned char* o) noexcept
  {
    unsigned high = 0;
    int i = 0;
    while (i < n)
    {
#ifdef __SSE2__
      bool stepped = false;
      while (i + 16 <= n)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + i));
        if (PlainMaskNarrow<Escape>(v) != 0)
          break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        o += 16;
        i += 16;
        stepped = true;
      }
      if (stepped && i < n && i + 16 > n)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(bytes + n - 16));
        if (PlainMaskNarrow<Escape>(v) == 0)
        {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o - (16 - (n - i))), v);
          return o + (n - i);
        }
      }
#endif
      // A run of characters U+0080 to U+00FF, two bytes each, none escaped.
      if (i < n && bytes[i] >= 0x80)
      {
        for (; i < n && bytes[i] >= 0x80; ++i)
        {
          o[0] = static_cast<unsigned char>(0xC0 | (bytes[i] >> 6));
          o[1] = static_cast<unsigned char>(0x80 | (bytes[i] & 0x3F));
          o += 2;
        }
        continue;
      }
      int stop = n - i > 16 ? i + 16 : n;
      for (; i < stop; ++i)
        o = PutUnit<Escape>(bytes[i], o, high);
    }
    return o;
  }

  template<bool Escape>
  inline unsigned char* Put(MStringDetail::View text, int from, int n, unsigned char* o, unsigned& high) noexcept
  {
    if (text.Wide)
      return PutWide<Escape>(text.Chars() + from, n, o, high);
    return PutNarrow<Escape>(text.Bytes() + from, n, o);
  }
} // namespace MUtf8Output
