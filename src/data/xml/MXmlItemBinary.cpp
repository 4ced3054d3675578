// Binary XML ("MBX") and the loader of every stored form.
//
// A plain MBX stream is the magic 00 4D 42 58, then the records of the root item, each one command byte:
//   'X' name 00      start of an item (the first is the root, later ones are sub-items of the current item)
//   'A' name 00 rec  an attribute of the current item: its name one byte per character, then a value record
//   'V' rec          the value of the current item (written only when it is not empty)
//   '/'              end of the current item (not the root); its parent becomes current
//   '~'              end of the root and of the stream; nothing after it is read
// Value records are MVariant's. Compressed MBX is a zlib stream (level 9) of a plain MBX stream; the Base64 form
// is "$" and the Base64 text of compressed MBX on one line.
//
// Readers parse into a scratch tree and hand it over only when it is whole, so an error never leaves a partial tree.
#include "data/buffers/MBuffer.h"
#include "data/buffers/MDataGlobals.h"
#include "data/codecs/MNarrowChars.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamWriter.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlKeyCache.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <optional>
#include <utility>

namespace
{
  constexpr unsigned char Magic[4] = {0x00, 'M', 'B', 'X'};

  [[noreturn]] void Fail(char const* message, int code = 0)
  {
    throw MException(MString(), MString::FromStatic(message), code);
  }

  [[noreturn]] void ThrowTooDeep()
  {
    Fail("XML tree is nested too deeply.", 256);
  }

  // What one attempt learned about the data, so that the loader can tell which form the data claims to be.
  struct Attempt
  {
    bool Claimed = false; // the magic was found: errors from here on are the data's own
    unsigned char Head[4] = {};
    long long HeadCount = 0;
  };

  struct LoadTrace
  {
    bool Claimed = false;
    Attempt Inflated;
    Attempt Plain;
  };

  long long PositionOrZero(MStream& stream)
  {
    try
    {
      return stream.GetPosition();
    }
    catch (MException const&)
    {
      return 0;
    }
  }

  long long ReadFully(MStream& stream, unsigned char* data, long long count)
  {
    long long total = 0;
    while (total < count)
    {
      long long got = stream.Read(data + total, count - total);
      if (got <= 0)
        break;
      total += got;
    }
    return total;
  }

  // Clear, the magic, the rest of the stream into memory (at most limit bytes; more is the inflation cap's error),
  // then the records.
  void LoadFrom(MXmlItem& item, MStream& stream, long long limit, Attempt& attempt)
  {
    attempt.HeadCount = ReadFully(stream, attempt.Head, 4);
    if (attempt.HeadCount < 4 || std::memcmp(attempt.Head, Magic, 4) != 0)
    {
      // Data cut off inside the magic still claims to be MBX: no other form begins with a zero byte.
      attempt.Claimed = attempt.HeadCount > 0 && std::memcmp(attempt.Head, Magic, std::size_t(attempt.HeadCount)) == 0;
      Fail("Not an MBX file.");
    }
    attempt.Claimed = true;
    // A memory stream is read in place: the records are parsed from its own bytes, and its mark moves to the end as
    // the copy below would move it.
    if (auto* source = dynamic_cast<MMemoryStream*>(&stream))
    {
      long long position = source->GetPosition();
      long long size = source->GetSize();
      long long available = size > position ? size - position : 0;
      if (available > limit)
        Fail("Source compressed stream has invalid content.", 256);
      MBuffer records;
      records.Attach(source->GetData() + position, available);
      source->Seek(size, MStream::FromStart);
      item.LoadMBX_(records, 0);
      return;
    }
    MMemoryStream memory;
    long long copied = stream.CopyTo(memory, limit);
    unsigned char extra;
    if (copied == limit && stream.Read(&extra, 1) > 0)
      Fail("Source compressed stream has invalid content.", 256);
    MBuffer records = memory.GetMBufferAndDetach();
    item.LoadMBX_(records, 0);
  }

