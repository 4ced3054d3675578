// Text XML: the indented and minimalistic writers, and the reader (MMLParser with a client that builds the tree).
#include "data/buffers/MDataLimits.h"
#include "data/codecs/MEscapeConvertor.h"
#include "data/streams/MFileStream.h"
#include "data/streams/MMemoryStream.h"
#include "data/streams/MStreamTextWriter.h"
#include "data/streams/MZLibStream.h"
#include "data/xml/MMLParser.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlKeyCache.h"
#include "kernel/strings/MStringUtf8Decode.h"
#include "kernel/strings/MStringUtf8Scan.h"
#include "kernel/strings/MWidenBytes.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

  void WriteAttributes(MXmlItem const& item, MStreamTextWriter& writer)
  {
    for (MAttribute const* attribute = item.GetAttributes().GetFirst(); attribute; attribute = attribute->GetNext())
    {
      MVariant const& value = attribute->GetValue();
      if (value.GetType() == MVariant::String)
        writer.WriteAttribute(attribute->GetName().GetString(), value.GetText());
      else
        writer.WriteAttribute(attribute->GetName().GetString(), MStringT<24>(value.GetString()));
    }
  }

  void WriteEscapedValue(MVariant const& value, MStreamTextWriter& writer)
  {
    if (value.GetType() == MVariant::String)
      writer.WriteEscaped(value.GetText());
    else
      writer.WriteEscaped(value.GetString());
  }

  // `level` counts the items above this one from where writing started; `depth` is the indent.
  void WriteIndented(MXmlItem const& item, MStreamTextWriter& writer, int depth, int level)
  {
    if (level >= MXmlItem::MaxDepth)
      ThrowTooDeep();
    writer.WriteTag(depth, "<", item.GetName(), "");
    WriteAttributes(item, writer);
    MVariant const& value = item.GetValue();
    if (item.GetSubItemCount() == 0 && value.IsEmpty())
    {
      writer.WriteMarkup("/>\n");
      return;
    }
    writer.WriteMarkup(">\n");
    if (value.GetType() == MVariant::String)
      writer.WriteEscapedLines(value.GetText(), depth + 1, WrapWidth);
    else
      writer.WriteEscapedLines(value.GetString(), depth + 1, WrapWidth);
    int inner = depth + 1 > MaxIndent ? MaxIndent : depth + 1;
    for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
      WriteIndented(*sub, writer, inner, level + 1);
    writer.WriteTag(depth, "</", item.GetName(), ">\n");
  }

  void WriteCompact(MXmlItem const& item, MStreamTextWriter& writer, int depth, int level)
  {
    if (level >= MXmlItem::MaxDepth)
      ThrowTooDeep();
    if (item.GetName().IsEmpty())
      Fail("XML entity cannot have empty name.", 0);
    writer.WriteTag(0, "<", item.GetName(), "");
    WriteAttributes(item, writer);
    if (item.GetSubItemCount() > 0 || !item.GetValue().IsEmpty())
    {
      writer.WriteMarkup(">");
      WriteEscapedValue(item.GetValue(), writer);
      for (MXmlItem const* sub = item.GetFirstSubItem(); sub; sub = sub->GetNext())
        WriteCompact(*sub, writer, depth + 1, level + 1);
      writer.WriteTag(0, "</", item.GetName(), ">");
    }
    else
      writer.WriteMarkup("/>");
    if (depth <= 1)
      writer.WriteMarkup("\n");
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
        MItemName const& shared = m_itemNames.Get(name);
        if (!m_current)
        {
          m_root.SetName(shared);
          m_current = &m_root;
          m_depth = 1;
          m_started = true;
        }
        else
        {
          if (m_depth >= MXmlItem::MaxDepth)
            ThrowTooDeep();
          m_current = m_current->AddSubItem(shared);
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
    MXmlItemNameCache m_itemNames;
  };

  // The reader's classes of bytes: blank (0 to 32), special (! " / < = >), word (everything else, every byte of a
  // multi-byte character included).
  struct ByteClassTable
  {
    constexpr ByteClassTable() : Of()
    {
      for (int c = 0; c <= 32; ++c)
        Of[c] = 1;
      for (char special : {'!', '"', '/', '<', '=', '>'})
        Of[static_cast<unsigned char>(special)] = 2;
    }
    unsigned char Of[256];
  };
  constexpr ByteClassTable Classes{};

  // The references as the writers write them ('&', the table's name, ';'), as little-endian words.
  struct WrittenReference
  {
    std::uint64_t Bytes = 0;
    std::uint64_t Mask = 0;
    int Length = 0;
  };
  struct WrittenReferenceTable
  {
    constexpr WrittenReferenceTable()
    {
      for (int e = 0; e < MEscapeConvertor::EntryCount; ++e)
      {
        std::string_view name = MEscapeConvertor::Table[e].Name;
        WrittenReference& entry = Of[e];
        entry.Length = int(name.size()) + 2;
        for (int i = 0; i < entry.Length; ++i)
        {
          unsigned char c = i == 0 ? '&' : i == entry.Length - 1 ? ';' : static_cast<unsigned char>(name[i - 1]);
          entry.Bytes |= std::uint64_t(c) << (8 * i);
          entry.Mask |= std::uint64_t(0xFF) << (8 * i);
        }
      }
    }
    WrittenReference Of[MEscapeConvertor::EntryCount];
  };
  constexpr WrittenReferenceTable WrittenReferences{};

  // Whether the names are lower case and none begins another: a reference written as in WrittenReferences then
  // matches its own entry alone, as DecodeReference matches it.
  constexpr bool WrittenFormsAreTheirOwn() noexcept
  {
    for (int e = 0; e < MEscapeConvertor::EntryCount; ++e)
    {
      std::string_view name = MEscapeConvertor::Table[e].Name;
      if (name.empty() || 2 + name.size() > 8)
        return false;
      for (char c : name)
        if (c >= 'A' && c <= 'Z')
          return false;
      for (int other = 0; other < MEscapeConvertor::EntryCount; ++other)
        if (other != e && std::string_view(MEscapeConvertor::Table[other].Name).starts_with(name))
          return false;
    }
    return true;
  }
  static_assert(WrittenFormsAreTheirOwn());

  // ---- The in-place reader -------------------------------------------------------------------------------------

  // Reads a document held in memory as UTF-8 in one pass over its bytes, building the tree straight from them: no
  // lines, no UTF-16 copy of the text, no string per token. It covers the forms documents are written in (elements,
  // attributes, character data, comments, CDATA sections, the XML declaration, a document type declaration skipped
  // whole) and answers false as soon as the bytes leave them (any error, an unusual byte or construct, a declaration
  // that names another encoding); the general reader then reads the document from its start, so every error and
  // every rare form keeps one behaviour. Its results equal the general reader's: names and values hold the same
  // characters, whitespace collapses the same way, and the same client rules apply.
  class InPlaceReader
  {
  public:
    InPlaceReader(unsigned char const* data, long long size) noexcept : m_begin(data), m_p(data), m_end(data + size) {}

    // True with the document's tree in root (root closed); `used` is the length of the bytes the general reader
    // would have taken from the stream by then.
    bool Read(MXmlItem& root, long long& used)
    {
      if (m_end - m_begin >= INT_MAX || !CheckBytes())
        return false;
      if (m_end - m_p >= 3 && m_p[0] == 0xEF && m_p[1] == 0xBB && m_p[2] == 0xBF)
        m_p += 3; // a byte order mark
      for (;;)
      {
        bool blank = false;
        unsigned char const* lt = NextTag(blank);
        if (!lt)
          return false;
        if (!blank && !Text(m_p, lt))
          return false;
        m_p = lt + 1;
        if (!SkipBlanks())
          return false;
        unsigned char c = *m_p;
        if (c == '/')
        {
          ++m_p;
          bool done = false;
          if (!EndTag(root, done))
            return false;
          if (done)
            break;
          continue;
        }
        if (c == '!')
        {
          ++m_p;
          if (!Declaration())
            return false;
          continue;
        }
        if (Class(c) == Special)
        {
          ++m_p; // a stray special character is passed over
          continue;
        }
        bool done = false;
        if (!Element(root, done))
          return false;
        if (done)
          break;
      }
      // The general reader takes the stream a buffer at a time up to the end of the line holding the last '>'.
      long long size = m_end - m_begin;
      unsigned char const* lineEnd =
          static_cast<unsigned char const*>(std::memchr(m_p, '\n', std::size_t(m_end - m_p)));
      if (!lineEnd)
        used = size;
      else
      {
        long long buffers = (lineEnd - m_begin) / 1024 + 1;
        used = buffers * 1024 < size ? buffers * 1024 : size;
      }
      return true;
    }

  private:
#ifdef __SSE2__
    // What the one-look path of attributes reads from a name's first byte: a name of up to 15 bytes, '="', and the
    // 24 bytes a short value is widened with.
    static constexpr long long Look = 48;
    static_assert(MXmlKeyCache::ShortRoom + 2 + 24 <= Look);
#endif

    enum ByteClass : unsigned char
    {
      Word = 0,
      Blank = 1,
      Special = 2
    };

    static ByteClass Class(unsigned char c) noexcept { return ByteClass(Classes.Of[c]); }

    // The bytes this reader takes as they stand: strict UTF-8 without a zero, without U+FEFF past the start and
    // without a carriage return outside a CR LF pair. The general reader's line decoding turns everything else
    // into characters of its own (a broken sequence into U+0001, which is blank).
    bool CheckBytes() const noexcept
    {
      unsigned char const* p = m_begin;
      if (m_end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        p += 3;
      return MStringDetail::IsPlainUtf8(p, m_end);
    }

    // The next '<' from here, or null; `blank` when only blanks come before it (the indentation between tags).
    unsigned char const* NextTag(bool& blank) const noexcept
    {
      unsigned char const* p = m_p;
#ifdef __SSE2__
      if (m_end - p >= 16)
      {
        __m128i const space = _mm_set1_epi8(32);
        __m128i const less = _mm_set1_epi8('<');
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        unsigned found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, less)));
        if (found != 0)
        {
          unsigned words = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)));
          blank = (words & ((found & (0u - found)) - 1u)) == 0;
          return p + __builtin_ctz(found);
        }
        p += 16;
        while (m_end - p >= 16)
        {
          v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
          found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, less)));
          if (found != 0)
            return p + __builtin_ctz(found);
          p += 16;
        }
      }
