#include "data/codecs/MEncoding.h"

#include "data/streams/MStream.h"
#include "data/streams/MStreamWriter.h"
#include "kernel/system/MException.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/text/MStringFormatter.h"
#include "kernel/strings/MStringUtf8Decode.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

MEncoding::CodePage const MEncoding::EncodingTables[MEncoding::TableCount] = {
#include "data/codecs/MEncodingTables.inc"
};

namespace
{
  // Longest text a decoder produces: what a string block can hold.
  constexpr long long MaxUnits = INT_MAX / 2 - 16;

  // A writable string with room for capacity units (at most what a string block holds), which the decoders fill
  // and then cut to their length; with `spare`, as many more units that a decoder may write past what it keeps (not
  // for texts that fit the inline array, which stay there, nor for the longest texts).
  class TextSink
  {
  public:
    explicit TextSink(long long capacity, int spare = 0)
    {
      m_capacity = capacity < MaxUnits ? int(capacity) : int(MaxUnits);
      m_room = m_capacity > MStringT<60>::InlineCapacity && m_capacity <= (1 << 28) ? m_capacity + spare : m_capacity;
      m_text.PrepareToModifyAndResize(m_room);
      m_out = m_text.GetWritableBuffer();
    }
    // The characters, once needed units are known to fit; a text longer than a string can hold throws.
    MChar* Room(long long needed)
    {
      if (needed > m_capacity)
        throw std::bad_alloc();
      return m_out;
    }
    int Capacity() const noexcept { return m_capacity; }
    // The units that may be written, spare ones included.
    int RoomSize() const noexcept { return m_room; }
    MStringT<60> Finish(int length)
    {
      m_text.SetLength(length);
      // A short text out of a long buffer (a zero early on) should not keep the whole block.
      if (m_text.GetHeapBlockSize() > 4 * length + 256)
        return MStringT<60>(m_out, length);
      return std::move(m_text);
    }

  private:
    MStringT<60> m_text;
    MChar* m_out;
    int m_capacity;
    int m_room;
  };

  // ---- Line reading ----------------------------------------------------------------------------------------------

  // The next byte of the reader; refills its buffer with one Read for the whole capacity. False at the end of the
  // data (a Read that gives nothing), which ends the last line; errors of the stream pass through.
  inline bool NextByte(MStreamReader& reader, unsigned char& byte)
  {
    if (reader.Position >= reader.Count)
    {
      long long want = reader.Capacity < INT_MAX ? reader.Capacity : INT_MAX;
      long long n = want > 0 ? reader.Stream->Read(reader.Buffer, want) : 0;
      if (n < 1)
      {
        reader.Position = reader.Count = 0;
        return false;
      }
      reader.Count = int(n);
      reader.Position = 0;
    }
    byte = reader.Buffer[reader.Position++];
    return true;
  }

  // The common line rules: characters are gathered in runs of 64 and appended a run at a time; a zero or a line feed
  // ends the line, carriage returns are dropped.
  class LineCollector
  {
  public:
    explicit LineCollector(MStringT<60>& line) : m_line(line) { m_line = MStringT<60>(); }

    // False when the unit ends the line.
    bool Put(unsigned short unit)
    {
      if (unit == 0 || unit == '\n')
        return false;
      if (unit == '\r')
        return true;
      if (m_count == RunLength)
        Flush();
      m_run[m_count++] = MChar(unit);
      return true;
    }

    // A run of bytes 1 to 127 other than line feed and carriage return, each one unit, appended at once.
    void PutPlain(unsigned char const* bytes, int count)
    {
      if (count <= 0)
        return;
      Flush();
      int old = m_line.GetLength();
      m_line.PrepareToModifyAndResize(old + count);
      MChar* out = m_line.GetWritableBuffer() + old;
      for (int i = 0; i < count; ++i)
        out[i] = MChar(bytes[i]);
      m_line.SetLength(old + count);
    }

    // A line ended by a zero or a line feed: true, also for an empty one.
    bool EndOfLine()
    {
      Flush();
      return true;
    }

    // The end of the data: the last line, when it has characters.
    bool EndOfData()
    {
      Flush();
      return !m_line.IsEmpty();
    }

  private:
    static constexpr int RunLength = 64;

