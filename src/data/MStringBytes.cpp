// The byte forms of strings: UTF-8, UTF-16 and 8-bit buffers and the three forms written to a stream writer.
// They live in the data library because they speak MBuffer and MStreamWriter, which the kernel does not know.
#include "data/MBuffer.h"
#include "data/MStreamWriter.h"
#include "kernel/MString.h"
#include "kernel/MStringUtf8.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{
  // The UTF-8 conversions of owned texts. Literal texts never come here: their bytes are used as they are.
  MBuffer EncodeUtf8(MStringT<60> const& text, bool terminate)
  {
    std::string bytes = MStringDetail::EncodeUtf8(text);
    MBuffer buffer;
    buffer.Allocate(static_cast<long long>(bytes.size()) + (terminate ? 1 : 0));
    if (!bytes.empty())
      std::memcpy(buffer.GetData(), bytes.data(), bytes.size());
    if (terminate)
      buffer.GetBytes()[bytes.size()] = 0;
    return buffer;
  }

  MStringT<60> DecodeUtf8(MBuffer const& bytes)
  {
    if (bytes.GetSize() <= 0)
      return MStringT<60>();
    return MStringDetail::DecodeUtf8Lenient(static_cast<char const*>(bytes.GetData()), std::size_t(bytes.GetSize()));
  }

  // One byte per character: below 256 its low byte, above its base letter's low byte.
  MBuffer CreateAscii(MStringDetail::View text, bool terminate)
  {
    MBuffer buffer;
    buffer.Allocate(static_cast<long long>(text.Length) + (terminate ? 1 : 0));
    unsigned char* out = buffer.GetBytes();
    for (int i = 0; i < text.Length; ++i)
    {
      unsigned code = text.At(i);
      if (code >= 256)
        code = MStringDetail::LookUpDiacriticBase(static_cast<unsigned short>(code));
      out[i] = static_cast<unsigned char>(code);
    }
    if (terminate)
      out[text.Length] = 0;
    return buffer;
  }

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
  return EncodeUtf8(AsDefault(), terminate != 0);
}

template<int N>
void MStringT<N>::SetUTF8(MBuffer const& bytes)
{
  *this = DecodeUtf8(bytes);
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
  return CreateAscii(GetView(), terminate != 0);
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

namespace MStringDetail
{
  void SaveUtf8(MStreamWriter& writer, MStringT<60> const& text, bool terminate)
  {
    MBuffer bytes = text.GetUTF8(terminate ? 1 : 0);
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }

  void SaveAscii(MStreamWriter& writer, MStringT<60> const& text, bool terminate)
  {
    MBuffer bytes = text.GetASCII(terminate ? 1 : 0);
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }

  void SaveUtf8WithSize(MStreamWriter& writer, MStringT<60> const& text)
  {
    MBuffer bytes = text.GetUTF8(0);
    // A string holds fewer than 2^30 characters, so its UTF-8 form fits the signed 32-bit count.
    if (bytes.GetSize() > INT_MAX)
      throw std::bad_alloc();
    writer.AppendField(static_cast<int>(bytes.GetSize()));
    writer.AppendBlock(bytes.GetData(), bytes.GetSize());
  }
} // namespace MStringDetail