#endif
      return static_cast<unsigned char const*>(std::memchr(p, '<', std::size_t(m_end - p)));
    }

#ifdef __SSE2__
    // The bytes of a block that end a quoted value or call for more than a copy of its bytes, as 0xFF, the others as
    // zero: '"' and '&' (the two bytes that give '&' with bit 2 set), and by one signed compare the bytes below 32
    // and from 0x80 on.
    static __m128i ValueStopBytes(__m128i v) noexcept
    {
      static_assert(('"' | 4) == '&');
      __m128i quoteOrAmpersand = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(4)), _mm_set1_epi8('&'));
      return _mm_or_si128(quoteOrAmpersand, _mm_cmpgt_epi8(_mm_set1_epi8(32), v));
    }

    // The bytes of a block that end a word (the class table's blanks and specials) as 0xFF, the others as zero: the
    // stops are the bytes up to '"' (the blanks, '!' and '"'), '/', and '<' to '>' (unsigned ranges by minimum).
    static __m128i WordStopBytes(__m128i v) noexcept
    {
      static_assert('!' == 33 && '"' == 34 && '=' == '<' + 1 && '>' == '<' + 2);
      __m128i const quote = _mm_set1_epi8('"');
      __m128i const two = _mm_set1_epi8(2);
      __m128i tag = _mm_sub_epi8(v, _mm_set1_epi8('<'));
      return _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, quote), v), _mm_cmpeq_epi8(v, _mm_set1_epi8('/'))),
          _mm_cmpeq_epi8(_mm_min_epu8(tag, two), tag));
    }

    static __m128i Load16(unsigned char const* p) noexcept
    {
      return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    }
