/*
 * Cuts a stream or a text into lines, the lines into tokens, and the tokens into tag and text
 * calls on a client. The tokenizer holds one current line (m_chars, m_length, m_at); its reading
 * methods advance m_at and call NextLine when the line is used up. Once no line follows, m_end
 * stays set, and since several methods return 0 or an empty string both at the end and otherwise,
 * callers check IsEnd. Process alternates between text up to a '<' and the construct behind it.
 */
#include "data/xml/MMLParser.h"

#include "data/streams/MStream.h"
#include "data/xml/MXmlKeyCache.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"

#include <climits>
#include <new>
#include <utility>

namespace
{
  // Fixed test that ignores the class table, so the methods built on it behave the same whatever
  // SetClass was given.
  bool IsBlank(MChar c) noexcept
  {
    return c.Code <= 32;
  }
} // namespace

// ---- MWordParser ---------------------------------------------------------------------------------------------

MWordParser::MWordParser(MStream& stream, MEncoding::Codec const& codec, long long bufferSize)
    : m_codec(&codec), m_stream(&stream), m_bufferSize(bufferSize < 16 ? 16 : bufferSize > INT_MAX ? INT_MAX : bufferSize)
{
  // The size is already clamped here: 5 becomes 16, and anything above INT_MAX becomes INT_MAX
  // because m_count and m_position are ints.
  m_buffer.reset(new unsigned char[std::size_t(m_bufferSize)]);
}

MWordParser::MWordParser(MStringT<60> const& text) : m_isText(true)
{
  // NextLine reads m_text through GetBuffer, so literal text is first appended into a character
  // buffer of its own.
  if (char const* literal = text.GetLiteralText())
    m_text.AppendString(literal, text.GetLength());
  else
    m_text = text;
}

MWordParser::~MWordParser() = default;

void MWordParser::SetClass(unsigned code, CharClass type) noexcept
{
  if (code < 256)
    m_classes[code] = type;
}

void MWordParser::ThrowContents(MStringT<60> const& detail)
{
  throw MException(MStringT<60>(), MStringT<60>("Invalid file contents. ") << detail, 256);
}

void MWordParser::SetLine(MStringT<60>&& line)
{
  // Literal lines (only the empty text) have no character buffer; everything else is read through a pointer.
  m_line = std::move(line);
  m_length = m_line.GetLength();
  if (m_length > 0 && m_line.GetLiteralText())
  {
    MStringT<60> wide;
    wide.AppendString(m_line.GetLiteralText(), m_length);
    m_line = std::move(wide);
  }
  // Must follow the move into m_line: m_chars points into that string and is valid only until
  // m_line changes.
  m_chars = m_line.GetBuffer();
  m_at = 0;
}

bool MWordParser::NextLine()
{
  if (m_end)
    return false;
  if (m_isText)
  {
    int n = m_text.GetLength();
    // A final line feed adds no empty line: for "a\n" the first call leaves m_textAt at 2, which
    // equals n, so the second call reports the end.
    if (m_textAt >= n)
    {
      m_end = true;
      m_line = MStringT<60>();
      m_chars = nullptr;
      m_length = m_at = 0;
      return false;
    }
    MChar const* chars = m_text.GetBuffer();
    int end = m_textAt;
    while (end < n && chars[end].Code != '\n')
      ++end;
    // For "ab\r\n" end is 3 and stop is 2, giving "ab". The test end > m_textAt keeps an empty
    // line from looking at the character before its start.
    int stop = end > m_textAt && chars[end - 1].Code == '\r' ? end - 1 : end;
    // Lines of a text point into it: no copy.
    m_chars = chars + m_textAt;
    m_length = stop - m_textAt;
    m_at = 0;
    m_textAt = end + 1;
    return true;
  }
  // The reader lasts for one line only. Its fill count and position are copied back afterwards,
  // otherwise bytes already buffered for later lines would be lost. m_codec is looked up on each
  // call, which is why SetCodec takes effect from the next line.
  MStreamReader reader{m_stream, m_buffer.get(), m_bufferSize, m_count, m_position};
  MStringT<60> line;
  bool got = m_codec->ReadLine(reader, line);
  m_count = reader.Count;
  m_position = reader.Position;
  if (!got)
  {
    m_end = true;
    m_line = MStringT<60>();
    m_chars = nullptr;
    m_length = m_at = 0;
    return false;
  }
  SetLine(std::move(line));
  return true;
}

