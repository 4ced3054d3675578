#pragma once

// UTF-8 to UTF-16 sixteen bytes a step, for the decoders of the readers and codecs. Where text is strict UTF-8, every
// decoder of ours gives its code points as they stand, so runs of ASCII and of 2- and 3-byte sequences are decoded
// in vector lanes (a 4-byte sequence as one pair); each decoder keeps its own byte-wise rules for the rest (broken,
// overlong and cut sequences, surrogates, values beyond U+10FFFF, U+FEFF, and a zero where it ends the text).

#include "kernel/strings/MChar.h"

#include <cstddef>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace MStringDetail
{
#ifdef __SSE2__
  /// The 16 units the bytes of a block v give, each at the place of its sequence's first byte: ASCII as it is, and
  /// with `multiByte` 2- and 3-byte sequences decoded (what lands on a continuation byte is garbage that the caller
  /// drops). src holds the block's bytes, and src[16] and src[17] must be readable. [no allocation]
  [[gnu::always_inline]] inline void Utf8BlockUnits(__m128i v, unsigned char const* src, bool multiByte,
                                                    MChar* units) noexcept
  {
    __m128i const zero = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(v, zero);
    __m128i hi = _mm_unpackhi_epi8(v, zero);
    if (multiByte)
    {
      __m128i b1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(src + 1));
      __m128i b2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(src + 2));
      __m128i const six = _mm_set1_epi16(0x3F);
      __m128i const five = _mm_set1_epi16(0x1F);
      __m128i const above2 = _mm_set1_epi16(0xBF);
      __m128i const above3 = _mm_set1_epi16(0xDF);
      auto decode = [&](__m128i w0, __m128i w1, __m128i w2) {
        __m128i tail1 = _mm_and_si128(w1, six);
        __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(w0, five), 6), tail1);
        __m128i three = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(w0, 12), _mm_slli_epi16(tail1, 6)),
                                     _mm_and_si128(w2, six));
        __m128i is2 = _mm_cmpgt_epi16(w0, above2);
        __m128i is3 = _mm_cmpgt_epi16(w0, above3);
        __m128i r = _mm_or_si128(_mm_andnot_si128(is2, w0), _mm_and_si128(is2, two));
        return _mm_or_si128(_mm_andnot_si128(is3, r), _mm_and_si128(is3, three));
      };
      lo = decode(lo, _mm_unpacklo_epi8(b1, zero), _mm_unpacklo_epi8(b2, zero));
      hi = decode(hi, _mm_unpackhi_epi8(b1, zero), _mm_unpackhi_epi8(b2, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + 8), hi);
  }
#endif