    void Flush()
    {
      if (m_count == 0)
        return;
      int old = m_line.GetLength();
      m_line.PrepareToModifyAndResize(old + m_count);
      std::memcpy(m_line.GetWritableBuffer() + old, m_run, sizeof(MChar) * std::size_t(m_count));
      m_line.SetLength(old + m_count);
      m_count = 0;
    }

    MStringT<60>& m_line;
    MChar m_run[RunLength];
    int m_count = 0;
  };

  // Reads a line of single-byte characters, each mapped by toUnit.
  template<class ToUnit>
  bool ReadByteLine(MStreamReader& reader, MStringT<60>& line, ToUnit const& toUnit)
  {
    LineCollector collector(line);
    unsigned char byte;
    while (NextByte(reader, byte))
      if (!collector.Put(toUnit(byte)))
        return collector.EndOfLine();
    return collector.EndOfData();
  }

  // ---- UTF-8 -----------------------------------------------------------------------------------------------------

  // The decoder state between bytes: the value gathered so far and the continuation bytes still expected.
  struct Utf8State
  {
    unsigned value = 0;
    int pending = 0;
  };

  enum class Utf8Step
  {
    None,   // nothing to emit (a lead byte, a continuation, a skipped byte, a dropped U+FEFF)
    Unit,   // one unit in first
    Pair,   // a surrogate pair in first and second
    Zero    // a zero byte outside a sequence
  };

  // U+0001 stands for a broken sequence, and for a decoded zero or a value beyond U+10FFFF: a zero inside a text
  // would cut it short wherever it is handed on (an overlong C0 80 in a name would shorten a path).
  constexpr unsigned short Broken = 0x0001;

  inline Utf8Step Utf8Emit(unsigned value, unsigned short& first, unsigned short& second)
  {
    if (value == 0 || value > 0x10FFFF)
    {
      first = Broken;
      return Utf8Step::Unit;
    }
    if (value >= 0x10000)
    {
      value -= 0x10000;
      first = static_cast<unsigned short>(0xD800 + (value >> 10));
      second = static_cast<unsigned short>(0xDC00 + (value & 0x3FF));
      return Utf8Step::Pair;
    }
    if (value == 0xFEFF)
      return Utf8Step::None;
    first = static_cast<unsigned short>(value);
    return Utf8Step::Unit;
  }

  inline Utf8Step Utf8Feed(Utf8State& state, unsigned byte, unsigned short& first, unsigned short& second)
  {
    if (state.pending == 0)
    {
      if (byte < 0x80)
      {
        if (byte == 0)
          return Utf8Step::Zero;
        first = static_cast<unsigned short>(byte);
        return Utf8Step::Unit;
      }
      if (byte < 0xC0 || byte >= 0xF8)
        return Utf8Step::None; // a stray continuation byte, or no lead byte of UTF-8
      if (byte < 0xE0)
      {
        state.value = byte & 0x1F;
        state.pending = 1;
      }
      else if (byte < 0xF0)
      {
        state.value = byte & 0x0F;
        state.pending = 2;
      }
      else
      {
        state.value = byte & 0x07;
        state.pending = 3;
      }
      return Utf8Step::None;
    }
    if ((byte & 0xC0) != 0x80)
    {
      // The byte that broke the sequence is consumed with it.
      state.pending = 0;
      first = Broken;
      return Utf8Step::Unit;
    }
    state.value = (state.value << 6) | (byte & 0x3F);
    if (--state.pending > 0)
      return Utf8Step::None;
    return Utf8Emit(state.value, first, second);
  }

  // Eight bytes of ASCII without a zero among them.
  inline bool PlainAscii8(unsigned char const* p) noexcept
  {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    constexpr std::uint64_t High = 0x8080808080808080ull;
    constexpr std::uint64_t Ones = 0x0101010101010101ull;
    return ((w | ((w - Ones) & ~w)) & High) == 0;
  }