bool MWordParser::SkipSeparators()
{
  for (;;)
  {
    while (m_at < m_length && GetClass(m_chars[m_at]) == Separator)
      ++m_at;
    if (m_at < m_length)
      return true;
    if (!NextLine())
      return false;
  }
}

// May replace the current line with the next one, so call it only where crossing a line end is
// acceptable. An empty following line still counts as something left.
bool MWordParser::NothingLeft()
{
  if (m_end)
    return true;
  if (m_at < m_length)
    return false;
  return !NextLine();
}

MStringT<60> MWordParser::TakeScratch()
{
  MStringT<60> result;
  if (!m_scratch.empty())
    result = MStringT<60>(m_scratch.data(), int(m_scratch.size()));
  // Clearing keeps the vector's capacity, so later reads reuse the memory.
  m_scratch.clear();
  return result;
}

MStringT<60> MWordParser::Read()
{
  if (!SkipSeparators())
    return MStringT<60>();
  MChar c = m_chars[m_at];
  // m_at does not move here, so repeated calls return the same character until ReadSpecChar
  // consumes it.
  if (GetClass(c) == Special)
    return MStringT<60>(&m_chars[m_at], 1);
  int start = m_at;
  while (m_at < m_length && GetClass(m_chars[m_at]) == Word)
    ++m_at;
  MStringT<60> word(m_chars + start, m_at - start);
  if (m_at < m_length && GetClass(m_chars[m_at]) == Separator)
    ++m_at;
  return word;
}

MChar MWordParser::ReadSpecChar()
{
  if (!SkipSeparators())
    return MChar(0);
  MChar c = m_chars[m_at];
  if (GetClass(c) != Special)
    return MChar(0);
  ++m_at;
  return c;
}

MChar MWordParser::SkipBlanksAndTake()
{
  for (;;)
  {
    while (m_at < m_length && IsBlank(m_chars[m_at]))
      ++m_at;
    if (m_at < m_length)
      return m_chars[m_at++];
    if (!NextLine())
      return MChar(0);
  }
}

MStringT<60> MWordParser::ReadToCharacterNoException(MChar terminator)
{
  m_scratch.clear();
  // Blanks are written only when the next character, the terminator or the end shows up, which
  // reduces a run to one space: "a \t b<" gives "a b". A run just before the terminator is kept as
  // one space too.
  bool blank = false; // a run of blanks is pending
  for (;;)
  {
    while (m_at < m_length)
    {
      MChar c = m_chars[m_at++];
      if (c == terminator)
      {
        if (blank)
          m_scratch.push_back(MChar(' '));
        return TakeScratch();
      }
      if (IsBlank(c))
        blank = true;
      else
      {
        if (blank)
          m_scratch.push_back(MChar(' '));
        blank = false;
        m_scratch.push_back(c);
      }
    }
    if (!NextLine())
    {
      if (blank)
        m_scratch.push_back(MChar(' '));
      return TakeScratch();
    }
    blank = true; // the line end
  }
}

MStringT<60> MWordParser::ReadToCharacter(MChar terminator, char collapse)
{
  if (NothingLeft())
    return MStringT<60>();
  if (collapse)
  {
    MStringT<60> text = ReadToCharacterNoException(terminator);
    // Finding the terminator never loads another line, so m_end is set here only if the data ran
    // out first.
    if (m_end)
      ThrowContents("No ending delimiter found.");
    return text;
  }
  m_scratch.clear();
  for (;;)
  {
    int start = m_at;
    while (m_at < m_length && !(m_chars[m_at] == terminator))
      ++m_at;
    // Pieces of successive lines are joined with nothing between them: "ab", line end, "cd" gives
    // "abcd".
    m_scratch.insert(m_scratch.end(), m_chars + start, m_chars + m_at);
    if (m_at < m_length)
    {
      ++m_at;
      return TakeScratch();
    }
    if (!NextLine())
    {
      m_scratch.clear();
      ThrowContents("No ending delimiter found.");
    }
  }
}