#endif

    // The closing quote of a quoted value whose first byte is p, or null when the data ends before it; `reference`
    // is set when an '&' comes before it, `unusual` when a byte below 32 or from 0x80 on does.
    unsigned char const* ValueEnd(unsigned char const* p, bool& reference, bool& unusual) const noexcept
    {
#ifdef __SSE2__
      while (m_end - p >= 16)
      {
        __m128i v = Load16(p);
        unsigned quotes = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
        unsigned ampersands = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
        unsigned others = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(32), v)));
        if (quotes != 0)
        {
          unsigned before = (quotes & (0u - quotes)) - 1u;
          reference |= (ampersands & before) != 0;
          unusual |= (others & before) != 0;
          return p + __builtin_ctz(quotes);
        }
        reference |= ampersands != 0;
        unusual |= others != 0;
        p += 16;
      }
#endif
      for (; p < m_end; ++p)
      {
        if (*p == '"')
          return p;
        reference |= *p == '&';
        unusual |= *p < 32 || *p >= 0x80;
      }
      return nullptr;
    }

    // Moves to the next byte that is not blank; false at the end of the data.
    bool SkipBlanks() noexcept
    {
      // Most calls find nothing to skip or one space between attributes.
      if (m_p < m_end && *m_p > 32)
        return true;
      if (m_end - m_p >= 2 && m_p[1] > 32)
      {
        ++m_p;
        return true;
      }
      while (m_p < m_end && *m_p <= 32)
        ++m_p;
      return m_p < m_end;
    }

    // A run of word bytes from here; `high` tells whether it holds multi-byte characters.
    unsigned char const* WordEnd(bool& high) const noexcept
    {
      unsigned char const* p = m_p;
      unsigned char any = 0;
#ifdef __SSE2__
      // Sixteen bytes a step.
      if (m_end - p >= 16)
      {
        do
        {
          __m128i v = Load16(p);
          __m128i stops = WordStopBytes(v);
          unsigned stop = unsigned(_mm_movemask_epi8(stops));
          unsigned highs = unsigned(_mm_movemask_epi8(v));
          if (stop != 0)
          {
            high = any != 0 || (highs & ((stop & (0u - stop)) - 1u)) != 0;
            return p + __builtin_ctz(stop);
          }
          any |= highs != 0 ? 0x80 : 0;
          p += 16;
        } while (m_end - p >= 16);
      }
#endif
      while (p < m_end && Class(*p) == Word)
        any |= *p++;
      high = (any & 0x80) != 0;
      return p;
    }

    // UTF-8 (checked) into characters.
    static int Decode(unsigned char const* p, unsigned char const* end, MChar* out) noexcept
    {
      int n = 0;
      while (p < end)
      {
        unsigned c = *p;
        if (c < 0x80)
        {
          out[n++] = MChar(static_cast<unsigned short>(c));
          ++p;
          continue;
        }
        unsigned value;
        if (c < 0xE0)
          value = ((c & 0x1F) << 6) | (p[1] & 0x3F), p += 2;
        else if (c < 0xF0)
          value = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F), p += 3;
        else
          value = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F), p += 4;
        if (value >= 0x10000)
        {
          value -= 0x10000;
          out[n++] = MChar(static_cast<unsigned short>(0xD800 + (value >> 10)));
          out[n++] = MChar(static_cast<unsigned short>(0xDC00 + (value & 0x3FF)));
        }
        else
          out[n++] = MChar(static_cast<unsigned short>(value));
      }
      return n;
    }

    // Fills an empty string with n characters: one copy, inline when they fit. The characters come from Room, so
    // a whole inline array's worth is readable.
    template<class String>
    static void SetChars(String& target, MChar const* chars, int n)
    {
      static_assert(String::InlineCapacity + 1 <= RoomSlack);
      if (n <= 0)
        return;
      if (n <= String::InlineCapacity)
        if (MChar* room = target.TakeInlineRoom())
        {
          std::memcpy(room, chars, sizeof(MChar) * (String::InlineCapacity + 1));
          target.SetLength(n);
          return;
        }
      target.PrepareToModifyAndResize(n);
      std::memcpy(target.GetWritableBuffer(), chars, sizeof(MChar) * std::size_t(n));
      target.SetLength(n);
    }

    // Fills an empty string with the 7-bit bytes [p, end) when they fit its inline array, which is widened whole
    // from the document (that many bytes are left in it); false, with nothing changed, otherwise.
    template<class String>
    bool WidenInline(String& target, unsigned char const* p, unsigned char const* end) const noexcept
    {
      constexpr int Array = String::InlineCapacity + 1;
#ifdef __SSE2__
      if constexpr (Array % 8 == 0)
      {
        if (end - p > String::InlineCapacity || m_end - p < Array || !target.IsEmpty())
          return false;
        MChar* room = target.TakeInlineRoom();
        if (!room)
          return false;
        MStringDetail::WidenBytes(p, Array, room);
        target.SetLength(int(end - p));
        return true;
      }
#endif
      (void)target, (void)p, (void)end;
      return false;
    }

    // The characters of bytes, skipping line ends when `dropLineEnds` is set.
    template<class String>
    void Assign(String& target, unsigned char const* p, unsigned char const* end, bool high, bool dropLineEnds)
    {
      if (!high && !dropLineEnds)
      {
        if (!WidenInline(target, p, end))
          target.AppendString(reinterpret_cast<char const*>(p), int(end - p));
        return;
      }
      int n = 0;
      MChar* chars = Decoded(p, end, dropLineEnds, n);
      if (n > 0)
      {
        if (target.IsEmpty())
          SetChars(target, chars, n);
        else
          target = String(chars, n);
      }
    }

    MChar* Decoded(unsigned char const* p, unsigned char const* end, bool dropLineEnds, int& n)
    {
      MChar* chars = Room(std::size_t(end - p) + 16);
      bool reference = false;
      n = Characters<false>(p, end, chars, reference);
      if (dropLineEnds)
      {
        int kept = 0;
        for (int i = 0; i < n; ++i)
          if (chars[i].Code != '\n' && chars[i].Code != '\r')
            chars[kept++] = chars[i];
        n = kept;
      }
      return chars;
    }

    // The table entry whose name the characters after an '&' begin with (letter case ignored, at most one can),
    // or -1.
    template<class C>
    static int MatchName(C const* after, int left) noexcept
    {
      if (left < 1)
        return -1;
      unsigned lead = MStringDetail::FoldAscii(MStringDetail::CodeOf(after[0]));
      for (int e = 0; e < MEscapeConvertor::EntryCount; ++e)
      {
        char const* name = MEscapeConvertor::Table[e].Name;
        int len = NameLengths()[e];
        if (static_cast<unsigned char>(name[0]) != lead || len > left)
          continue;
        int k = 1;
        while (k < len && MStringDetail::FoldAscii(MStringDetail::CodeOf(after[k])) == static_cast<unsigned char>(name[k]))
          ++k;
        if (k == len)
          return e;
      }
      return -1;
    }

    // The reference at at[0] ('&', left characters from there on) as one character: the table's character, or the
    // '&' itself when no name follows. Returns the characters it consumed.
    template<class C>
    static int DecodeReference(C const* at, int left, MChar& out) noexcept
    {
      int matched = MatchName(at + 1, left - 1);
      if (matched < 0)
      {
        out = MChar('&');
        return 1;
      }
      out = MEscapeConvertor::Table[matched].Character;
      int skip = NameLengths()[matched] + 2; // '&', the name and one more character
      return skip > left ? left : skip;
    }

    // DecodeFrom(bytes, 0, n, out, 0) for 7-bit bytes: sixteen bytes are widened a step and the references among
    // them decoded, the runs between them widened whole further on. Out has room for n + 16 characters.
    int DecodeBytes(unsigned char const* bytes, int n, MChar* out) const noexcept
    {
      int w = 0;
      int i = 0;
#ifdef __SSE2__
      __m128i const zero = _mm_setzero_si128();
      while (i < n && m_end - (bytes + i) >= 16)
      {
        __m128i v = Load16(bytes + i);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w + 8), _mm_unpackhi_epi8(v, zero));
        int run = n - i < 16 ? n - i : 16;
        unsigned ampersands =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')))) & ((1u << run) - 1u);
        if (ampersands == 0)
        {
          w += run;
          i += run;
          continue;
        }
        int at = __builtin_ctz(ampersands);
        w += at;
        i += at;
        i += ByteReference(bytes + i, n - i, out[w++]);
      }