  inline unsigned char* EncodeUtf8Unit(unsigned code, unsigned char* out) noexcept
  {
    if (code < 0x80)
      *out++ = static_cast<unsigned char>(code);
    else if (code < 0x800)
    {
      *out++ = static_cast<unsigned char>(0xC0 | (code >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
      *out++ = static_cast<unsigned char>(0xE0 | (code >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    else
    {
      *out++ = static_cast<unsigned char>(0xF0 | (code >> 18));
      *out++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    return out;
  }

  // Walks the text's units and hands each code point to emit. A high surrogate waits for its low one; a low one
  // alone is dropped, and a high one followed by anything else is dropped together with that unit. An 8-bit literal
  // text is a code point per byte.
  template<class Emit>
  void ForEachCodePoint(MStringDetail::View text, Emit&& emit)
  {
    if (unsigned char const* bytes = text.Bytes())
    {
      for (int i = 0; i < text.Length; ++i)
        emit(bytes[i]);
      return;
    }
    MChar const* chars = text.Chars();
    unsigned high = 0;
    for (int i = 0; i < text.Length; ++i)
    {
      unsigned c = chars[i].Code;
      if (high)
      {
        if (c >= 0xDC00 && c <= 0xDFFF)
          emit(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00));
        high = 0;
        continue;
      }
      if (c >= 0xD800 && c <= 0xDBFF)
        high = c;
      else if (c < 0xDC00 || c > 0xDFFF)
        emit(c);
    }
  }

  // An owning buffer of room bytes; Shrink cuts it to what was written plus an optional zero terminator of
  // terminatorBytes.
  MBuffer NewOutput(long long room)
  {
    MBuffer out;
    out.Allocate(room);
    return out;
  }

  void Shrink(MBuffer& out, long long written, char terminate, int terminatorBytes)
  {
    if (terminate)
    {
      std::memset(out.GetBytes() + written, 0, std::size_t(terminatorBytes));
      written += terminatorBytes;
    }
    out.Allocate(written);
  }

  // The single-byte codecs' texts end before the first zero byte.
  long long LengthBeforeZero(unsigned char const* p, long long n)
  {
    void const* zero = n > 0 ? std::memchr(p, 0, std::size_t(n)) : nullptr;
    return zero ? static_cast<unsigned char const*>(zero) - p : n;
  }
} // namespace

// ---- The interface's defaults --------------------------------------------------------------------------------------

void MEncoding::Codec::ReadHeader(MStream&) const {}

void MEncoding::Codec::WriteHeader(MStream&) const {}

void MEncoding::Codec::WriteLine(MStreamWriter& writer, MStringT<60> const& text) const
{
  WriteText(writer, text);
  WriteText(writer, "\n");
}

// ---- ASCII ---------------------------------------------------------------------------------------------------------

MStringT<60> MEncoding::ASCIICodec::GetName() const
{
  return "ascii";
}

MStringT<60> MEncoding::ASCIICodec::Decode(MBuffer const& bytes) const
{
  auto const* p = bytes.GetBytes();
  long long n = LengthBeforeZero(p, bytes.GetSize());
  TextSink sink(n);
  MChar* out = sink.Room(n);
  for (long long i = 0; i < n; ++i)
    out[i] = MChar(p[i]);
  return sink.Finish(int(n));
}

MBuffer MEncoding::ASCIICodec::Encode(MStringT<60> const& text, char terminate) const
{
  return text.CreateASCII(terminate);
}

bool MEncoding::ASCIICodec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
  return ReadByteLine(reader, line, [](unsigned char byte) { return static_cast<unsigned short>(byte); });
}

void MEncoding::ASCIICodec::WriteText(MStreamWriter& writer, MStringT<60> const& text) const
{
  MStringDetail::View view = text.GetView();
  for (int i = 0; i < view.Length; ++i)
    writer.AppendField(static_cast<unsigned char>(view.At(i) & 0xFF));
}

template<int N>
MBuffer MStringT<N>::CreateASCII(char terminate) const
{
  MBuffer out = NewOutput(static_cast<long long>(m_length) + (terminate ? 1 : 0));
  unsigned char* bytes = out.GetBytes();
  if (m_mode == Literal)
  {
    if (m_length > 0)
      std::memcpy(bytes, m_literal, std::size_t(m_length));
  }
  else
  {
    MChar const* chars = Characters();
    for (int i = 0; i < m_length; ++i)
    {
      unsigned code = chars[i].Code;
      if (code >= 256)
      {
        MChar base = chars[i].GetWithoutDiacritics();
        code = base.Code != chars[i].Code ? (base.Code & 0xFF) : '?';
      }
      bytes[i] = static_cast<unsigned char>(code);
    }
  }
  if (terminate)
    bytes[m_length] = 0;
  return out;
}

template MBuffer MStringT<60>::CreateASCII(char) const;
template MBuffer MStringT<24>::CreateASCII(char) const;

// ---- UTF-8 ---------------------------------------------------------------------------------------------------------

MStringT<60> MEncoding::UTF8Codec::GetName() const
{
  return "utf8";
}

namespace
{
  // Decode's units of the n bytes at p into out, which has room for `room` units of which the text may take
  // `capacity` (a text that needs more throws std::bad_alloc); bytes up to `readable` may be read. Returns the count.
  int DecodeUtf8(unsigned char const* p, long long n, unsigned char const* readable, MChar* out, long long capacity,
                 long long room)
  {
    int length = 0;
    auto fits = [&](long long needed) {
      if (needed > capacity)
        throw std::bad_alloc();
    };
    Utf8State state;
    long long i = 0;
    long long blocks = 0; // where the sixteen-byte steps are tried next
    while (i < n)
    {
      if (state.pending == 0)
      {
        if (i >= blocks)
        {
          // Valid text in vector steps, which take no more units than bytes and store up to 16 units beyond what
          // they keep; the sequence they stop at, and at least sixteen bytes from there, take the paths below.
          long long free = room - 16 - length;
          long long limit = n - i < free ? n : i + (free > 0 ? free : 0);
          i = MStringDetail::DecodeUtf8Blocks<false>(p + i, p + limit, readable, out, length) - p;
          blocks = i + 16;
          if (i == n)
            break;
        }
        // Between sequences: runs of plain ASCII eight bytes at a time, single ASCII bytes, and whole two- and
        // three-byte sequences (most text beyond ASCII) in one step each. A zero, a sequence that is cut, broken or
        // longer, and every other byte take the byte-wise path below, which gives the same units for these.
        unsigned lead = p[i];
        if (lead - 1u < 0x7Fu)
        {
          if (i + 8 <= n && PlainAscii8(p + i))
          {
            do
            {
              fits(length + 8ll);
              for (int k = 0; k < 8; ++k)
                out[length + k] = MChar(p[i + k]);
              length += 8;
              i += 8;
            } while (i + 8 <= n && PlainAscii8(p + i));
            continue;
          }
          fits(length + 1ll);
          out[length++] = MChar(static_cast<unsigned short>(lead));
          ++i;
          continue;
        }
        if (lead - 0xC0u < 0x20u && i + 1 < n && (p[i + 1] & 0xC0) == 0x80)
        {
          unsigned value = (lead & 0x1F) << 6 | (p[i + 1] & 0x3F);
          fits(length + 1ll);
          out[length++] = MChar(static_cast<unsigned short>(value != 0 ? value : Broken));
          i += 2;
          continue;
        }
        if (lead - 0xE0u < 0x10u && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80)
        {
          unsigned value = (lead & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
          i += 3;
          if (value == 0xFEFF)
            continue;
          fits(length + 1ll);
          out[length++] = MChar(static_cast<unsigned short>(value != 0 ? value : Broken));
          continue;
        }
      }
      unsigned short first = 0, second = 0;
      switch (Utf8Feed(state, p[i++], first, second))
      {
      case Utf8Step::None:
        break;
      case Utf8Step::Unit:
        fits(length + 1ll);
        out[length++] = MChar(first);
        break;
      case Utf8Step::Pair:
        fits(length + 2ll);
        out[length++] = MChar(first);
        out[length++] = MChar(second);
        break;
      case Utf8Step::Zero:
        return length;
      }
    }
    return length; // a sequence still pending is dropped
  }
} // namespace

MStringT<60> MEncoding::UTF8Codec::Decode(MBuffer const& bytes) const
{
  auto const* p = bytes.GetBytes();
  long long const n = bytes.GetSize();
  // Every unit takes at least one byte (a pair four), so the text needs no more units than there are bytes.
  TextSink sink(n, 16);
  MChar* out = sink.Room(0);
  return sink.Finish(DecodeUtf8(p, n, p + n, out, sink.Capacity(), sink.RoomSize()));
}

void MEncoding::UTF8Codec::DecodeInto(MStringT<24>& text, unsigned char const* bytes, int n,
                                      unsigned char const* readable)
{
  // Decoded into scratch room, then copied once into place at its size.
  MStringDetail::Utf8Scratch units(std::size_t(n > 0 ? n : 0));
  MChar* scratch = units.Units();
  constexpr int Spare = int(MStringDetail::Utf8Scratch::Spare);
  // Valid text is taken whole by the vector steps; the rest from where they stop, by the codec's rules.
  int length = 0;
  long long taken = MStringDetail::DecodeUtf8Blocks<false>(bytes, bytes + n, readable, scratch, length) - bytes;
  if (taken < n)
    length += DecodeUtf8(bytes + taken, n - taken, readable, scratch + length, n - taken, n - taken + Spare);
  MChar* room = text.TakeRoom(length);
  if (!room)
  {
    text = MStringT<24>();
    room = text.TakeRoom(length);
  }
  if (length <= MStringT<24>::InlineCapacity)
    std::memcpy(room, scratch, sizeof(MChar) * (MStringT<24>::InlineCapacity + 1)); // within both arrays
  else
    std::memcpy(room, scratch, sizeof(MChar) * std::size_t(length));
  text.SetLength(length);
}

MBuffer MEncoding::UTF8Codec::Encode(MStringT<60> const& text, char terminate) const
{
  MBuffer out = NewOutput(3ll * text.GetLength() + 1);
  unsigned char* begin = out.GetBytes();
  unsigned char* cursor = begin;
  MStringDetail::View view = text.GetView();
  if (MChar const* chars = view.Chars())
  {
    // Runs of ASCII four units at a time; the rest, from the first other unit on, unit by unit.
    int i = 0;
    for (;;)
    {
      while (i + 4 <= view.Length)
      {
        std::uint64_t w;
        std::memcpy(&w, chars + i, 8);
        if (w & 0xFF80FF80FF80FF80ull)
          break;
        for (int k = 0; k < 4; ++k)
          cursor[k] = static_cast<unsigned char>(chars[i + k].Code);
        cursor += 4;
        i += 4;
      }
      if (i >= view.Length)
        break;
      unsigned c = chars[i].Code;
      if (c < 0xD800 || c >= 0xE000)
      {
        cursor = EncodeUtf8Unit(c, cursor);
        ++i;
        continue;
      }
      // A surrogate: the pair rules of ForEachCodePoint over the rest of the text.
      MStringDetail::View rest = MStringDetail::View::OfChars(chars + i, view.Length - i);
      ForEachCodePoint(rest, [&](unsigned code) { cursor = EncodeUtf8Unit(code, cursor); });
      break;
    }
  }
  else
    ForEachCodePoint(view, [&](unsigned code) { cursor = EncodeUtf8Unit(code, cursor); });
  Shrink(out, cursor - begin, terminate, 1);
  return out;
}

bool MEncoding::UTF8Codec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
  LineCollector collector(line);
  Utf8State state;
  unsigned char byte;
  for (;;)
  {
    // Between sequences, the run of plain ASCII ahead in the buffer goes to the line in one step; the bytes that
    // end it (a line end, a zero, a multi-byte sequence, the buffer's end) take the byte-wise path below.
    if (state.pending == 0 && reader.Position < reader.Count)
    {
      unsigned char const* ahead = reader.Buffer + reader.Position;
      int available = reader.Count - reader.Position;
      int plain = 0;
      while (plain < available && ahead[plain] < 0x80 && ahead[plain] != 0 && ahead[plain] != '\n' &&
             ahead[plain] != '\r')
        ++plain;
      collector.PutPlain(ahead, plain);
      reader.Position += plain;
    }
    if (!NextByte(reader, byte))
      break;
    unsigned short first = 0, second = 0;
    switch (Utf8Feed(state, byte, first, second))
    {
    case Utf8Step::None:
      break;
    case Utf8Step::Unit:
      if (!collector.Put(first))
        return collector.EndOfLine();
      break;
    case Utf8Step::Pair:
      collector.Put(first);
      collector.Put(second);
      break;
    case Utf8Step::Zero:
      return collector.EndOfLine();
    }
  }
  return collector.EndOfData();
}

void MEncoding::UTF8Codec::WriteText(MStreamWriter& writer, MStringT<60> const& text) const
{
  auto put = [&writer](unsigned code)
  {
    unsigned char bytes[4];
    unsigned char* end = EncodeUtf8Unit(code, bytes);
    for (unsigned char* b = bytes; b != end; ++b)
      writer.AppendField(*b);
  };
  ForEachCodePoint(text.GetView(), put);
}

// ---- UTF-16 --------------------------------------------------------------------------------------------------------

MStringT<60> MEncoding::UTF16Codec::GetName() const
{
  return "utf16";
}

MStringT<60> MEncoding::UTF16Codec::Decode(MBuffer const& bytes) const
{
  auto const* p = bytes.GetBytes();
  long long const units = bytes.GetSize() / 2;
  TextSink sink(units);
  MChar* out = sink.Room(units);
  int length = 0;
  for (long long i = 0; i < units; ++i)
  {
    auto unit = static_cast<unsigned short>(p[2 * i] | (p[2 * i + 1] << 8));
    if (unit == 0)
      break;
    out[length++] = MChar(unit);
  }
  return sink.Finish(length);
}

MBuffer MEncoding::UTF16Codec::Encode(MStringT<60> const& text, char terminate) const
{
  long long const n = text.GetLength();
  MBuffer out = NewOutput(2 * n + (terminate ? 2 : 0));
  unsigned char* bytes = out.GetBytes();
  MStringDetail::View view = text.GetView();
  for (int i = 0; i < view.Length; ++i)
  {
    unsigned unit = view.At(i);
    bytes[2 * i] = static_cast<unsigned char>(unit & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
  }
  Shrink(out, 2 * n, terminate, 2);
  return out;
}

void MEncoding::UTF16Codec::ReadHeader(MStream& stream) const
{
  unsigned char mark[2];
  for (unsigned char& byte : mark)
    if (stream.Read(&byte, 1) != 1)
      MStream::ThrowOperatorError();
  if (mark[0] != 0xFF || mark[1] != 0xFE)
    throw MException(MStringT<60>(), "Invalid UTF8 header.", 0);
}

void MEncoding::UTF16Codec::WriteHeader(MStream& stream) const
{
  static unsigned char const Mark[2] = {0xFF, 0xFE};
  stream.Write(Mark, 2);
}

bool MEncoding::UTF16Codec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
  LineCollector collector(line);
  for (;;)
  {
    if (reader.Count - reader.Position < 2)
    {
      // A unit split between two fills: its first byte moves to the buffer's start, the fill goes behind it.
      int left = reader.Count - reader.Position == 1 ? 1 : 0;
      if (left)
        reader.Buffer[0] = reader.Buffer[reader.Position];
      long long room = reader.Capacity - left;
      long long want = room < INT_MAX - 1 ? room : INT_MAX - 1;
      long long n = want > 0 ? reader.Stream->Read(reader.Buffer + left, want) : 0;
      if (n < 1)
      {
        reader.Position = reader.Count = 0;
        return collector.EndOfData();
      }
      reader.Count = int(left + n);
      reader.Position = 0;
      continue;
    }
    auto unit = static_cast<unsigned short>(reader.Buffer[reader.Position] | (reader.Buffer[reader.Position + 1] << 8));
    reader.Position += 2;
    if (!collector.Put(unit))
      return collector.EndOfLine();
  }
}

void MEncoding::UTF16Codec::WriteText(MStreamWriter& writer, MStringT<60> const& text) const
{
  MStringDetail::View view = text.GetView();
  for (int i = 0; i < view.Length; ++i)
    writer.AppendField(static_cast<std::uint16_t>(view.At(i)));
}

// ---- Code pages ----------------------------------------------------------------------------------------------------

MStringT<60> MEncoding::TableCodec::GetName() const
{
  return MStringT<60>::FromStatic(m_page->Names[0]);
}

MStringT<60> MEncoding::TableCodec::Decode(MBuffer const& bytes) const
{
  auto const* p = bytes.GetBytes();
  long long n = LengthBeforeZero(p, bytes.GetSize());
  TextSink sink(n);
  MChar* out = sink.Room(n);
  for (long long i = 0; i < n; ++i)
    out[i] = MChar(p[i] < 0x80 ? static_cast<unsigned short>(p[i]) : m_page->Upper[p[i] - 0x80]);
  return sink.Finish(int(n));
}

void MEncoding::TableCodec::EnsureReverseMap() const
{
  if (m_reverseBuilt.load(std::memory_order_acquire))
    return;
  MLockerT<1> locker(m_lock);
  if (m_reverseBuilt.load(std::memory_order_relaxed))
    return;
  for (int i = 0; i < 128; ++i)
  {
    unsigned short code = m_page->Upper[i];
    // U+FFFD marks undefined bytes, not a character of the code page; a character held twice keeps its first byte.
    if (code != 0xFFFD && !m_reverse.Exists(MChar(code)))
      m_reverse.Add(MChar(code), static_cast<unsigned char>(0x80 + i));
  }
  m_builds.fetch_add(1, std::memory_order_relaxed);
  m_reverseBuilt.store(true, std::memory_order_release);
}

void MEncoding::TableCodec::ClearReverseMap() noexcept
{
  m_reverse.Clear();
  m_reverseBuilt.store(false, std::memory_order_release);
}

int MEncoding::TableCodec::Lookup(unsigned short code) const noexcept
{
  unsigned char const* byte = m_reverse.Get(MChar(code));
  return byte ? *byte : -1;
}

MBuffer MEncoding::TableCodec::Encode(MStringT<60> const& text, char terminate) const
{
  EnsureReverseMap();
  MBuffer out = NewOutput(static_cast<long long>(text.GetLength()) + 1);
  unsigned char* cursor = out.GetBytes();
  MStringDetail::View view = text.GetView();
  for (int i = 0; i < view.Length; ++i)
  {
    unsigned code = view.At(i);
    if (code < 0x80)
      *cursor++ = static_cast<unsigned char>(code);
    else if (int byte = Lookup(static_cast<unsigned short>(code)); byte >= 0)
      *cursor++ = static_cast<unsigned char>(byte);
  }
  Shrink(out, cursor - out.GetBytes(), terminate, 1);
  return out;
}

bool MEncoding::TableCodec::ReadLine(MStreamReader& reader, MStringT<60>& line) const
{
  unsigned short const* upper = m_page->Upper;
  return ReadByteLine(reader, line, [upper](unsigned char byte)
                      { return byte < 0x80 ? static_cast<unsigned short>(byte) : upper[byte - 0x80]; });
}

void MEncoding::TableCodec::WriteText(MStreamWriter& writer, MStringT<60> const& text) const
{
  EnsureReverseMap();
  MStringDetail::View view = text.GetView();
  for (int i = 0; i < view.Length; ++i)
  {
    unsigned code = view.At(i);
    if (code < 0x80)
      writer.AppendField(static_cast<unsigned char>(code));
    else if (int byte = Lookup(static_cast<unsigned short>(code)); byte >= 0)
      writer.AppendField(static_cast<unsigned char>(byte));
  }
}

// ---- The registry --------------------------------------------------------------------------------------------------

MEncoding::MEncoding()
{
  for (int i = 0; i < TableCount; ++i)
    m_tables[i].m_page = &EncodingTables[i];
}

MEncoding::~MEncoding() = default;

MEncoding::Codec const& MEncoding::GetCodec(MStringT<60> const& name)
{
  return MDataGlobals::Codecs().Find(name);
}

MEncoding::Codec const& MEncoding::Find(MStringT<60> const& name)
{
  if (name.IsEmpty())
    return ASCII;
  if (name == "utf8" || name == "utf-8")
    return UTF8;
  if (name == "utf16" || name == "utf-16")
    return UTF16;
  if (!m_registryBuilt.load(std::memory_order_acquire))
  {
    MLockerT<1> locker(m_buildLock);
    if (!m_registryBuilt.load(std::memory_order_relaxed))
    {
      m_names.Clear();
      for (int i = 0; i < TableCount; ++i)
        for (char const* const* n = EncodingTables[i].Names; *n; ++n)
          m_names.Add(MStringT<60>::FromStatic(*n), &m_tables[i]);
      m_registryBuilt.store(true, std::memory_order_release);
    }
  }
  if (Codec const* codec = m_names.Get(name))
    return *codec;
  throw MException(MStringT<60>(), MStringFormatter("No codec found for encoding {0}.").arg(name), 0);
}

void MEncoding::Clear() noexcept
{
  m_names.Clear();
  m_registryBuilt.store(false, std::memory_order_release);
  for (TableCodec& table : m_tables)
    table.ClearReverseMap();
}