MStringT<60> MWordParser::ReadToSequence(MStringT<60> const& sequence)
{
  if (NothingLeft())
    return MStringT<60>();
  int n = sequence.GetLength();
  m_scratch.clear();
  for (;;)
  {
    while (m_at < m_length && IsBlank(m_chars[m_at]))
      ++m_at;
    if (m_at >= m_length)
    {
      if (!NextLine())
      {
        m_scratch.clear();
        ThrowContents("No ending delimiter found.");
      }
      continue;
    }
    int start = m_at;
    while (m_at < m_length && !IsBlank(m_chars[m_at]))
      ++m_at;
    int found = -1;
    // The search stays inside one blank-delimited word, so a sequence containing a blank never
    // matches, nor does an empty one. With "-->", the input "a  b-->c" gives "a b" and leaves m_at
    // on 'c'.
    for (int i = start; n > 0 && i + n <= m_at && found < 0; ++i)
    {
      int k = 0;
      while (k < n && m_chars[i + k] == sequence[k])
        ++k;
      if (k == n)
        found = i;
    }
    int end = found >= 0 ? found : m_at;
    // When the sequence starts the word there is no piece to add, so "a -->" gives "a" without a
    // trailing space.
    if (end > start)
    {
      if (!m_scratch.empty())
        m_scratch.push_back(MChar(' '));
      m_scratch.insert(m_scratch.end(), m_chars + start, m_chars + end);
    }
    if (found >= 0)
    {
      m_at = found + n;
      return TakeScratch();
    }
  }
}

void MWordParser::SkipDeclaration(MChar first)
{
  if (NothingLeft())
    return;
  MDeclarationSkipper skipper;
  if (first.Code != '>')
    skipper.Step(first.Code);
  for (;;)
  {
    while (m_at < m_length)
      if (skipper.Step(m_chars[m_at++].Code))
        return;
    if (!NextLine())
      ThrowContents("No ending delimiter found.");
    // The line end is fed in as a character so that "--" at the end of one line and '>' at the
    // start of the next do not close a comment. The result can be ignored because only '>' makes
    // Step return true.
    skipper.Step('\n');
  }
}

// ---- MMLParser -----------------------------------------------------------------------------------------------