  void LoadCompressed(MXmlItem& item, MStream& stream, LoadTrace& trace)
  {
    long long position = PositionOrZero(stream);
    try
    {
      MZLibStream inflater;
      inflater.Reset(&stream, 0, 100);
      LoadFrom(item, inflater, MDataLimits::MaxInflatedBytes - 4, trace.Inflated);
      inflater.Close();
      return;
    }
    catch (MException const&)
    {
      // Inflated MBX that is damaged is not plain MBX either: its own error is the one to report.
      if (trace.Inflated.Claimed)
      {
        trace.Claimed = true;
        throw;
      }
    }
    stream.Seek(position, MStream::FromStart);
    try
    {
      LoadFrom(item, stream, LLONG_MAX, trace.Plain);
    }
    catch (MException const&)
    {
      trace.Claimed = trace.Plain.Claimed;
      throw;
    }
  }

  // Attribute names: one character per byte.
  MStringT<60> ReadName(MBuffer const& buffer, long long& position)
  {
    long long length = buffer.GetStringLength(position);
    if (length > INT_MAX / 2)
      Fail("Data range not available.");
    MStringT<60> name;
    name.AppendString(reinterpret_cast<char const*>(buffer.GetBytes() + position), int(length));
    position += length + 1;
    return name;
  }

  // Item names are written as UTF-8, so they are read as UTF-8; a byte outside valid UTF-8 (older files, 8-bit
  // literals) reads as the character of its value. Short 7-bit names, nearly all, share a node of the load's cache
  // and are found by the reader's own look; this takes the others.
  [[gnu::noinline]] MItemName const& ReadItemName(MBuffer const& buffer, long long& position, MXmlItemNameCache& names)
  {
    long long length = buffer.GetStringLength(position);
    if (length > INT_MAX / 2)
      Fail("Data range not available.");
    unsigned char const* bytes = buffer.GetBytes() + position;
    position += length + 1;
    for (long long i = 0; i < length; ++i)
      if (bytes[i] >= 0x80)
        return names.Other(MStringDetail::DecodeUtf8Lenient(reinterpret_cast<char const*>(bytes), std::size_t(length)));
    if (length >= 1 && length <= MXmlItemNameCache::Room)
      return names.Get(bytes, int(length));
    MStringT<60> name;
    name.AppendString(reinterpret_cast<char const*>(bytes), int(length));
    return names.Other(name);
  }

  // An attribute's name that the reader's look did not take: longer names, names near the end of the data, names
  // with a space, which are repaired by dropping every character up to code 32. Returns the name's node; position
  // moves behind its zero.
  [[gnu::noinline]] MAttributeName const& ReadAttributeName(MBuffer const& buffer, long long& position,
                                                            MXmlKeyCache& keys)
  {
    unsigned char const* start = buffer.GetBytes() + position;
    long long left = buffer.GetSize() - position;
    long long limit = left < MXmlKeyCache::Room + 1 ? left : MXmlKeyCache::Room + 1;
    long long k = 0;
    while (k < limit && start[k] != 0 && start[k] != ' ')
      ++k;
    if (k > 0 && k < limit && start[k] == 0)
    {
      position += k + 1;
      return keys.Get(start, int(k));
    }
    long long length = buffer.GetStringLength(position);
    if (length > INT_MAX / 2)
      Fail("Data range not available.");
    char const* bytes = reinterpret_cast<char const*>(start);
    MStringAndHashT<24> name;
    if (std::memchr(bytes, ' ', std::size_t(length)))
    {
      MStringT<60> repaired = ReadName(buffer, position);
      repaired.CutOffInsideT(MStringT<60>::CutOffClassificators::Whitespace());
      name = MStringAndHashT<24>(repaired);
    }
    else
    {
      name = MStringAndHashT<24>(bytes, int(length));
      position += length + 1;
    }
    return keys.Other(name);
  }

