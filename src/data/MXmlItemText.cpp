// Text XML: the indented and minimalistic writers, and the reader (MMLParser with a client that builds the tree).
#include "data/MDataLimits.h"
#include "data/MEscapeConvertor.h"
#include "data/MFileStream.h"
#include "data/MMLParser.h"
#include "data/MStreamTextWriter.h"
#include "data/MXmlItem.h"
#include "data/MZLibStream.h"
#include "kernel/MException.h"
#include "kernel/MStringFormatter.h"

#include <utility>

namespace
{
  [[noreturn]] void Fail(char const* message, int code)
  {
    throw MException(MStringT<60>(), MStringT<60>::FromStatic(message), code);
  }

  [[noreturn]] void ThrowTooDeep()
  {
    Fail("XML tree is nested too deeply.", 256);
  }

  constexpr int MaxIndent = 32;
  constexpr int WrapWidth = 60;

  void WriteAttributes(MXmlItem const& item, MStreamTextWriter& writer, MEscapeConvertor& convertor)
  {
    for (MAttribute const* attribute = item.GetAttributes().GetFirst(); attribute; attribute = attribute->GetNext())
    {
      writer.WriteText(" ");
      writer.WriteText(attribute->GetName().GetString());
      writer.WriteText("=\"");
      writer.WriteText(convertor.ConvertSpecialChars(attribute->GetValue().GetString()));
      writer.WriteText("\"");
    }
  }

  // `level` counts the items above this one from where writing started; `depth` is the indent.
  void WriteIndented(MXmlItem const& item, MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth,
                     int level)
  {
    if (level >= MXmlItem::MaxDepth)
      ThrowTooDeep();
    writer.WriteTabs(depth);
    writer.WriteText("<");
    writer.WriteText(item.GetName());
    WriteAttributes(item, writer, convertor);
    if (item.GetSubItemCount() == 0 && item.GetValue().IsEmpty())
    {
      writer.WriteLine("/>");
      return;
    }
    writer.WriteLine(">");
    MStringT<60> value = convertor.ConvertSpecialChars(item.GetValue().GetString());
    int n = value.GetLength();
    for (int v = 0; v < n;)
    {
      int stop = n;
      if (n - v > WrapWidth)
      {
        int space = v + WrapWidth;
        while (space < n && value[space].Code != ' ')
          ++space;
        stop = space;
      }
      writer.WriteTabs(depth + 1);
      writer.WriteLine(v == 0 && stop == n ? value : value.GetSubString(v, stop - v));
      v = stop + 1;
    }
    int inner = depth + 1 > MaxIndent ? MaxIndent : depth + 1;
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      WriteIndented(*sub, writer, convertor, inner, level + 1);
    writer.WriteTabs(depth);
    writer.WriteText("</");
    writer.WriteText(item.GetName());
    writer.WriteLine(">");
  }

  void WriteCompact(MXmlItem const& item, MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth,
                    int level)
  {
    if (level >= MXmlItem::MaxDepth)
      ThrowTooDeep();
    if (item.GetName().IsEmpty())
      Fail("XML entity cannot have empty name.", 0);
    writer.WriteText("<");
    writer.WriteText(item.GetName());
    WriteAttributes(item, writer, convertor);
    if (item.GetSubItemCount() > 0 || !item.GetValue().IsEmpty())
    {
      writer.WriteText(">");
      writer.WriteText(convertor.ConvertSpecialChars(item.GetValue().GetString()));
      for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
        WriteCompact(*sub, writer, convertor, depth + 1, level + 1);
      writer.WriteText("</");
      writer.WriteText(item.GetName());
      writer.WriteText(">");
    }
    else
      writer.WriteText("/>");
    if (depth <= 1)
      writer.WriteLine(MStringT<60>());
  }

