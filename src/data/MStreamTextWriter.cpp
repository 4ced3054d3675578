/*
 * Encodes text through a codec into a buffered writer and cuts indentation from one static run of
 * tabs.
 */
#include "data/MStreamTextWriter.h"

namespace
{
  char const Tabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
  constexpr int TabCount = sizeof Tabs - 1;
} // namespace

MStreamTextWriter::MStreamTextWriter(MStream& stream, MEncoding::Codec const* codec)
    : m_writer(stream, BufferSize), m_codec(codec ? codec : &MEncoding::GetCodec(MStringT<60>("utf-8")))
{
}

void MStreamTextWriter::WriteTabs(int count)
{
  while (count > 0)
  {
    int n = count < TabCount ? count : TabCount;
    // Starting n characters before the terminator leaves a text of exactly n tabs.
    m_codec->WriteText(m_writer, MStringT<60>::FromStatic(Tabs + TabCount - n));
    count -= n;
  }
}