  // The 's' record at position, into a new attribute's value, when its text did not end within the reader's look.
  [[gnu::noinline]] long long LoadLongText(MVariant& value, MBuffer const& buffer, long long position)
  {
    if (unsigned char const* behind =
            value.TakeText(buffer.GetBytes() + position + 1, buffer.GetSize() - position - 1))
      return behind - buffer.GetBytes();
    return value.Load(buffer, position); // no zero within the data: Load's error
  }

#ifdef __SSE2__
  // The length (1 to 15) of a short 7-bit name at the start of the sixteen bytes in `look`, whose zero bytes are the
  // bits of `zeros`: when its zero lies among them and no byte before it has the high bit (items) or is a space
  // (attributes, whose spaces are repaired); else 0.
  template<bool Attribute>
  [[gnu::always_inline]] inline int ShortName(__m128i look, unsigned zeros) noexcept
  {
    unsigned others = Attribute ? unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(look, _mm_set1_epi8(' '))))
                                : unsigned(_mm_movemask_epi8(look));
    int k = __builtin_ctz(zeros | 1u << 15);
    return (others & ((2u << k) - 1)) == 0 && (zeros >> k & 1u) && k > 0 ? k : 0;
  }
#endif
  // A command byte and a zero-terminated name: item names in UTF-8, attribute names one byte per character. A
  // seven-bit name, the common case, is narrowed with its command and terminator straight into the writer's buffer.
  template<int N>
  void PutNamed(MStreamWriter& writer, char command, MStringT<N> const& name, bool utf8)
  {
    MStringDetail::View view = name.GetView();
    long long total = view.Length + 2LL;
    if (view.Wide)
      if (unsigned char* out = writer.Room(total))
      {
        out[0] = static_cast<unsigned char>(command);
        if (MNarrowChars::Narrow(view.Chars(), view.Length, out + 1, 0xFF80, false))
        {
          out[total - 1] = 0;
          writer.Commit(total);
          return;
        }
      }
    writer.AppendField(command);
    if (utf8)
      name.Save(writer, 1);
    else
      name.SaveASCII(writer, 1);
  }

  [[noreturn]] void ThrowCommand()
  {
    Fail("Incorrect MBX command identifier.");
  }

// The attributes of the current item are gathered in a list of the reader's and handed to the item in one step
// when another record follows them; an error destroys them with the scratch tree. Their objects are taken from the
// attribute pool here, where MAttribute's own operator new would take them, so that delete returns them there.
void ParseRecords(MXmlItem& root, MBuffer const& buffer, long long position)
{
  MXmlItem* current = nullptr;
  int depth = 0;
  MXmlKeyCache keys;
  MXmlItemNameCache itemNames;
  // The attributes of an item usually repeat, in order, those of the items before it, and an item's name that of
  // the item before it: each is first looked for where the sequence went the last time.
  MXmlKeyCache::Cursor attributeCursor;
  MXmlItemNameCache::Cursor itemCursor;
  MDataGlobals::AttributePoolType& attributePool = MDataGlobals::AttributePool();
  MChainListT<MAttribute, 1> attributes;
  auto append = [&](MAttributeName const& name) -> MVariant&
  {
    MAttribute* attribute = ::new (attributePool.Alloc()) MAttribute(name);
    attributes.Append(attribute);
    return attribute->GetValue();
  };
  // The buffer does not change while it is read; kept at hand, as the stores into new attributes could alias it.
  unsigned char const* const data = buffer.GetBytes();
  long long const size = buffer.GetSize();
  // What the one-look path of attributes reads past the command: a name of up to 15 bytes and its zero, the value's
  // letter, and the 24 bytes a short text is read with, within 48 bytes whose zeros are found at once. Every record
  // nearer the end takes the checked paths.
  constexpr long long Look = 48;
  static_assert(MXmlKeyCache::ShortRoom == 15 && MXmlItemNameCache::ShortRoom == 15);
  static_assert(MXmlKeyCache::ShortRoom + 2 + 24 <= Look);
  for (;;)
  {
    // One unsigned compare refuses a negative position as well.
    if (static_cast<unsigned long long>(position) >= static_cast<unsigned long long>(size))
      Fail("Data range not available.");
    unsigned char command = data[position++];
    if (command == 'A')
    {
      if (!current)
        ThrowCommand();
#ifdef __SSE2__
      if (size - position >= Look) [[likely]]
      {
        // The common attribute: a short name, then a number or a short text, read in place. The zeros of 48 bytes
        // give the name's end and a short text's end at once, so that where the next record starts hangs on one
        // look, not on reading the name's end first.
        unsigned char const* start = data + position;
        __m128i look = _mm_loadu_si128(reinterpret_cast<__m128i const*>(start));
        __m128i const zero = _mm_setzero_si128();
        std::uint64_t zeros =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(look, zero))) |
            std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<__m128i const*>(start + 16)), zero)))) << 16 |
            std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(
                _mm_loadu_si128(reinterpret_cast<__m128i const*>(start + 32)), zero)))) << 32;
        if (int k = ShortName<true>(look, unsigned(zeros) & 0xFFFF))
        {
          MVariant& value = append(keys.Follow(attributeCursor, look, start, k));
          unsigned char const* record = start + k + 1;
          position += k + 1;
          if (*record == 's')
          {
            // A new attribute holds the empty text, which an empty record leaves. A text without its zero in the
            // data is Load's to report.
            int n = __builtin_ctzll(zeros >> (k + 2) | std::uint64_t(1) << 24);
            if (n == 0 || (n < 24 && value.TakeShortText(record + 1, n))) [[likely]]
              position += n + 2;
            else
              position = LoadLongText(value, buffer, position);
            continue;
          }
          if (unsigned char const* behind = value.LoadInPlace(record, size - position)) [[likely]]
            position = behind - data;
          else
            position = value.Load(buffer, position);
          continue;
        }
      }
