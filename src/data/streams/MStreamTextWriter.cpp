/*
 * Writes text, XML-escaped text, attributes, tags and indented, wrapped lines to a stream through
 * one buffered writer. With the UTF-8 codec, text is encoded straight into the writer's buffer: a
 * method computes a worst-case size, gets that much room, fills it and commits only the bytes
 * produced. With another codec, text and markup alike go through the codec, and escaping happens
 * in a separate string first. The methods that combine several parts also have a piecewise path,
 * used when the bound does not fit the buffer or the codec is not UTF-8.
 */
#include "data/streams/MStreamTextWriter.h"

#include "data/codecs/MEscapeConvertor.h"
#include "data/codecs/MUtf8Output.h"

#include <cstring>
#include <utility>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{
  char const Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  constexpr int TabCount = sizeof Tabs - 1;
} // namespace

using namespace MUtf8Output;

// A null codec selects UTF-8. The codec is kept by pointer, so one passed in must outlive the
// writer. m_utf8 is computed from m_codec, which therefore has to be declared before it in the
// class.
MStreamTextWriter::MStreamTextWriter(MStream& stream, MEncoding::Codec const* codec)
    : m_writer(stream, BufferSize), m_codec(codec ? codec : &MEncoding::GetCodec(MStringT<60>("utf-8"))),
      m_utf8(dynamic_cast<MEncoding::UTF8Codec const*>(m_codec) != nullptr)
{
}

MStreamTextWriter::MStreamTextWriter(MStream& stream, MStreamWriter::InPlaceTag, MEncoding::Codec const* codec)
    : m_writer(stream, MStreamWriter::InPlace, BufferSize),
      m_codec(codec ? codec : &MEncoding::GetCodec(MStringT<60>("utf-8"))),
      m_utf8(dynamic_cast<MEncoding::UTF8Codec const*>(m_codec) != nullptr)
{
}

// Encodes text of any length by splitting it so that each piece's worst case, MaxBytesPerUnit * n
// + Slack, stays below BufferSize.
void MStreamTextWriter::PutUtf8(MStringDetail::View text, bool escape)
{
  // Pieces small enough for the buffer; a high surrogate at the end of one waits for the next.
  constexpr int PieceUnits = int((BufferSize - 1 - Slack) / MaxBytesPerUnit);
  // Lives across the pieces of one call, so a surrogate pair cut by a piece boundary is still
  // joined; a pair split over two calls is not.
  unsigned high = 0;
  for (int done = 0; done < text.Length;)
  {
    int n = text.Length - done < PieceUnits ? text.Length - done : PieceUnits;
    unsigned char* start = m_writer.Room(MaxBytesPerUnit * n + Slack);
    unsigned char* end = escape ? Put<true>(text, done, n, start, high) : Put<false>(text, done, n, start, high);
    m_writer.Commit(end - start);
    done += n;
  }
}

void MStreamTextWriter::WriteText(MStringT<60> const& text)
{
  if (m_utf8)
    PutUtf8(text.GetView(), false);
  else
    m_codec->WriteText(m_writer, text);
}

void MStreamTextWriter::WriteText(MStringT<24> const& text)
{
  if (m_utf8)
    PutUtf8(text.GetView(), false);
  else
    m_codec->WriteText(m_writer, MStringT<60>(text));
}

// On the UTF-8 path the line ends with a line feed alone, unlike MStream::WriteLine, which writes
// 13 and 10; other codecs choose their own line end.
void MStreamTextWriter::WriteLine(MStringT<60> const& text)
{
  if (!m_utf8)
  {
    m_codec->WriteLine(m_writer, text);
    return;
  }
  PutUtf8(text.GetView(), false);
  m_writer.AppendField('\n');
}

void MStreamTextWriter::WriteEscaped(MStringT<60> const& text)
{
  if (m_utf8)
    PutUtf8(text.GetView(), true);
  else
    m_codec->WriteText(m_writer, MEscapeConvertor::ConvertToXML(text));
}

void MStreamTextWriter::WriteEscaped(MStringT<24> const& text)
{
  if (m_utf8)
    PutUtf8(text.GetView(), true);
  else
    m_codec->WriteText(m_writer, MEscapeConvertor::ConvertToXML(MStringT<60>(text)));
}

