/*
 * Converts between UTF-8 bytes and UTF-16 text. Decoding alternates between vector steps for valid
 * stretches and a byte-wise loop for whatever stops them, both appending to one scratch buffer
 * through the shared count n. Encoding walks the units once, joins surrogate pairs and writes one
 * to four bytes per code point. Bytes kept from broken input are encoded as ordinary characters,
 * so a round trip does not restore them.
 */
#include "kernel/strings/MStringUtf8.h"

#include "kernel/strings/MStringUtf8Decode.h"

#include <climits>
#include <new>

namespace MStringDetail
{
  MStringT<60> DecodeUtf8Lenient(char const* bytes, std::size_t count)
  {
    auto const* b = reinterpret_cast<unsigned char const*>(bytes);
    // Every byte gives at most one unit (four give a pair); the units go to scratch room and are copied once at
    // their size.
    if (count > std::size_t(INT_MAX / 2))
      throw std::bad_alloc();
    Utf8Scratch scratch(count);
    MChar* out = scratch.Units();
    int n = 0;
    std::size_t i = 0;
    std::size_t blocks = 0; // where the sixteen-byte steps are tried next
    while (i < count)
    {
      if (i >= blocks)
      {
        // Valid text in vector steps; the sequence they stop at, and sixteen bytes from there, byte-wise.
        i = std::size_t(DecodeUtf8Blocks<true>(b + i, b + count, b + count, out, n) - b);
        blocks = i + 16;
        if (i == count)
          break;
      }
      unsigned c = b[i];
      // Continuation bytes, C0, C1 and F5 upwards get 0 like ASCII, as none of them can start a
      // longer sequence.
      int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : 0;
      unsigned code = c;
      bool valid = false;
      // The last byte needed is at i + extra. With only E2 82 left, 2 < 2 fails and both bytes are
      // kept singly.
      if (extra > 0 && i + std::size_t(extra) < count)
      {
        valid = true;
        // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three further
        // bytes. E2 82 AC runs 0x2, 0x82, 0x20AC.
        code = c & (0x3Fu >> extra);
        for (int k = 1; k <= extra && valid; ++k)
        {
          unsigned next = b[i + std::size_t(k)];
          valid = (next & 0xC0) == 0x80;
          code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF are not valid UTF-8.
        if (valid && ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                      (extra == 3 && (code < 0x10000 || code > 0x10FFFF))))
          valid = false;
      }
      // ASCII comes this way too, since valid is set only for longer sequences. Moving on by a
      // single byte lets the next one be tried as a lead.
      if (!valid)
      {
        out[n++] = MChar(static_cast<unsigned short>(c));
        ++i;
        continue;
      }
      if (code >= 0x10000)
      {
        // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give D83D DE00.
        code -= 0x10000;
        out[n++] = MChar(static_cast<unsigned short>(0xD800 + (code >> 10)));
        out[n++] = MChar(static_cast<unsigned short>(0xDC00 + (code & 0x3FF)));
      }
      else
        out[n++] = MChar(static_cast<unsigned short>(code));
      i += std::size_t(extra) + 1;
    }
    return MStringT<60>(out, n);
  }

  std::string EncodeUtf8(MStringT<60> const& text)
  {
    std::string out;
    if (char const* literal = text.GetLiteralText())
      return std::string(literal, std::size_t(text.GetLength()));
    MChar const* chars = text.GetBuffer();
    int n = text.GetLength();
    // Exact for ASCII; other text makes the string grow.
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
    {
      unsigned code = chars[i].Code;
      // The bound on i + 1 makes a high surrogate at the very end a lone one.
      if (code >= 0xD800 && code < 0xDC00 && i + 1 < n && chars[i + 1].Code >= 0xDC00 && chars[i + 1].Code < 0xE000)
      {
        code = 0x10000 + ((code - 0xD800) << 10) + (chars[i + 1].Code - 0xDC00);
        ++i;
      }
      else if (code >= 0xD800 && code < 0xE000)
        code = 0xFFFD;
      if (code < 0x80)
        out.push_back(char(code));
      else if (code < 0x800)
      {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
      }
      else if (code < 0x10000)
      {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
      }
      else
      {
        // U+1F600 becomes F0 9F 98 80, six bits in each byte after the lead.
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
      }
    }
    return out;
  }
} // namespace MStringDetail