#endif
      long long at = position;
      MVariant& value = append(ReadAttributeName(buffer, at, keys));
      position = value.Load(buffer, at);
      continue;
    }
    if (current)
      current->AppendAttributes(attributes);
    switch (command)
    {
    case 'X':
    {
      MItemName const* name = nullptr;
#ifdef __SSE2__
      if (size - position >= 16) [[likely]]
      {
        unsigned char const* start = data + position;
        __m128i look = _mm_loadu_si128(reinterpret_cast<__m128i const*>(start));
        if (int k = ShortName<false>(look, unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(look, _mm_setzero_si128())))))
        {
          name = &itemNames.Follow(itemCursor, look, start, k);
          position += k + 1;
        }
      }
#endif
      if (!name)
      {
        long long at = position;
        name = &ReadItemName(buffer, at, itemNames);
        position = at;
      }
      attributeCursor = {};
      if (!current)
      {
        root.SetName(*name);
        current = &root;
        depth = 1;
      }
      else
      {
        if (depth >= MXmlItem::MaxDepth)
          ThrowTooDeep();
        current = current->AddSubItem(*name);
        ++depth;
      }
      break;
    }
    case 'V':
      if (!current)
        ThrowCommand();
      position = current->GetValue().Load(buffer, position);
      break;
    case '/':
      if (!current)
        ThrowCommand();
      if (current == &root)
        Fail("Incorrect MBX ending.");
      current = current->GetParent();
      --depth;
      break;
    case '~':
      if (!current)
        ThrowCommand();
      if (current != &root)
        Fail("Unexpected MBX end.");
      return;
    default:
      ThrowCommand();
    }
  }
}
} // namespace

std::atomic<bool> MXmlItem::DisableMBX{false};

void MXmlItem::TakeOver(MXmlItem& scratch) noexcept
{
  Clear();
  MoveContentFrom(scratch);
  m_markers = scratch.m_markers;
  scratch.Clear();
}

void MXmlItem::LoadMBX_(MBuffer const& buffer, long long position)
{
  // An item that holds nothing (a new one, as most loads fill) is read in place: an error empties it again, so it
  // keeps what it held all the same, and no scratch tree's sub-items are moved over one by one, which on a large
  // document walks the root's sub-items through memory once more.
  if (GetName().IsEmpty() && m_value.GetType() == MVariant::String && m_value.GetText().GetMode() == MStringT<24>::Literal &&
      !m_attributes.GetFirst() && !GetFirstSubItem())
  {
    unsigned char markers = m_markers;
    try
    {
      ParseRecords(*this, buffer, position);
    }
    catch (...)
    {
      Clear();
      SetName(MItemName());
      m_markers = markers;
      throw;
    }
    // As TakeOver leaves them.
    m_markers = 0;
    m_attributeCache = nullptr;
    m_subItemCache = nullptr;
    return;
  }
  MXmlItem scratch;
  ParseRecords(scratch, buffer, position);
  TakeOver(scratch);
}