void MStreamTextWriter::WriteAttribute(MStringT<24> const& name, MStringT<24> const& value)
{
  MStringDetail::View nameView = name.GetView();
  MStringDetail::View valueView = value.GetView();
  // The 4 covers the space, the equals sign and the two quotes. Being a long long, it also keeps
  // the sum of two long lengths from overflowing int.
  long long bound = MaxBytesPerUnit * (nameView.Length + 4LL + valueView.Length) + Slack;
  unsigned char* start = m_utf8 && bound < BufferSize ? m_writer.Room(bound) : nullptr;
  if (!start)
  {
    WriteMarkup(" ", 1);
    WriteText(name);
    WriteMarkup("=\"", 2);
    WriteEscaped(value);
    WriteMarkup("\"", 1);
    return;
  }
  // The whole attribute in one room; each text starts without a waiting surrogate, as when written alone.
  unsigned char* o = start;
  *o++ = ' ';
  unsigned high = 0;
  o = Put<false>(nameView, 0, nameView.Length, o, high);
  *o++ = '=';
  *o++ = '"';
  high = 0;
  o = Put<true>(valueView, 0, valueView.Length, o, high);
  *o++ = '"';
  m_writer.Commit(o - start);
}

void MStreamTextWriter::WriteEscapedLines(MStringT<60> const& text, int tabs, int width)
{
  PutEscapedLines(text.GetView(), tabs, width);
}

void MStreamTextWriter::WriteEscapedLines(MStringT<24> const& text, int tabs, int width)
{
  PutEscapedLines(text.GetView(), tabs, width);
}

namespace
{
  // Where the line that starts at `from` ends: at the first space whose escaped offset from the start is `width` or
  // more, or at the end. Spaces are never escaped, so every line starts and ends on a character of the text; and
  // when the rest is not longer than width, no space stands that far, so the line is the rest.
  template<class Unit>
  int LineEnd(Unit const* units, int n, int from, int width) noexcept
  {
    // Length of the line so far in escaped units, not in UTF-8 bytes; indentation is not counted.
    // With width 4, "aa bb cc" reaches 4 at index 4, and the scan then finds the space at index 5,
    // so the line is "aa bb"; the next starts at 6 and takes the rest.
    long long e = 0;
    int b = from;
#ifdef __SSE2__
    // Only escaped characters count more than one: a step of units without one that stays within the width counts
    // its length; the scan for the space then goes a step at a time.
    constexpr int Step = 16 / int(sizeof(Unit));
    auto load = [units](int at) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(units + at)); };
    auto equal = [](__m128i v, unsigned code)
    {
      if constexpr (sizeof(Unit) == 2)
        return _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(code)));
      else
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(code)));
    };
    // Both conditions matter: the first keeps the 16-byte load inside the text, the second keeps
    // the count from passing width within a step.
    while (b + Step <= n && e + Step <= width)
    {
      __m128i v = load(b);
      // One comparison per entry of the escape table, joined by OR, so a new entry is picked up
      // here without a change.
      __m128i special = [&]<std::size_t... K>(std::index_sequence<K...>)
      {
        return (_mm_setzero_si128() | ... | equal(v, MEscapeConvertor::Table[K].Character.Code));
      }
      (std::make_index_sequence<MEscapeConvertor::EntryCount>());
      if (_mm_movemask_epi8(special) != 0)
        break;
      e += Step;
      b += Step;
    }
#endif
    // Finishes the count unit by unit, from the first step that held an escaped character or no
    // longer fitted. A zero in Forms.Length means the character is written as it is and counts
    // one.
    for (; b < n && e < width; ++b)
    {
      unsigned c = MStringDetail::CodeOf(units[b]);
      e += c < 128 && Forms.Length[c] ? Forms.Length[c] : 1;
    }
#ifdef __SSE2__
    // The mask has one bit per byte, so a 16-bit unit sets two: a space in the third unit gives
    // bits 4 and 5, and 4 / 2 is index 2.
    for (; b + Step <= n; b += Step)
      if (int spaces = _mm_movemask_epi8(equal(load(b), ' ')))
        return b + __builtin_ctz(unsigned(spaces)) / int(sizeof(Unit));
