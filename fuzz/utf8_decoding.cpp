// Fuzz target: UTF-8 decoding of arbitrary bytes, whole (Decode) and line by line (ReadLine) through a reader whose
// small buffer splits sequences across refills. UTF-8 comes from files, XML documents, state chunks and the host.
//
// Input: one control byte (its low half the reader's capacity, 1 to 16), then the bytes to decode.
// Checks: the decoded text is never longer than the bytes and holds no U+0000; without zero bytes, the lines
// joined by line feeds are the whole decoding without its carriage returns; a decoded text without unpaired surrogates survives
// encoding and decoding again unchanged, and its encoding is well-formed UTF-8.
// The lenient decoder gives a valid sequence's value and every other byte as its own; decoding straight into a text
// (the high half of the control byte, times 3, is how many bytes behind the text it may read) gives what Decode
// gives of the text alone.
#include "MFuzzStreams.h"
#include "MFuzzSupport.h"
#include "data/buffers/MBuffer.h"
#include "data/streams/MStream.h"
#include "data/codecs/MEncoding.h"
#include "kernel/strings/MStringUtf8.h"

#include <cstdint>
#include <cstring>
#include <vector>

using MFuzzSupport::Check;

namespace
{
  template<int N>
  std::vector<unsigned short> Units(MStringT<N> const& text)
  {
    std::vector<unsigned short> units;
    for (int i = 0; i < text.GetLength(); ++i)
      units.push_back(text[i].Code);
    return units;
  }

  bool HasUnpairedSurrogate(std::vector<unsigned short> const& units)
  {
    for (size_t i = 0; i < units.size(); ++i)
    {
      if (units[i] >= 0xD800 && units[i] < 0xDC00)
      {
        if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000)
          return true;
        ++i;
      }
      else if (units[i] >= 0xDC00 && units[i] < 0xE000)
        return true;
    }
    return false;
  }

  // Well-formed UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF).
  bool WellFormed(unsigned char const* p, long long n)
  {
    for (long long i = 0; i < n;)
    {
      unsigned c = p[i];
      int extra = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : -1;
      if (extra < 0 || i + extra >= n)
        return false;
      unsigned code = extra == 0 ? c : c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k)
      {
        if ((p[i + k] & 0xC0) != 0x80)
          return false;
        code = code << 6 | (p[i + k] & 0x3F);
      }
      if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
          (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
        return false;
      i += extra + 1;
    }
    return true;
  }

  // The lenient decoding byte by byte: a valid sequence as its value (a pair beyond U+FFFF), every other byte as
  // the character of its value.
  std::vector<unsigned short> Lenient(unsigned char const* p, size_t n)
  {
    std::vector<unsigned short> units;
    for (size_t i = 0; i < n;)
    {
      unsigned c = p[i];
      int extra = c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 0;
      if (extra > 0 && i + extra < n && WellFormed(p + i, extra + 1))
      {
        unsigned code = c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
          code = code << 6 | (p[i + k] & 0x3F);
        if (code >= 0x10000)
        {
          units.push_back(static_cast<unsigned short>(0xD800 + ((code - 0x10000) >> 10)));
          units.push_back(static_cast<unsigned short>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        else
          units.push_back(static_cast<unsigned short>(code));
        i += size_t(extra) + 1;
        continue;
      }
      units.push_back(static_cast<unsigned short>(c));
      ++i;
    }
    return units;
  }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
  if (size < 1)
    return 0;
  long long const capacity = 1 + (data[0] & 15);
  size_t behind = size_t(data[0] >> 4) * 3;
  ++data;
  --size;

  MEncoding::Codec const& utf8 = MEncoding::GetCodec("utf8");
  MBuffer bytes;
  bytes.Attach(const_cast<uint8_t*>(data), static_cast<long long>(size));
  std::vector<unsigned short> whole = Units(utf8.Decode(bytes));
  Check(whole.size() <= size);
  for (unsigned short u : whole)
    Check(u != 0 && u != 0xFEFF);

  MFuzzSupport::ReadOnlyStream stream(data, size);
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity));
  MStreamReader reader{&stream, buffer.data(), capacity, 0, 0};
  std::vector<unsigned short> joined;
  MStringT<60> line;
  size_t lines = 0;
  while (utf8.ReadLine(reader, line))
  {
    if (lines++ > 0)
      joined.push_back('\n');
    std::vector<unsigned short> units = Units(line);
    joined.insert(joined.end(), units.begin(), units.end());
    Check(lines <= size);
  }
  if (!std::memchr(data, 0, size))
  {
    // Line reading drops carriage returns (also decoded ones) and ends lines at line feeds.
    std::vector<unsigned short> expected;
    for (unsigned short u : whole)
      if (u != '\r')
        expected.push_back(u);
    if (!expected.empty() && expected.back() == '\n')
      joined.push_back('\n');
    Check(joined == expected);
  }

  if (!HasUnpairedSurrogate(whole))
  {
    std::vector<MChar> chars(whole.begin(), whole.end());
    MStringT<60> text(chars.data(), int(chars.size()));
    MBuffer encoded = utf8.Encode(text, 0);
    Check(WellFormed(encoded.GetBytes(), encoded.GetSize()));
    Check(Units(utf8.Decode(encoded)) == whole);
  }

  Check(Units(MStringDetail::DecodeUtf8Lenient(reinterpret_cast<char const*>(data), size)) == Lenient(data, size));

  // Decoding into place may read the bytes behind the text but takes none of them.
  if (behind > size)
    behind = size;
  MBuffer front;
  front.Attach(const_cast<uint8_t*>(data), static_cast<long long>(size - behind));
  MStringT<24> placed("held before");
  MEncoding::UTF8Codec::DecodeInto(placed, data, int(size - behind), data + size);
  Check(Units(placed) == Units(utf8.Decode(front)));
  return 0;
}