void MXmlItem::LoadMBX(MStream& stream)
{
  Attempt attempt;
  LoadFrom(*this, stream, LLONG_MAX, attempt);
}

void MXmlItem::LoadMBXCompressed(MStream& stream)
{
  LoadTrace trace;
  LoadCompressed(*this, stream, trace);
}

void MXmlItem::Load(MStream& stream)
{
  long long position = PositionOrZero(stream);
  LoadTrace trace;
  try
  {
    LoadCompressed(*this, stream, trace);
    return;
  }
  catch (MException const&)
  {
    if (trace.Claimed)
      throw;
  }
  stream.Seek(position, MStream::FromStart);
  std::optional<MException> textError;
  try
  {
    LoadXMLCompressed(stream);
    return;
  }
  catch (MException const& error)
  {
    textError = error;
  }
  stream.Seek(position, MStream::FromStart);
  unsigned char first;
  if (stream.Read(&first, 1) != 1)
    MStream::ThrowOperatorError();
  // Data of no form is refused with the text error, never returned as an empty or partial tree.
  if (first != '$')
    throw *textError;
  MStringT<60> line = stream.ReadLine();
  MMemoryStream decoded;
  decoded.WriteBinarizedBASE64String(line, 0);
  decoded.Seek(0, MStream::FromStart);
  Load(decoded);
}

void MXmlItem::Load(MStringT<60> const& path)
{
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeRead});
  Load(file);
  file.Close();
}

void MXmlItem::SaveMBX_(MStreamWriter& writer, int depth) const
{
  if (depth >= MaxDepth)
    ThrowTooDeep();
  PutNamed(writer, 'X', GetName(), true);
  for (MAttribute const* attribute = GetAttributes().GetFirst(); attribute; attribute = attribute->GetNext())
  {
    PutNamed(writer, 'A', attribute->GetName().GetString(), false);
    attribute->GetValue().Save(writer);
  }
  if (!m_value.IsEmpty())
  {
    writer.AppendField('V');
    m_value.Save(writer);
  }
  for (MXmlItem const* item = GetFirstSubItem(); item; item = item->GetNext())
    item->SaveMBX_(writer, depth + 1);
  writer.AppendField(depth == 0 ? '~' : '/');
}

void MXmlItem::SaveMBX(MStream& stream, char compress) const
{
  if (DisableMBX.load(std::memory_order_relaxed))
  {
    SaveXML(stream, compress, 0);
    return;
  }
  if (compress)
  {
    MZLibStream deflater;
    deflater.Reset(&stream, 1, 100);
    SaveMBX(deflater, 0);
    deflater.Finalize();
    deflater.Close();
    return;
  }
  // The writer and its stream are this function's alone, so a memory stream can take the bytes in place.
  MStreamWriter writer(stream, MStreamWriter::InPlace);
  writer.AppendBlock(Magic, sizeof Magic);
  SaveMBX_(writer, 0);
  writer.Flush();
}

void MXmlItem::SaveMBX(MStringT<60> const& path, char compress) const
{
  if (DisableMBX.load(std::memory_order_relaxed))
  {
    SaveXML(path, compress);
    return;
  }
  MMemoryStream memory;
  SaveMBX(memory, compress);
  memory.Seek(0, MStream::FromStart);
  // The stream writes a new file beside the path and renames it over the old one at Close, which is called here
  // so that a failed flush or rename is thrown.
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
  if (memory.CopyTo(file, memory.GetSize()) != memory.GetSize())
    MStream::ThrowOperatorError();
  file.Close();
}

MStringT<60> MXmlItem::SaveBASE64() const
{
  MMemoryStream memory;
  SaveMBX(memory, 1);
  return memory.GetBASE64String(1, 1);
}