#endif
      while (i < n)
      {
        void const* ampersand = std::memchr(bytes + i, '&', std::size_t(n - i));
        int run = (ampersand ? int(static_cast<unsigned char const*>(ampersand) - bytes) : n) - i;
        MStringDetail::WidenBytes(bytes + i, run, out + w);
        w += run;
        i += run;
        if (i == n)
          break;
        i += DecodeReference(bytes + i, n - i, out[w++]);
      }
      return w;
    }

    // DecodeReference over bytes, a written reference recognised by one compare of its bytes.
    int ByteReference(unsigned char const* at, int left, MChar& out) const noexcept
    {
      if (m_end - at >= 8)
      {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        for (int e = 0; e < MEscapeConvertor::EntryCount; ++e)
        {
          WrittenReference const& written = WrittenReferences.Of[e];
          if ((w & written.Mask) == written.Bytes && left >= written.Length)
          {
            out = MEscapeConvertor::Table[e].Character;
            return written.Length;
          }
        }
      }
      return DecodeReference(at, left, out);
    }

    // Decodes the references of chars[from, n) into out from w on (out may be chars itself, w <= from); the new
    // length.
    template<class C>
    static int DecodeFrom(C const* chars, int from, int n, MChar* out, int w) noexcept
    {
      for (int i = from; i < n;)
      {
        unsigned c = MStringDetail::CodeOf(chars[i]);
        if (c != '&')
        {
          out[w++] = MChar(static_cast<unsigned short>(c));
          ++i;
          continue;
        }
        i += DecodeReference(chars + i, n - i, out[w++]);
      }
      return w;
    }

    // The references of MEscapeConvertor's table decoded in place, as ConvertEscapeSequencies decodes them. False,
    // with nothing changed, when a character a name would be compared with lies beyond ASCII (the comparison folds
    // diacritics there): the convertor then decodes the text itself.
    static bool DecodeReferences(MChar* chars, int& n) noexcept
    {
      constexpr int LongestName = 4;
      int first = -1;
      for (int i = 0; i < n; ++i)
        if (chars[i].Code == '&')
        {
          if (first < 0)
            first = i;
          for (int k = 1; k <= LongestName && i + k < n; ++k)
            if (chars[i + k].Code >= 0x80)
              return false;
        }
      if (first >= 0)
        n = DecodeFrom(chars, first, n, chars, first);
      return true;
    }

    static int const* NameLengths() noexcept
    {
      static_assert(MEscapeConvertor::EntryCount == 6);
      static int const lengths[MEscapeConvertor::EntryCount] = {
          int(std::strlen(MEscapeConvertor::Table[0].Name)), int(std::strlen(MEscapeConvertor::Table[1].Name)),
          int(std::strlen(MEscapeConvertor::Table[2].Name)), int(std::strlen(MEscapeConvertor::Table[3].Name)),
          int(std::strlen(MEscapeConvertor::Table[4].Name)), int(std::strlen(MEscapeConvertor::Table[5].Name))};
      return lengths;
    }

    // The first blank byte from p on, or end; `reference` is set when an '&' comes before it.
    static unsigned char const* BlankOrEnd(unsigned char const* p, unsigned char const* end, bool& reference) noexcept
    {
#ifdef __SSE2__
      while (end - p >= 16)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        unsigned blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(32)), v)));
        unsigned ampersands = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
        if (blanks != 0)
        {
          reference |= (ampersands & ((blanks & (0u - blanks)) - 1u)) != 0;
          return p + __builtin_ctz(blanks);
        }
        reference |= ampersands != 0;
        p += 16;
      }
#endif
      while (p < end && *p > 32)
      {
        reference |= *p == '&';
        ++p;
      }
      return p;
    }

#ifdef __SSE2__
    // The block with every blank byte as a space.
    static __m128i SpacesForBlanks(__m128i v) noexcept
    {
      __m128i const space = _mm_set1_epi8(32);
      __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(v, space), v);
      return _mm_or_si128(_mm_andnot_si128(blank, v), _mm_and_si128(blank, space));
    }