  // A surrogate without its partner (decoded from the UTF-8 form of a single surrogate, or from UTF-16) cannot be
  // written: the encoder drops it with the unit after it, so such a name would be saved as another one or as none.
  bool HasLoneSurrogate(MStringT<60> const& name) noexcept
  {
    int n = name.GetLength();
    for (int i = 0; i < n; ++i)
    {
      unsigned c = name[i].Code;
      if (c < 0xD800 || c > 0xDFFF)
        continue;
      if (c > 0xDBFF || i + 1 == n || name[i + 1].Code < 0xDC00 || name[i + 1].Code > 0xDFFF)
        return true;
      ++i;
    }
    return false;
  }

  // The client of the grammar that builds the tree under a scratch root.
  class TreeBuilder final : public MMLParser
  {
  public:
    explicit TreeBuilder(MXmlItem& root) noexcept : m_root(root) {}

    bool ProcessTag(MStringT<60> const& name, MAttributeList& attributes, char closing) override
    {
      if (!closing)
      {
        bool badName = HasLoneSurrogate(name);
        for (MAttribute* attribute = attributes.GetFirst(); attribute && !badName; attribute = attribute->GetNext())
          badName = HasLoneSurrogate(attribute->GetName().GetString());
        if (badName)
          MWordParser::ThrowContents("Invalid name.");
        if (!m_current)
        {
          m_root.SetName(name);
          m_current = &m_root;
          m_depth = 1;
          m_started = true;
        }
        else
        {
          if (m_depth >= MXmlItem::MaxDepth)
            ThrowTooDeep();
          m_current = m_current->AddSubItem(name);
          ++m_depth;
        }
        // The parser's attribute objects become the item's own.
        m_current->AppendAttributes(attributes);
        return false;
      }
      if (!m_current || !(name == m_current->GetName()))
        MWordParser::ThrowContents("Invalid closing element name.");
      if (m_current == &m_root)
      {
        m_current = nullptr;
        return true;
      }
      m_current = m_current->GetParent();
      --m_depth;
      return false;
    }

    bool ProcessText(MStringT<60> const& text) override
    {
      MStringT<60> trimmed(text);
      trimmed.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
      trimmed.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
      if (trimmed.IsEmpty())
        return false;
      if (!m_current)
        throw MException(MStringT<60>(),
                         MStringT<60>::Format("Text outside of any element. '{0}'")
                             .arg(trimmed.GetLength() > 32 ? trimmed.GetSubString(0, 32) : trimmed),
                         0);
      MVariant& value = m_current->GetValue();
      if (!value.IsEmpty())
        value.AppendString(" ");
      value.AppendString(trimmed);
      return false;
    }

    bool Started() const noexcept { return m_started; }
    bool Open() const noexcept { return m_current != nullptr; }

  private:
    MXmlItem& m_root;
    MXmlItem* m_current = nullptr;
    int m_depth = 0;
    bool m_started = false;
  };

  // Hands out the inflated bytes of a zlib stream and stops them at the library's inflation cap, so a few bytes of
  // outside data cannot fill the memory.
  class CappedInflation final : public MStream
  {
  public:
    explicit CappedInflation(MZLibStream& inflater) noexcept : m_inflater(inflater) {}

    long long Read(void* data, long long count) override
    {
      long long got = m_inflater.Read(data, count);
      m_total += got;
      if (m_total > MDataLimits::MaxInflatedBytes)
        Fail("Source compressed stream has invalid content.", 256);
      return got;
    }

    long long GetDelivered() const noexcept { return m_total; }

  private:
    MZLibStream& m_inflater;
    long long m_total = 0;
  };

  // Passes reads through and keeps the first two bytes, the zlib header when the data is zlib.
  class HeaderTap final : public MStream
  {
  public:
    explicit HeaderTap(MStream& inner) noexcept : m_inner(inner) {}

    long long Read(void* data, long long count) override
    {
      long long got = m_inner.Read(data, count);
      for (long long i = 0; i < got && m_seen < 2; ++i)
        m_head[m_seen++] = static_cast<unsigned char*>(data)[i];
      return got;
    }

