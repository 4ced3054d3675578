// The byte forms of strings: UTF-8, UTF-16 and 8-bit buffers and the three forms written to a stream writer.
// They live in the data library beside MBuffer and MStreamWriter; the codecs they use are the kernel's.
#include "data/buffers/MBuffer.h"
#include "data/codecs/MNarrowChars.h"
#include "data/streams/MStreamWriter.h"
#include "data/codecs/MUtf8Output.h"
#include "data/codecs/MEncoding.h"
#include "data/buffers/MDataGlobals.h"
#include "kernel/strings/MString.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
  MBuffer AttachedTo(char const* bytes, long long size)
  {
    MBuffer buffer;
    buffer.Attach(const_cast<char*>(bytes), size);
    return buffer;
  }
} // namespace

template<int N>
MBuffer MStringT<N>::GetUTF8(char terminate) const
{
  if (m_mode == Literal)
    return AttachedTo(m_literal, m_length + (terminate ? 1 : 0));
  return MDataGlobals::Codecs().UTF8.Encode(AsDefault(), terminate);
}

template<int N>
void MStringT<N>::SetUTF8(MBuffer const& bytes)
{
  *this = MDataGlobals::Codecs().UTF8.Decode(bytes);
}

template<int N>
MBuffer MStringT<N>::GetUTF16(char terminate) const
{
  long long units = m_length + (terminate ? 1 : 0);
  MBuffer buffer;
  if (m_mode != Literal)
  {
    // The terminator is part of the string's own storage, so the terminated form needs no copy either.
    buffer.Attach(const_cast<MChar*>(Characters()), 2 * units);
    return buffer;
  }
  buffer.Allocate(2 * units);
  auto* out = static_cast<unsigned short*>(buffer.GetData());
  for (long long i = 0; i < units; ++i)
    out[i] = static_cast<unsigned char>(m_literal[i]);
  return buffer;
}

template<int N>
MBuffer MStringT<N>::GetASCII(char terminate) const
{
  if (m_mode == Literal)
    return AttachedTo(m_literal, m_length + (terminate ? 1 : 0));
  return AsDefault().CreateASCII(terminate);
}

template MBuffer MStringT<4>::GetUTF8(char) const;
template MBuffer MStringT<24>::GetUTF8(char) const;
template MBuffer MStringT<60>::GetUTF8(char) const;
template void MStringT<4>::SetUTF8(MBuffer const&);
template void MStringT<24>::SetUTF8(MBuffer const&);
template void MStringT<60>::SetUTF8(MBuffer const&);
template MBuffer MStringT<4>::GetUTF16(char) const;
template MBuffer MStringT<24>::GetUTF16(char) const;
template MBuffer MStringT<60>::GetUTF16(char) const;
template MBuffer MStringT<4>::GetASCII(char) const;
template MBuffer MStringT<24>::GetASCII(char) const;
template MBuffer MStringT<60>::GetASCII(char) const;

namespace
{
  // Writes the text one byte per character when every character is below 128 (UTF-8 and the 8-bit form agree
  // there), through a small stack buffer; false, writing nothing, otherwise. Names and most values take this path,
  // which allocates nothing.
  bool SaveSevenBit(MStreamWriter& writer, MStringDetail::View text, bool terminate)
  {
    if (!text.Wide)
    {
      writer.AppendBlock(text.Bytes(), text.Length + (terminate ? 1 : 0));
      return true;
    }
    MChar const* chars = text.Chars();
    long long total = text.Length + (terminate ? 1 : 0);
    if (unsigned char* out = writer.Room(total))
    {
      // Narrowed straight into the writer's buffer, checked on the way; kept only when all of it is seven-bit.
      if (!MNarrowChars::Narrow(chars, text.Length, out, 0xFF80, false))
        return false;
      if (terminate)
        out[text.Length] = 0;
      writer.Commit(total);
      return true;
    }
    // One pass without an early exit, which the compiler turns into lane operations.
    unsigned high = 0;
    for (int i = 0; i < text.Length; ++i)
      high |= chars[i].Code;
    if (high >= 128)
      return false;
    unsigned char piece[256];
    for (int done = 0; done < text.Length; done += int(sizeof piece))
    {
      int n = text.Length - done < int(sizeof piece) ? text.Length - done : int(sizeof piece);
      for (int i = 0; i < n; ++i)
        piece[i] = static_cast<unsigned char>(chars[done + i].Code);
      writer.AppendBlock(piece, n);
    }
    if (terminate)
      writer.AppendField(char(0));
    return true;
  }
} // namespace

namespace MStringDetail
{
  void SaveUtf8(MStreamWriter& writer, MStringT<60> const& text, bool terminate)
  {
    MStringDetail::View view = text.GetView();
    if (SaveSevenBit(writer, view, terminate))
      return;
    // Encoded straight into the writer's buffer when it has room (only 16-bit storage gets here).
    long long bound = MUtf8Output::MaxPlainBytesPerUnit * view.Length + 1 + MUtf8Output::Slack;
    if (unsigned char* out = writer.Room(bound))
    {
      unsigned high = 0;
      unsigned char* end = MUtf8Output::Put<false>(view, 0, view.Length, out, high);
      if (terminate)
        *end++ = 0;
      writer.Commit(end - out);
      return;
    }
    MBuffer bytes = text.GetUTF8(terminate ? 1 : 0);
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }

  void SaveAscii(MStreamWriter& writer, MStringT<60> const& text, bool terminate)
  {
    if (SaveSevenBit(writer, text.GetView(), terminate))
      return;
    MBuffer bytes = text.GetASCII(terminate ? 1 : 0);
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }

  void SaveUtf8WithSize(MStreamWriter& writer, MStringT<60> const& text)
  {
    // 16-bit storage is encoded straight into the writer's buffer when it has room, the count written in front
    // once known; 8-bit storage is its own bytes.
    MStringDetail::View view = text.GetView();
    long long bound = 4 + MUtf8Output::MaxPlainBytesPerUnit * view.Length + MUtf8Output::Slack;
    if (unsigned char* out = view.Wide ? writer.Room(bound) : nullptr)
    {
      unsigned high = 0;
      unsigned char* end = MUtf8Output::Put<false>(view, 0, view.Length, out + 4, high);
      auto const count = static_cast<std::int32_t>(end - out - 4);
      static_assert(std::endian::native == std::endian::little, "the count is stored little-endian");
      std::memcpy(out, &count, 4);
      writer.Commit(end - out);
      return;
    }
    MBuffer bytes = text.GetUTF8(0);
    // A string holds fewer than 2^30 characters, so its UTF-8 form fits the signed 32-bit count.
    if (bytes.GetSize() > INT_MAX)
      throw std::bad_alloc();
    writer.AppendField(static_cast<int>(bytes.GetSize()));
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }
} // namespace MStringDetail