#endif

    // The checked UTF-8 of [p, end) as characters at out, sixteen bytes a step; with Collapse (p and end[-1] not
    // blank) every run of blanks becomes one space. Out has room for end - p + 16 characters; `reference` is set
    // when an '&' is among the bytes. Returns the count.
    template<bool Collapse>
    int Characters(unsigned char const* p, unsigned char const* end, MChar* out, bool& reference) const noexcept
    {
      int n = 0;
#ifdef __SSE2__
      unsigned blankBefore = 0; // the byte before the block is blank
      __m128i const space = _mm_set1_epi8(32);
      alignas(16) unsigned char padded[32];
      alignas(16) MChar units[16];
      while (p < end)
      {
        unsigned char const* src = p;
        if (m_end - p < 18)
        {
          // Near the end of the data the block and the two bytes after it come from a copy.
          std::memset(padded, 0, sizeof padded);
          std::memcpy(padded, p, std::size_t(m_end - p));
          src = padded;
        }
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(src));
        int count = end - p < 16 ? int(end - p) : 16;
        unsigned valid = (1u << count) - 1u;
        unsigned highs = unsigned(_mm_movemask_epi8(v)) & valid;
        unsigned leads = 0;
        if (highs != 0)
        {
          // Signed bytes: leads from -64 (0xC0), 4-byte leads from -16. A sequence the block cuts is decoded whole
          // from the bytes after the block, and its continuation bytes in the next block are dropped there.
          leads = unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)))) & highs;
          if ((unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)))) & highs) != 0)
            break; // a 4-byte sequence: the rest goes byte-wise
        }
        unsigned blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v))) & valid;
        unsigned ampersands = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')))) & valid;
        reference |= ampersands != 0;
        unsigned dropped = 0;
        bool plain = highs == 0;
        if constexpr (Collapse)
        {
          unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space))) & valid;
          dropped = blanks & ((blanks << 1) | blankBefore);
          plain = plain && (dropped | (blanks & ~spaces)) == 0;
          blankBefore = (blanks >> (count - 1)) & 1u;
        }
        if (plain)
        {
          // Seven-bit bytes that stand as they are.
          __m128i const zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + 8), _mm_unpackhi_epi8(v, zero));
          n += count;
          p += count;
          continue;
        }
        MStringDetail::Utf8BlockUnits(Collapse ? SpacesForBlanks(v) : v, src, highs != 0, units);
        // Every unit but those at continuation bytes and at blanks after a blank.
        unsigned keep = valid & ~(highs & ~leads) & ~dropped;
        if (keep == valid)
        {
          std::memcpy(out + n, units, sizeof units);
          n += count;
        }
        else
          for (; keep != 0; keep &= keep - 1u)
            out[n++] = units[__builtin_ctz(keep)];
        p += count;
      }
      if (p == end)
        return n;
      // Byte-wise from the next sequence on.
      while ((*p & 0xC0) == 0x80)
        ++p;
      if (Collapse && blankBefore)
        while (*p <= 32)
          ++p;
#endif
      while (p < end)
      {
        unsigned char const* run = p;
        if constexpr (Collapse)
        {
          p = BlankOrEnd(p, end, reference);
          n += Decode(run, p, out + n);
          if (p < end)
          {
            out[n++] = MChar(' ');
            while (*p <= 32)
              ++p;
          }
        }
        else
        {
          p = end;
          reference |= std::memchr(run, '&', std::size_t(end - run)) != nullptr;
          n += Decode(run, end, out + n);
        }
      }
      return n;
    }

    // The first byte from p on that is not blank, or end.
    unsigned char const* SkipBlanks(unsigned char const* p, unsigned char const* end) const noexcept
    {
#ifdef __SSE2__
      __m128i const space = _mm_set1_epi8(32);
      while (p < end && m_end - p >= 16)
      {
        __m128i v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        unsigned words = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v))) & 0xFFFFu;
        if (words != 0)
        {
          p += __builtin_ctz(words);
          return p < end ? p : end;
        }
        p += 16;
      }