    // Compression method 8 with a window of at most 32 KiB, no preset dictionary, and the check bits right
    // (RFC 1950). No text document, MBX stream or "$" line begins so.
    bool HasZlibHeader() const noexcept
    {
      return m_seen == 2 && (m_head[0] & 0x0F) == 8 && (m_head[0] >> 4) <= 7 && (m_head[1] & 0x20) == 0 &&
             (m_head[0] * 256 + m_head[1]) % 31 == 0;
    }

  private:
    MStream& m_inner;
    unsigned char m_head[2] = {};
    int m_seen = 0;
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
} // namespace

// ---- Writing -------------------------------------------------------------------------------------------------

void MXmlItem::SaveXML_(MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth) const
{
  WriteIndented(*this, writer, convertor, depth, 0);
}

void MXmlItem::SaveXMLMinimalistic_(MStreamTextWriter& writer, MEscapeConvertor& convertor, int depth) const
{
  WriteCompact(*this, writer, convertor, depth, 0);
}

void MXmlItem::SaveXML(MStream& stream, char compress, char minimalistic) const
{
  if (compress)
  {
    MZLibStream deflater;
    deflater.Reset(&stream, 1, 100);
    SaveXML(deflater, 0, 1);
    deflater.Finalize();
    deflater.Close();
    return;
  }
  MStreamTextWriter writer(stream);
  writer.WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  MEscapeConvertor convertor;
  convertor.InitializeEncoder();
  if (minimalistic)
    SaveXMLMinimalistic_(writer, convertor, 0);
  else
    SaveXML_(writer, convertor, 0);
  writer.Flush();
}

void MXmlItem::SaveXML(MStringT<60> const& path, char compress) const
{
  // The stream writes a new file beside the path and renames it over the old one at Close; an exception on the way
  // discards the new file. Close is called here so that a failed flush or rename is thrown, not dropped.
  MFileStream file(path, MSet<unsigned char>{MFileStream::ModeWrite, MFileStream::ModeCreate});
  SaveXML(file, compress, 0);
  file.Close();
}

// ---- Reading -------------------------------------------------------------------------------------------------

void MXmlItem::LoadXML(MStream& stream)
{
  MXmlItem scratch;
  TreeBuilder builder(scratch);
  MWordParser parser(stream, MEncoding::GetCodec("utf-8"));
  if (!builder.Process(parser))
    Fail("Error parsing a XML file.", 0);
  if (!builder.Started())
    Fail("The XML does not contain any elements.", 0);
  // A document cut short is refused rather than read as the elements it had so far.
  if (builder.Open())
    MWordParser::ThrowContents("No ending delimiter found.");
  TakeOver(scratch);
}

void MXmlItem::LoadXMLCompressed(MStream& stream)
{
  long long position = PositionOrZero(stream);
  long long delivered = 0;
  HeaderTap tap(stream);
  try
  {
    MZLibStream inflater;
    inflater.Reset(&tap, 0, 100);
    CappedInflation capped(inflater);
    MXmlItem scratch;
    try
    {
      scratch.LoadXML(capped);
      // The parse stops at the root's end tag; the rest is inflated too, so that damaged data is caught by zlib's
      // checksum instead of being taken for the tree it happened to spell.
      unsigned char rest[4096];
      while (capped.Read(rest, sizeof rest) > 0)
      {
      }
    }
    catch (MException const&)
    {
      delivered = capped.GetDelivered();
      throw;
    }
    inflater.Close();
    TakeOver(scratch);
    return;
  }
  catch (MException const&)
  {
    // Bytes that begin as zlib or inflate are zlib data: their error is the one to report, not that of reading them
    // as plain text.
    if (delivered > 0 || tap.HasZlibHeader())
      throw;
  }
  stream.Seek(position, MStream::FromStart);
  LoadXML(stream);
}