bool MMLParser::Process(MWordParser& parser)
{
  for (unsigned code = 0; code < 256; ++code)
    parser.SetClass(code, code <= 32 ? MWordParser::Separator : MWordParser::Word);
  // '?' stays a word character on purpose: "?xml" is read as one name, and the "?" before a final
  // '>' arrives as a word in the attribute loop.
  for (char special : {'!', '"', '/', '<', '=', '>'})
    parser.SetClass(static_cast<unsigned char>(special), MWordParser::Special);

  auto detail = [](char const* pattern, MStringT<60> const& what)
  { return MStringT<60>(MStringT<60>::Format(MStringT<60>::FromStatic(pattern)).arg(what)); };
  auto charText = [](MChar c) { return c.Code == 0 ? MStringT<60>(" ") : MStringT<60>(&c, 1); };

  long long count = 0;
  // One list serves all tags. It is cleared after each element, so a closing tag passes it on
  // empty.
  MAttributeList attributes;
  MXmlKeyCache keys; // attributes of one name share its node
  for (;;)
  {
    // Decoding comes after the search for '<', so a '<' produced by an escape is text and cannot
    // open a tag.
    MStringT<60> text = m_convertor.ConvertEscapeSequencies(parser.ReadToCharacterNoException(MChar('<')));
    if (!text.IsEmpty() && ProcessText(text))
      return count != 0;
    if (parser.IsEnd())
      return count != 0;

    MChar c = parser.ReadSpecChar();
    if (c.Code == '/')
    {
      MStringT<60> name = parser.Read();
      if (parser.ReadSpecChar().Code != '>')
        MWordParser::ThrowContents(detail("Invalid closing element syntax. '{0}'", name));
      if (ProcessTag(name, attributes, 1))
        return true;
      ++count;
      continue;
    }
    if (c.Code == '!')
    {
      MChar d = parser.SkipBlanksAndTake();
      // The next round reads an empty text, sees the end flag and returns.
      if (parser.IsEnd())
        continue;
      // One '-' is already consumed, so "<!-->" leaves "->" and does not end the comment, while
      // "<!--->" leaves "-->" and does.
      if (d.Code == '-')
        parser.ReadToSequence("-->");
      else if (d.Code == '[')
      {
        // For "<![CDATA[x]]>" this reads "CDATA" up to the second '['. Sections with another word
        // are read to their "]]>" as well, but their content is dropped.
        MStringT<60> word = parser.ReadToCharacterNoException(MChar('['));
        MStringT<60> content = parser.ReadToSequence("]]>");
        if (word == "CDATA")
        {
          content.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
          content.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
          if (!content.IsEmpty())
            ProcessText(content);
        }
      }
      else
        parser.SkipDeclaration(d);
      ++count;
      continue;
    }
    if (c.Code != 0)
    {
      ++count; // a stray special character
      continue;
    }

    // An element.
    MStringT<60> name = parser.Read();
    // ReadSpecChar gave 0, so either a word character follows or the data has ended; the name is
    // empty only in the second case.
    if (name.IsEmpty())
      MWordParser::ThrowContents(detail("No element name found. '{0}'", MStringT<60>(" ")));
    MChar end(0);
    bool closing = false;
    // Trace of <a b="1"/>: end is 0, so "b", '=' and "1" are read and appended; the next round
    // sets end to '/' and leaves the loop.
    for (;;)
    {
      end = parser.ReadSpecChar();
      if (end.Code != 0)
        break;
      MStringT<60> attributeName = parser.Read();
      if (attributeName == "?")
      {
        MChar after = parser.ReadSpecChar();
        if (after.Code != '>')
          MWordParser::ThrowContents(detail("Invalid special element sequence. '{0}'", charText(after)));
        closing = true;
        break;
      }
      MChar equals = parser.ReadSpecChar();
      // Also stops the loop on truncated data, where the name is empty and equals is 0.
      if (equals.Code != '=')
        MWordParser::ThrowContents(detail("Invalid character found where attribute was expected. '{0}'",
                                          charText(equals)));
      MChar open = parser.ReadSpecChar();
      // An unquoted value makes ReadSpecChar return 0 without consuming anything, so Read takes
      // the word: b=1 gives "1".
      MStringT<60> value = open.Code == '"' ? parser.ReadToCharacter(MChar('"'), 0) : parser.Read();
      value = m_convertor.ConvertEscapeSequencies(value);
      attributes.Append(new MAttribute(keys.Get(attributeName), MVariant(value)));
    }
    if (!closing)
    {
      if (end.Code == '/')
      {
        MChar after = parser.ReadSpecChar();
        if (after.Code != '>')
          MWordParser::ThrowContents(detail("Invalid element finishing sequence. '{0}'", charText(after)));
        if (ProcessTag(name, attributes, 0))
          return true;
        // Makes the common call further down deliver the closing half of an empty element, after
        // the opening half above.
        closing = true;
      }
      else if (end.Code != '>')
        MWordParser::ThrowContents(detail("Special character found where attribute was expected. '{0}'",
                                          charText(end)));
    }
    // name[0] exists because an empty name has already thrown.
    if (name[0].Code == '?')
    {
      for (MAttribute* attribute = attributes.GetFirst(); attribute; attribute = attribute->GetNext())
        if (attribute->GetName() == MStringAndHashT<24>("encoding"))
        {
          // The current line is already decoded, so the rest of it is unaffected. The first
          // "encoding" attribute wins.
          parser.SetCodec(MEncoding::GetCodec(attribute->GetValue().GetString()));
          break;
        }
    }
    else if (ProcessTag(name, attributes, closing ? 1 : 0))
      return true;
    attributes.Clear(0);
    ++count;
  }
}