#endif
      while (p < end && *p <= 32)
        ++p;
      return p < end ? p : end;
    }

    // Character data between two tags: blank runs collapse to one space, references are decoded, and what is left
    // after trimming is appended to the open item's value.
    bool Text(unsigned char const* p, unsigned char const* end)
    {
      unsigned char const* first = p;
      unsigned char const* last = end;
      if (p == end)
        return true;
      if (*p <= 32)
      {
        p = SkipBlanks(p, end);
        if (p == end)
          return true;
      }
      while (end[-1] <= 32)
        --end;
      bool reference = false;
      // Room for the blanks around the text, which a reference's decoding sees, and for a block's whole store.
      MChar* out = Room(std::size_t(end - p) + 18) + 1;
      int n = Characters<true>(p, end, out, reference);
      if (!reference)
        return AppendText(out, n);
      if (*first <= 32)
        *--out = MChar(' '), ++n;
      if (last[-1] <= 32)
        out[n++] = MChar(' ');
      if (DecodeReferences(out, n))
      {
        int from = 0;
        while (from < n && out[from].Code <= 32)
          ++from;
        while (n > from && out[n - 1].Code <= 32)
          --n;
        return from == n || AppendText(out + from, n - from);
      }
      MStringT<60> text = m_convertor.ConvertEscapeSequencies(MStringT<60>(out, n));
      text.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
      text.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
      return text.IsEmpty() || AppendText(text);
    }

    // The common case, an item's one piece of text, goes straight into its value.
    bool AppendText(MChar const* chars, int n)
    {
      if (!m_current)
        return false;
      MVariant& value = m_current->GetValue();
      if (n > 0 && value.GetType() == MVariant::String && value.GetText().IsEmpty())
      {
        SetChars(value.ResetText(), chars, n);
        return true;
      }
      return AppendText(MStringT<60>(chars, n));
    }

    bool AppendText(MStringT<60> const& text)
    {
      if (!m_current)
        return false;
      MVariant& value = m_current->GetValue();
      if (!value.IsEmpty())
        value.AppendString(" ");
      value.AppendString(text);
      return true;
    }

    // After "<!": comments, CDATA sections and the other declarations, which are skipped (a document type
    // declaration with its internal subset); a "<![" section other than CDATA goes to the general reader.
    bool Declaration()
    {
      if (!SkipBlanks())
        return false;
      unsigned char d = *m_p++;
      if (d != '-' && d != '[')
        return SkipDeclaration(d);
      if (d == '-')
      {
        unsigned char const* close = Find("-->");
        if (!close)
          return false;
        m_p = close + 3;
        return true;
      }
      if (d != '[')
        return false;
      unsigned char const* open = static_cast<unsigned char const*>(std::memchr(m_p, '[', std::size_t(m_end - m_p)));
      if (!open || open - m_p != 5)
        return false;
      for (int i = 0; i < 5; ++i)
        if ((m_p[i] | 0x20) != static_cast<unsigned char>("cdata"[i]))
          return false;
      m_p = open + 1;
      unsigned char const* close = Find("]]>");
      if (!close)
        return false;
      // The content's words joined by single spaces, then trimmed; not decoded.
      unsigned char const* p = m_p;
      m_p = close + 3;
      while (p < close && *p <= 32)
        ++p;
      if (p == close)
        return true;
      unsigned char const* end = close;
      while (end[-1] <= 32)
        --end;
      MChar* chars = Room(std::size_t(end - p));
      int n = 0;
      while (p < end)
      {
        unsigned char const* run = p;
        while (p < end && *p > 32)
          ++p;
        n += Decode(run, p, chars + n);
        if (p < end)
        {
          chars[n++] = MChar(' ');
          while (*p <= 32)
            ++p;
        }
      }
      return AppendText(chars, n);
    }

    // The rest of a declaration whose first byte d is taken, up to its closing '>' outside quotes and outside an
    // internal subset, with the subset's comments and processing instructions, as the general reader skips it over
    // lines: a line end is one '\n', the CR before it unseen. (That reader also passes over a line end right after
    // the first character unseen; no state can tell, as only '<', '!', '-' and '?' just before a byte matter.)
    bool SkipDeclaration(unsigned char d) noexcept
    {
      MDeclarationSkipper skipper;
      if (d != '>')
        skipper.Step(d);
      while (m_p < m_end)
      {
        unsigned char c = *m_p++;
        if (c == '\r')
          continue;
        if (skipper.Step(c))
          return true;
      }
      return false;
    }

    unsigned char const* Find(char const (&sequence)[4]) const noexcept
    {
      for (unsigned char const* p = m_p; m_end - p >= 3;)
      {
        p = static_cast<unsigned char const*>(std::memchr(p, sequence[0], std::size_t(m_end - p - 2)));
        if (!p)
          return nullptr;
        if (p[1] == sequence[1] && p[2] == sequence[2])
          return p;
        ++p;
      }
      return nullptr;
    }

    // Whether n bytes, all 7-bit, spell the n characters: eight or four at a time, the last step overlapping the one
    // before.
    static bool SameChars(MChar const* chars, unsigned char const* bytes, int n) noexcept
    {
#ifdef __SSE2__
      __m128i const zero = _mm_setzero_si128();
      if (n >= 8)
        for (int i = 0;; i += 8)
        {
          if (i > n - 8)
            i = n - 8;
          __m128i a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(chars + i));
          __m128i eight = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(bytes + i));
          __m128i b = _mm_unpacklo_epi8(eight, zero);
          if (_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) != 0xFFFF || _mm_movemask_epi8(eight) != 0)
            return false;
          if (i == n - 8)
            return true;
        }
      if (n >= 4)
      {
        auto four = [&](int i) {
          std::uint32_t w;
          std::memcpy(&w, bytes + i, 4);
          __m128i a = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(chars + i));
          __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero);
          return (_mm_movemask_epi8(_mm_cmpeq_epi16(a, b)) & 0xFF) == 0xFF && (w & 0x80808080u) == 0;
        };
        return four(0) && four(n - 4);
      }
#endif
      for (int i = 0; i < n; ++i)
        if (chars[i].Code != bytes[i] || bytes[i] >= 0x80)
          return false;
      return true;
    }

    // After "</": the name and ">"; the item it closes must be the open one. `done` when that is the root.
    bool EndTag(MXmlItem& root, bool& done)
    {
#ifdef __SSE2__
      // Most end tags spell the open item's short name right after "</", then '>'.
      if (m_current && m_open[m_depth - 1].Length != 0 && m_end - m_p >= 16)
      {
        OpenName const& name = m_open[m_depth - 1];
        unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(m_p), Load16(name.Bytes))));
        unsigned bytes = (1u << name.Length) - 1u;
        if ((same & bytes) == bytes && m_p[name.Length] == '>') [[likely]]
        {
          m_p += name.Length + 1;
          return Close(root, done);
        }
      }
#endif
      if (!SkipBlanks() || Class(*m_p) != Word || !m_current)
        return false;
      MStringT<60> const& open = m_current->GetName();
      int length = open.GetLength();
      // Most end tags spell the open item's 7-bit name, and a byte that ends a word follows.
      unsigned char const* nameEnd = m_p + length;
      if (open.GetLiteralText() != nullptr || m_end - m_p <= length || Class(*nameEnd) == Word ||
          !SameChars(open.GetBuffer(), m_p, length))
      {
        bool high;
        nameEnd = WordEnd(high);
        MStringT<60> name;
        Assign(name, m_p, nameEnd, high, false);
        if (!(name == open))
          return false;
      }
      m_p = nameEnd;
      if (!SkipBlanks() || *m_p != '>')
        return false;
      ++m_p;
      return Close(root, done);
    }

    bool Close(MXmlItem& root, bool& done) noexcept
    {
      if (m_current == &root)
      {
        m_current = nullptr;
        done = true;
        return true;
      }
      m_current = m_current->GetParent();
      --m_depth;
      return true;
    }

    // An attribute's value from its opening quote or, unquoted, its first byte, decoded into its empty text.
    bool Value(MStringT<24>& text)
    {
      unsigned char const* valueStart;
      unsigned char const* valueEnd;
      bool valueHigh = false;
      bool reference = false;
      bool lineEnds = false;
      if (*m_p == '"')
      {
        valueStart = ++m_p;
        bool unusual = false;
        valueEnd = ValueEnd(valueStart, reference, unusual);
        if (!valueEnd)
          return false;
        m_p = valueEnd + 1;
        // Values with bytes below 32 or beyond 7 bits are rare: they are looked at again for what they hold.
        for (unsigned char const* b = valueStart; unusual && b < valueEnd; ++b)
        {
          valueHigh |= *b >= 0x80;
          lineEnds |= *b == '\n' || *b == '\r';
        }
      }
      else
      {
        valueStart = m_p;
        valueEnd = WordEnd(valueHigh);
        for (unsigned char const* b = valueStart; b < valueEnd && !reference; ++b)
          reference = *b == '&';
        m_p = valueEnd;
      }
      if (reference && !valueHigh && !lineEnds)
      {
        // Seven-bit: widened and decoded in one pass.
        MChar* chars = Room(std::size_t(valueEnd - valueStart));
        SetChars(text, chars, DecodeBytes(valueStart, int(valueEnd - valueStart), chars));
      }
      else if (reference)
      {
        int n = 0;
        MChar* chars = Decoded(valueStart, valueEnd, lineEnds, n);
        if (DecodeReferences(chars, n))
          SetChars(text, chars, n);
        else
          text = m_convertor.ConvertEscapeSequencies(MStringT<60>(chars, n));
      }
      else
        Assign(text, valueStart, valueEnd, valueHigh, lineEnds);
      return true;
    }

