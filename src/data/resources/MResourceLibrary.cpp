#include "data/resources/MResourceLibrary.h"

#include "data/streams/MFileStream.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

char const* const MResourceLibrary::FileExt = "mrf";
char const* const MResourceLibrary::StyleFileExt = "mstyle";
char const* const MResourceLibrary::RootName = "resources";
char const* const MResourceLibrary::ItemName = "resource";
char const* const MResourceLibrary::AttributeID = "id";
char const* const MResourceLibrary::AttributeCompressed = "compressed";

namespace
{
  // Memory for a block whose size the source cannot confirm starts at this much and doubles with the bytes that
  // arrive.
  constexpr long long FirstPiece = 65536;

  struct Header
  {
    long long IndexSize;
    long long DataSize;
  };

  std::int32_t ReadWord(MStream& source)
  {
    unsigned char bytes[4];
    if (source.Read(bytes, 4) != 4)
      MStream::ThrowOperatorError();
    return std::int32_t(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                        std::uint32_t(bytes[3]) << 24);
  }

  // The three header words; the sizes must be 0 or more and, when `left` (the bytes after the header; -1 when
  // unknown) is known, fit into it one after the other.
  Header ReadHeader(MStream& source, long long left)
  {
    ReadWord(source);
    Header header{ReadWord(source), ReadWord(source)};
    if (header.IndexSize < 0 || header.DataSize < 0)
      MStream::ThrowOperatorError();
    if (left >= 0 && (header.IndexSize > left || header.DataSize > left - header.IndexSize))
      MStream::ThrowOperatorError();
    return header;
  }

  // Bytes from the position to the end, or -1 when the stream cannot tell (a stream kind without size or position).
  long long BytesLeft(MStream& source)
  {
    try
    {
      long long left = source.GetSize() - source.GetPosition();
      return left < 0 ? 0 : left;
    }
    catch (MException const& e)
    {
      if (e.GetCode() != 1)
        throw;
      return -1;
    }
  }

  // Reads exactly `count` bytes into an owned buffer. When the size was confirmed against the stream it is
  // allocated at once; otherwise the buffer grows with the data, so a hostile size field cannot reserve memory the
  // stream does not back.
  void ReadBlock(MStream& source, long long count, bool confirmed, MBuffer& target)
  {
    target.Clear();
    if (count == 0)
      return;
    target.Allocate(confirmed ? count : std::min(count, FirstPiece));
    long long done = 0;
    while (done < count)
    {
      if (done == target.GetSize())
        target.Allocate(std::min(count, target.GetSize() * 2));
      long long n = source.Read(target.GetBytes() + done, target.GetSize() - done);
      if (n <= 0)
        MStream::ThrowOperatorError();
      done += n;
    }
  }

  bool IsResourceEntry(MXmlItem const& entry)
  {
    static MStringT<60> const prefix(MResourceLibrary::ItemName);
    return MStringT<60>::CompareStrings(entry.GetName(), 0, prefix, 0, prefix.GetLength()) == 0;
  }
} // namespace

MResourceLibrary::~MResourceLibrary()
{
  Clear();
}

void MResourceLibrary::Clear() noexcept
{
  ClearItems();
  MXmlItem::Clear();
  m_data.Clear();
}

void MResourceLibrary::ClearItems() noexcept
{
  m_items.Clear();
}

void MResourceLibrary::Load(MMemoryStream& source)
{
  Clear();
  try
  {
    long long left = source.GetSize() - source.GetPosition();
    Header header = ReadHeader(source, std::max(0LL, left - 12));
    unsigned char* at = source.GetData() + source.GetPosition();
    {
      MMemoryStream index;
      index.Attach(at, header.IndexSize);
      MXmlItem::Load(index);
    }
    source.Seek(header.IndexSize, MStream::FromCurrent);
    m_data.Attach(source.GetData() + source.GetPosition(), header.DataSize);
    DetectResources();
  }
  catch (...)
  {
    Clear();
    throw;
  }
}