#ifdef __SSE2__
  /// DecodeUtf8Blocks over [p, stop), where 18 bytes are readable from every place before stop and the sequences
  /// end by `end`.
  template<bool ZeroIsText>
  [[gnu::always_inline]] inline unsigned char const* DecodeUtf8Steps(unsigned char const* p, unsigned char const* stop,
                                                                   unsigned char const* end, MChar* out,
                                                                   int& n) noexcept
  {
    __m128i const zero = _mm_setzero_si128();
    alignas(16) MChar units[16];
    int w = n; // kept apart from n, which the vector stores could otherwise change
    while (p < stop)
    {
      // A run of ASCII first: sixteen units stored, as many kept as the run is long (often none).
      __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w + 8), _mm_unpackhi_epi8(v, zero));
      // The bytes that end it: those from 0x80 on, and a zero where it ends the text.
      unsigned stops = unsigned(_mm_movemask_epi8(v));
      if (!ZeroIsText)
        stops |= unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
      long long left = end - p;
      long long run = __builtin_ctz(stops | 0x10000u);
      if (run >= left)
      {
        w += int(left);
        p = end;
        break;
      }
      w += int(run);
      p += run;
      if (run == 16)
        continue;
      left -= run;
      // Then the sequences from the byte that ended the run, read from there.
      if (run != 0)
      {
        if (p >= stop)
          break;
        v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
      }
      if (*p < 0x80)
        break; // a zero that ends the text
      // Signed bytes: continuations are -128..-65, leads of valid 2-byte sequences -62..-33 (C2 to DF).
      unsigned conts = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
      unsigned leads2 = unsigned(_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
      // A run of 2-byte sequences, each a 16-bit word of lead and continuation: eight units stored.
      long long pairs = __builtin_ctz(~((leads2 & 0x5555u) | (conts & 0xAAAAu))) / 2;
      if (pairs > left / 2)
        pairs = left / 2;
      if (pairs != 0)
      {
        __m128i units2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6),
                                      _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), units2);
        w += int(pairs);
        p += 2 * pairs;
        continue;
      }
      // A run of 3-byte sequences (leads E0 to EF at every third byte), up to the first whose value is too short
      // for its length (E0 then below A0), a surrogate (ED then from A0) or U+FEFF (EF BB BF): five units stored.
      unsigned leads3 = unsigned(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)))));
      long long triples = __builtin_ctz(~((leads3 & 0x1249u) | (conts & 0x6DB6u))) / 3;
      if (triples > left / 3)
        triples = left / 3;
      if (triples != 0)
      {
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 1));
        __m128i b2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 2));
        __m128i const nextBelowA0 = _mm_cmplt_epi8(b1, _mm_set1_epi8(-96));
        __m128i bad = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-32)), nextBelowA0);
        bad = _mm_or_si128(bad, _mm_andnot_si128(nextBelowA0, _mm_cmpeq_epi8(v, _mm_set1_epi8(-19))));
        bad = _mm_or_si128(bad, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(-17)),
                                              _mm_and_si128(_mm_cmpeq_epi8(b1, _mm_set1_epi8(-69)),
                                                            _mm_cmpeq_epi8(b2, _mm_set1_epi8(-65)))));
        unsigned faults = unsigned(_mm_movemask_epi8(bad)) & 0x1249u;
        if (faults != 0 && __builtin_ctz(faults) / 3 < triples)
          triples = __builtin_ctz(faults) / 3;
        if (triples != 0)
        {
          Utf8BlockUnits(v, p, true, units);
          out[w] = units[0];
          out[w + 1] = units[3];
          out[w + 2] = units[6];
          out[w + 3] = units[9];
          out[w + 4] = units[12];
          w += int(triples);
          p += 3 * triples;
          continue;
        }
      }
      // One 4-byte sequence (F0 then from 90, F1 to F3, F4 then below 90): a surrogate pair.
      if (left >= 4 && p[0] - 0xF0u < 5u && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
          (p[3] & 0xC0) == 0x80)
      {
        unsigned value = (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        if (value - 0x10000u < 0x100000u)
        {
          value -= 0x10000u;
          out[w] = MChar(static_cast<unsigned short>(0xD800 + (value >> 10)));
          out[w + 1] = MChar(static_cast<unsigned short>(0xDC00 + (value & 0x3FF)));
          w += 2;
          p += 4;
          continue;
        }
      }
      break;
    }
    n = w;
    return p;
  }
#endif

  /// Decodes the UTF-8 of [p, end) into out from out[n] on, while it is valid UTF-8 without U+FEFF and without a
  /// zero unless ZeroIsText (then a zero byte is U+0000): runs of ASCII and of 2- and 3-byte sequences sixteen
  /// bytes a step, single 4-byte sequences as a pair. Returns where it stopped, at the start of a sequence: end, or
  /// the first sequence it does not take, which the caller decodes by its own rules; n counts the units written.
  /// Out needs room for end - p + 16 units from out[n] on (steps store more units than they keep). Bytes from p up
  /// to `readable` (not before end) may be read. Without SSE2 it takes nothing. [no allocation]
  template<bool ZeroIsText>
  inline unsigned char const* DecodeUtf8Blocks(unsigned char const* p, unsigned char const* end,
                                               unsigned char const* readable, MChar* out, int& n) noexcept
  {
#ifdef __SSE2__
    if (readable - p >= 18)
    {
      unsigned char const* stop = readable - end >= 17 ? end : readable - 17;
      p = DecodeUtf8Steps<ZeroIsText>(p, stop, end, out, n);
      if (p < stop || p >= end)
        return p;
    }
    // The last bytes are read from a copy with zeros after them.
    if (p < end)
    {
      alignas(16) unsigned char padded[48] = {};
      std::memcpy(padded, p, std::size_t(end - p));
      unsigned char const* last = padded + (end - p);
      p += DecodeUtf8Steps<ZeroIsText>(padded, last, last, out, n) - padded;
    }
#else
    (void)end, (void)readable, (void)out, (void)n;
#endif
    return p;
  }
  /// Room for the units that decoding `bytes` bytes can give (at most one a byte) and the 16 the vector steps may
  /// store past them: on the stack for the usual short texts, else one heap block.
  class Utf8Scratch
  {
  public:
    static constexpr std::size_t Spare = 16;

    explicit Utf8Scratch(std::size_t bytes)
    {
      if (bytes > Stacked)
      {
        m_allocated.reset(new MChar[bytes + Spare]);
        m_units = m_allocated.get();
      }
    }
    Utf8Scratch(Utf8Scratch const&) = delete;
    Utf8Scratch& operator=(Utf8Scratch const&) = delete;

    MChar* Units() noexcept { return m_units; }

  private:
    static constexpr std::size_t Stacked = 240;
    MChar m_stacked[Stacked + Spare];
    std::unique_ptr<MChar[]> m_allocated;
    MChar* m_units = m_stacked;
  };
} // namespace MStringDetail