#ifdef __SSE2__
    // The length (1 to 15) of a 7-bit word of a name at p, whose sixteen bytes are loaded into `look`, when a stop
    // ends it among them; else 0. On success the stop in `look` is zero, as the name caches compare a name.
    static int ShortName(unsigned char const* p, __m128i& look) noexcept
    {
      look = Load16(p);
      __m128i stops = WordStopBytes(look);
      // The first stop or byte from 0x80 on must be a stop within the sixteen bytes, after the name's first byte.
      static_assert(MXmlKeyCache::ShortRoom == 15);
      unsigned ends = unsigned(_mm_movemask_epi8(stops));
      int k = __builtin_ctz(ends | unsigned(_mm_movemask_epi8(look)) | 1u << 16);
      if (k == 0 || ((ends >> k) & 1u) == 0)
        return 0;
      look = _mm_andnot_si128(stops, look);
      return k;
    }
#endif

    // A start tag or an empty-element tag, its name's first byte at hand; or the XML declaration.
    bool Element(MXmlItem& root, bool& done)
    {
      bool high = false;
      unsigned char const* nameStart = m_p;
      // A short 7-bit name is found in one look, kept for its item's name and its end tag.
      int nameLength = 0;
#ifdef __SSE2__
      __m128i nameLook = _mm_setzero_si128();
      if (m_end - m_p >= 16)
        nameLength = ShortName(m_p, nameLook);
#endif
      unsigned char const* nameEnd = nameLength ? m_p + nameLength : WordEnd(high);
      bool instruction = *nameStart == '?';
      m_p = nameEnd;
      MAttributeList attributes;
#ifdef __SSE2__
      MXmlKeyCache::Cursor cursor;
#endif
      bool closing = false;
      unsigned char end = 0;
      for (;;)
      {
        if (!SkipBlanks())
          return false;
        if (Class(*m_p) == Special)
        {
          end = *m_p++;
          break;
        }
        MAttribute* attribute = nullptr;
#ifdef __SSE2__
        if (m_end - m_p >= Look) [[likely]]
        {
          // The common attribute in one look at the bytes from its name on: a short 7-bit name, '="' right after
          // it, and a value without references, line ends or multi-byte characters. The stops of 48 bytes give the
          // name's end and the value's end at once; where the value is other, the general scan takes it on.
          unsigned char const* start = m_p;
          __m128i look;
          int k = ShortName(start, look);
          __m128i first = Load16(start);
          // A lone '?' (which ends a declaration) is the general path's to judge.
          std::uint16_t assignment = 0; // '="' as one little-endian word
          std::memcpy(&assignment, start + k, sizeof assignment);
          static_assert(std::endian::native == std::endian::little);
          if (k && assignment == ('=' | '"' << 8) && (k > 1 || *start != '?')) [[likely]]
          {
            int from = k + 2;
            std::uint64_t stops = unsigned(_mm_movemask_epi8(ValueStopBytes(first)));
            if ((stops >> from) == 0) // most values end within the first 16 bytes
            {
              stops |= unsigned(_mm_movemask_epi8(ValueStopBytes(Load16(start + 16)))) << 16;
              if ((stops >> from) == 0)
                stops |= std::uint64_t(unsigned(_mm_movemask_epi8(ValueStopBytes(Load16(start + 32))))) << 32;
            }
            attribute = new MAttribute(m_keys.Follow(cursor, look, start, k));
            attributes.Append(attribute);
            std::uint64_t after = stops >> from;
            int n = __builtin_ctzll(after | std::uint64_t(1) << (Look - from));
            if (n < Look - from && start[from + n] == '"') [[likely]]
            {
              unsigned char const* value = start + from;
              if (n > 0 && !(n <= MStringT<24>::InlineCapacity && attribute->GetValue().TakeShortText(value, n)))
                Assign(attribute->GetValue().ResetText(), value, value + n, false, false);
              m_p = value + n + 1;
              continue;
            }
            m_p = start + k + 1; // the value's quote, for the general scan
          }
        }
#endif
        if (!attribute)
        {
          bool nameHigh;
          unsigned char const* attributeStart = m_p;
          unsigned char const* attributeEnd = WordEnd(nameHigh);
          m_p = attributeEnd;
          if (attributeEnd - attributeStart == 1 && *attributeStart == '?')
          {
            if (!instruction || !SkipBlanks() || *m_p != '>')
              return false;
            ++m_p;
            closing = true;
            break;
          }
          // Written documents put '="' right after the name.
          if (m_end - m_p >= 2 && m_p[0] == '=' && m_p[1] == '"')
            ++m_p;
          else
          {
            if (!SkipBlanks() || *m_p != '=')
              return false;
            ++m_p;
            if (!SkipBlanks())
              return false;
          }
          if (*m_p != '"' && Class(*m_p) != Word)
            return false;
          // The attribute is linked first and its value decoded straight into it.
          attribute = new MAttribute(AttributeName(attributeStart, attributeEnd, nameHigh));
          attributes.Append(attribute);
        }
        if (!Value(attribute->GetValue().ResetText()))
          return false;
      }
      if (instruction)
      {
        // Only an encoding this reader reads may be named.
        if (!closing && end != '>')
          return false;
        for (MAttribute* attribute = attributes.GetFirst(); attribute; attribute = attribute->GetNext())
          if (attribute->GetName() == MStringAndHashT<24>("encoding"))
          {
            MStringT<60> encoding = attribute->GetValue().GetString();
            return encoding == "utf8" || encoding == "utf-8";
          }
        return true;
      }
      if (end != '>' && end != '/')
        return false;
      if (end == '/')
      {
        if (!SkipBlanks() || *m_p != '>')
          return false;
        ++m_p;
      }
#ifdef __SSE2__
      MItemName const& name = nameLength ? m_itemNames.Follow(m_itemCursor, nameLook, nameStart, nameLength)
                                         : ItemName(nameStart, nameEnd, high);
#else
      MItemName const& name = ItemName(nameStart, nameEnd, high);
#endif
      if (!m_current)
      {
        if (m_started)
          return false;
        root.SetName(name);
        m_current = &root;
        m_depth = 1;
        m_started = true;
      }
      else
      {
        if (m_depth >= MXmlItem::MaxDepth)
          return false;
        m_current = m_current->AddSubItem(name);
        ++m_depth;
      }
      m_open[m_depth - 1] = {nameStart, nameLength};
      m_current->AppendAttributes(attributes);
      if (end == '/')
        return Close(root, done);
      return true;
    }

    unsigned char const* m_begin;
    unsigned char const* m_p;
    unsigned char const* m_end;
    MXmlItem* m_current = nullptr;
    int m_depth = 0;
    bool m_started = false;
    MEscapeConvertor m_convertor;
    // The shared key of an attribute name, kept for the names that come again.
    MAttributeName const& AttributeName(unsigned char const* p, unsigned char const* end, bool high)
    {
      int length = int(end - p);
      if (!high && length <= MXmlKeyCache::Room)
        return m_keys.Get(p, length);
      MStringT<60> text;
      Assign(text, p, end, high, false);
      return m_keys.Other(MStringAndHashT<24>(text));
    }

    // The shared name of an item, likewise.
    MItemName const& ItemName(unsigned char const* p, unsigned char const* end, bool high)
    {
      int length = int(end - p);
      if (!high && length >= 1 && length <= MXmlItemNameCache::Room)
        return m_itemNames.Get(p, length);
      MStringT<60> text;
      Assign(text, p, end, high, false);
      return m_itemNames.Other(text);
    }

    MXmlKeyCache m_keys;
    MXmlItemNameCache m_itemNames;