void MResourceLibrary::Load(MStream& source)
{
  Clear();
  try
  {
    LoadCopy(source);
  }
  catch (...)
  {
    Clear();
    throw;
  }
}

void MResourceLibrary::LoadCopy(MStream& source)
{
  long long left = BytesLeft(source);
  Header header = ReadHeader(source, left < 0 ? -1 : std::max(0LL, left - 12));
  bool confirmed = left >= 0;
  {
    MBuffer indexBytes;
    ReadBlock(source, header.IndexSize, confirmed, indexBytes);
    MMemoryStream index;
    index.Attach(indexBytes);
    MXmlItem::Load(index);
  }
  ReadBlock(source, header.DataSize, confirmed, m_data);
  DetectResources();
}

void MResourceLibrary::Load(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  Load(static_cast<MStream&>(file));
  file.Close();
}

void MResourceLibrary::DetectResources()
{
  ClearItems();
  try
  {
    MXmlItem& resources = *GetSubItem(MStringT<60>(RootName));
    MStringAndHashT<24> const id(AttributeID), offsetName("offset"), sizeName("size"),
        compressedName(AttributeCompressed);
    for (MXmlItem* entry = resources.GetFirstSubItem(); entry; entry = entry->GetNext())
    {
      if (!IsResourceEntry(*entry))
        continue;
      std::unique_ptr<Item> item(new Item);
      item->m_id = entry->GetExistingAttribute(id).GetString();
      item->m_compressed =
          entry->HasAttribute(compressedName) ? char(entry->GetAttribute().GetInt32() & 0xFF) : char(0);
      // 64-bit values: an entry that does not fit a 32-bit field cannot lie inside a data area whose size does.
      long long offset = entry->GetExistingAttribute(offsetName).GetInt64();
      long long size = entry->GetExistingAttribute(sizeName).GetInt64();
      if (offset < 0 || size < 0 || offset > m_data.GetSize() || size > m_data.GetSize() - offset)
        MStream::ThrowOperatorError();
      item->m_stream.Attach(m_data.GetBytes() + offset, size);
      item->m_indexItem = entry;
      m_items.Add(item.get());
      item.release();
    }
  }
  catch (...)
  {
    ClearItems();
    throw;
  }
}

bool MResourceLibrary::Exists(MStringT<60> const& id) const noexcept
{
  for (Item const* item : m_items)
    if (item->m_id == id)
      return true;
  return false;
}

void MResourceLibrary::Save(MStream& target) const
{
  MMemoryStream index;
  SaveMBX(index, 1);
  if (index.GetSize() > INT32_MAX || m_data.GetSize() > INT32_MAX)
    throw MException(MStringT<60>(), "Resource library is too large to be saved.", 0);
  unsigned char header[12] = {};
  auto put = [&](int at, long long value) {
    for (int i = 0; i < 4; ++i)
      header[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put(4, index.GetSize());
  put(8, m_data.GetSize());
  target.Write(header, 12);
  target.Write(index.GetData(), index.GetSize());
  if (m_data.GetSize() > 0)
    target.Write(m_data.GetBytes(), m_data.GetSize());
}

MStream* MResourceLibrary::Item::GetStream()
{
  m_stream.Seek(0, MStream::FromStart);
  if (!IsCompressed())
    return &m_stream;
  // Reading only ever inflates, so closing cannot meet an unfinished compression.
  m_zlib.Close();
  m_zlib.Reset(&m_stream, 0, 100);
  return &m_zlib;
}

MStream* MResourceLibrary::Item::GetMemoryStream()
{
  if (IsCompressed())
    throw MException(MStringT<60>(), "Attempt to attach compressed resource using memory-stream.", 0);
  m_stream.Seek(0, MStream::FromStart);
  return &m_stream;
}

MResourceLibrary::Item& MResourceLibrary::Get(MStringT<60> const& id)
{
  for (Item* item : m_items)
  {
    if (item->m_id == id)
    {
      item->m_stream.Seek(0, MStream::FromStart);
      return *item;
    }
  }
  throw MException(MStringT<60>(), MStringFormatter("Cannot find requested resource ({0}).").arg(id), 0);
}