#endif
    while (b < n && MStringDetail::CodeOf(units[b]) != ' ')
      ++b;
    return b;
  }
} // namespace

// Each line gets its tabs and a line feed, and the space it was broken at is dropped, hence a = b
// + 1. Empty text writes nothing, and a break at a final space adds no empty line after it. A
// width of 0 or less breaks at every space.
void MStreamTextWriter::PutEscapedLines(MStringDetail::View text, int tabs, int width)
{
  for (int a = 0; a < text.Length;)
  {
    int b = text.Wide ? LineEnd(text.Chars(), text.Length, a, width) : LineEnd(text.Bytes(), text.Length, a, width);
    MStringDetail::View line = text.Wide ? MStringDetail::View::OfChars(text.Chars() + a, b - a)
                                         : MStringDetail::View::OfBytes(text.Bytes() + a, b - a);
    long long bound = tabs + MaxBytesPerUnit * line.Length + 1 + Slack;
    // The test of tabs must come before the memset, where a negative count would become a huge
    // size; WriteTabs on the other path writes nothing for it.
    if (unsigned char* start =
            m_utf8 && tabs >= 0 && tabs <= TabCount && bound < BufferSize ? m_writer.Room(bound) : nullptr)
    {
      std::memset(start, '\t', std::size_t(tabs));
      // Can restart at zero for each line because lines break only at spaces, never inside a
      // surrogate pair.
      unsigned high = 0;
      unsigned char* o = Put<true>(line, 0, line.Length, start + tabs, high);
      *o++ = '\n';
      m_writer.Commit(o - start);
      a = b + 1;
      continue;
    }
    WriteTabs(tabs);
    if (m_utf8)
      PutUtf8(line, true);
    else
    {
      MStringT<60> piece;
      if (line.Wide)
        piece = MStringT<60>(line.Chars(), line.Length);
      else
        piece.AppendString(reinterpret_cast<char const*>(line.Bytes()), line.Length);
      m_codec->WriteText(m_writer, MEscapeConvertor::ConvertToXML(piece));
    }
    WriteMarkup("\n", 1);
    a = b + 1;
  }
}

// Only the indentation and the four parts are written, with no line end added. The name is not
// escaped, and open and close are copied byte for byte on the UTF-8 path, so they must already be
// valid markup.
void MStreamTextWriter::WriteTag(int tabs, std::string_view open, MStringT<60> const& name, std::string_view close)
{
  MStringDetail::View view = name.GetView();
  long long bound = tabs + (long long)(open.size() + close.size()) + MaxBytesPerUnit * view.Length + Slack;
  unsigned char* start = m_utf8 && tabs >= 0 && tabs <= TabCount && bound < BufferSize ? m_writer.Room(bound) : nullptr;
  if (!start)
  {
    WriteTabs(tabs);
    WriteMarkup(open);
    WriteText(name);
    WriteMarkup(close);
    return;
  }
  unsigned char* o = start;
  std::memset(o, '\t', std::size_t(tabs));
  o += tabs;
  std::memcpy(o, open.data(), open.size());
  o += open.size();
  unsigned high = 0;
  o = Put<false>(view, 0, view.Length, o, high);
  std::memcpy(o, close.data(), close.size());
  o += close.size();
  m_writer.Commit(o - start);
}

void MStreamTextWriter::WriteMarkup(char const* ascii, int count)
{
  if (m_utf8)
    m_writer.AppendBlock(ascii, count);
  else
  {
    // Markup has to pass through the codec too, or it would be encoded differently from the text
    // around it.
    MStringT<60> text;
    text.AppendString(ascii, count);
    m_codec->WriteText(m_writer, text);
  }
}

void MStreamTextWriter::WriteTabs(int count)
{
  while (count > 0)
  {
    int n = count < TabCount ? count : TabCount;
    // Points at the last n tabs of the literal. A count of TabCount + 3 writes the whole literal,
    // then its last 3.
    WriteMarkup(Tabs + TabCount - n, n);
    count -= n;
  }
}