#ifdef __SSE2__
    // The items follow one another in an order their names repeat (MXmlKeyCache's Follow).
    MXmlItemNameCache::Cursor m_itemCursor;
#endif
    // The start tag's name of each open item, where it was a short 7-bit one (length 0 otherwise): its end tag is
    // compared with those bytes.
    struct OpenName
    {
      unsigned char const* Bytes;
      int Length;
    };
    OpenName m_open[MXmlItem::MaxDepth];

    // Decoded characters of one token, and RoomSlack more readable after them; grows, never shrinks.
    static constexpr std::size_t RoomSlack = 64;
    MChar* Room(std::size_t n)
    {
      n += RoomSlack;
      if (n > m_room)
      {
        m_roomBuffer.reset(new MChar[n]);
        m_room = n;
      }
      return m_roomBuffer.get();
    }

    std::unique_ptr<MChar[]> m_roomBuffer;
    std::size_t m_room = 0;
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

  // The rest of a file, read whole and then in place into scratch; true with the file left where the line reader
  // leaves it, false with the file back at its position.
  bool ReadFileInPlace(MStream& file, MXmlItem& scratch)
  {
    long long position = file.GetPosition();
    long long size = file.GetSize();
    long long count = size - position;
    if (position < 0 || count <= 0 || count > MDataLimits::MaxInflatedBytes)
      return false;
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[std::size_t(count)]);
    if (!bytes)
      return false;
    long long got = 0;
    try
    {
      for (long long n = 1; got < count && n > 0; got += n)
        n = file.Read(bytes.get() + got, count - got);
    }
    catch (MException const&)
    {
      // The line reader meets the error itself if it reads that far.
      got = -1;
    }
    if (got == count)
    {
      InPlaceReader reader(bytes.get(), count);
      long long used = 0;
      if (reader.Read(scratch, used))
      {
        file.Seek(position + used, MStream::FromStart);
        return true;
      }
    }
    file.Seek(position, MStream::FromStart);
    return false;
  }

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

void MXmlItem::SaveXML_(MStreamTextWriter& writer, MEscapeConvertor&, int depth) const
{
  WriteIndented(*this, writer, depth, 0);
}

void MXmlItem::SaveXMLMinimalistic_(MStreamTextWriter& writer, MEscapeConvertor&, int depth) const
{
  WriteCompact(*this, writer, depth, 0);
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
  // The writer and its stream are this function's alone, so a memory stream can take the bytes in place.
  MStreamTextWriter writer(stream, MStreamWriter::InPlace);
  writer.WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
  MEscapeConvertor convertor; // the writers escape through the writer's own table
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
  // A memory stream is read in place; what that reader leaves to the general one is read again from the start.
  if (typeid(stream) == typeid(MMemoryStream))
  {
    auto& memory = static_cast<MMemoryStream&>(stream);
    long long position = memory.GetPosition();
    long long size = memory.GetSize();
    if (position >= 0 && position < size)
    {
      MXmlItem scratch;
      InPlaceReader reader(memory.GetData() + position, size - position);
      long long used = 0;
      if (reader.Read(scratch, used))
      {
        memory.Seek(position + used, MStream::FromStart);
        TakeOver(scratch);
        return;
      }
    }
  }
  // A file is read into memory whole and read in place the same way; on success the file is left where the line
  // reader leaves it, otherwise at the start again for the line reader.
  else if (typeid(stream) == typeid(MFileStream))
  {
    MXmlItem scratch;
    if (ReadFileInPlace(stream, scratch))
    {
      TakeOver(scratch);
      return;
    }
  }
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
