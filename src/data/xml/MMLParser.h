#pragma once

// The mark-up reader under text XML (and, later, styled help texts): MWordParser, a tokenizer over lines of text,
// and MMLParser, the grammar of tags, attributes, character data, comments, CDATA sections and declarations,
// which hands each tag and each run of text to a client (ProcessTag, ProcessText).
//
// The accepted language is a practical subset of XML: no DTD or external entity is ever read or expanded; only the
// six references of MEscapeConvertor are decoded; a processing instruction's only effect is an "encoding" that
// switches the codec of the lines after it. Whitespace in character data is collapsed (runs of codes 0 to 32 become
// one space); quoted attribute values keep their characters except line ends.
//
// Errors are MException with an empty context: grammar errors carry code 256 and the message "Invalid file
// contents. " followed by the detail.
//
// Threads: a parser and its source belong to one thread at a time. Parsing allocates: not for the audio thread.

#include "data/xml/MChainList.h"
#include "data/codecs/MEscapeConvertor.h"
#include "data/xml/MXmlItem.h"
#include "data/codecs/MEncoding.h"
#include "kernel/strings/MString.h"

#include <memory>
#include <vector>

class MStream;

/// The attributes of one tag as the grammar collects them; the client may take them over.
using MAttributeList = MChainListT<MAttribute, 1>;

/// The rest of a document type declaration, a character at a time: it ends only at a '>' outside quotes and outside
/// the internal subset, whose markup declarations, comments and processing instructions hold '>' of their own. The
/// three characters before the current one (a line end counts as one) are enough to see "<!--" and "<?" open and
/// "-->" and "?>" close. Both text readers skip declarations with it.
class MDeclarationSkipper
{
public:
  /// Takes the next character (a line end as one '\n'); true at the declaration's closing '>'.
  bool Step(unsigned c) noexcept
  {
    bool opened = false;
    if (m_quote != 0)
    {
      if (c == m_quote)
        m_quote = 0;
    }
    else if (m_state == Comment)
    {
      if (c == '>' && m_last[0] == '-' && m_last[1] == '-')
        m_state = Subset;
    }
    else if (m_state == Instruction)
    {
      if (c == '>' && m_last[0] == '?')
        m_state = Subset;
    }
    else if (c == '"' || c == '\'')
      m_quote = c;
    else if (m_state == Outside)
    {
      if (c == '>')
        return true;
      if (c == '[')
        m_state = Subset;
    }
    else if (c == ']')
      m_state = Outside;
    else if (c == '-' && m_last[0] == '-' && m_last[1] == '!' && m_last[2] == '<')
      m_state = Comment, opened = true;
    else if (c == '?' && m_last[0] == '<')
      m_state = Instruction, opened = true;
    // The characters that opened a comment or an instruction cannot also close it ("<!-->", "<?>").
    m_last[2] = opened ? 0 : m_last[1];
    m_last[1] = opened ? 0 : m_last[0];
    m_last[0] = opened ? 0 : c;
    return false;
  }

private:
  enum State
  {
    Outside,
    Subset,
    Comment,
    Instruction
  };
  State m_state = Outside;
  unsigned m_quote = 0;
  unsigned m_last[3] = {0, 0, 0};
};

/// Tokenizer over lines of text. Each character code 0 to 255 has a class: separator, special or word character;
/// codes above 255 are word characters. A line end counts as a separator, and no word spans two lines.
class MWordParser
{
public:
  /// The classes of characters.
  enum CharClass : unsigned char
  {
    Word = 0,
    Separator = 1,
    Special = 2
  };

  /// Lines decoded from the stream by the codec, through a read buffer of `bufferSize` bytes (at least 16). The
  /// stream is read from its position; it is not owned. Allocates the buffer.
  MWordParser(MStream& stream, MEncoding::Codec const& codec, long long bufferSize = 1024);
  /// Lines of a text, split at line feeds (a carriage return before a line feed is dropped).
  explicit MWordParser(MStringT<60> const& text);
  ~MWordParser();
  MWordParser(MWordParser const&) = delete;
  MWordParser& operator=(MWordParser const&) = delete;

  /// Sets the class of a character code 0 to 255 (other codes are ignored). All codes start as word characters.
  void SetClass(unsigned code, CharClass type) noexcept;
  /// The class of a character.
  CharClass GetClass(MChar c) const noexcept { return c.Code < 256 ? CharClass(m_classes[c.Code]) : Word; }

  /// Decodes the lines after the current one with codec (a text source ignores it).
  void SetCodec(MEncoding::Codec const& codec) noexcept { m_codec = &codec; }

  /// Whether the source has no line left (set by the reading operations when they meet the end).
  bool IsEnd() const noexcept { return m_end; }

  /// Skips separators; a special character is returned alone and not consumed; otherwise the run of word
  /// characters up to the next separator (consumed) or special character (not consumed). At the end of the data
  /// the end flag is set and the result is empty.
  MStringT<60> Read();

  /// Skips separators; a special character is consumed and returned; before a word character 0 is returned and
  /// nothing consumed; at the end of the data the end flag is set and 0 is returned.
  MChar ReadSpecChar();

  /// Skips the characters with codes 0 to 32 (line ends included) and consumes the next character, which is
  /// returned; at the end of the data the end flag is set and 0 is returned.
  MChar SkipBlanksAndTake();

  /// The text up to the terminator, which is consumed, every run of codes 0 to 32 (line ends included) turned
  /// into one space. At the end of the data: what was collected, with the end flag set.
  MStringT<60> ReadToCharacterNoException(MChar terminator);

  /// With collapse, as ReadToCharacterNoException; without, the characters exactly as they are, line ends dropped.
  /// Running out of data before the terminator throws "Invalid file contents. No ending delimiter found." (256);
  /// with no data left on entry the result is empty and the end flag is set.
  MStringT<60> ReadToCharacter(MChar terminator, char collapse);

  /// Words (runs of codes above 32) joined by single spaces, up to the first word that contains sequence; that
  /// word's part before the sequence is the last piece, and reading goes on just behind the sequence. Errors and
  /// the empty case as ReadToCharacter.
  MStringT<60> ReadToSequence(MStringT<60> const& sequence);

  /// Skips the rest of a declaration whose "<!" and first character `first` are consumed, up to and including its
  /// closing ">": quoted strings may hold ">", and so may an internal subset in brackets (a document type
  /// declaration's "[ ... ]") with its declarations, comments and processing instructions. Running out of data
  /// throws as ReadToCharacter; with no data left on entry nothing happens and the end flag is set.
  void SkipDeclaration(MChar first);

  /// Throws MException "Invalid file contents. " + detail, code 256.
  [[noreturn]] static void ThrowContents(MStringT<60> const& detail);

private:
  // Makes the next line current; false (end flag set) when there is none.
  bool NextLine();
  // Moves to the next character that is not a separator, across lines; false at the end of the data.
  bool SkipSeparators();
  // True when nothing is left: at the end of the current line and no line follows (the line is then taken).
  bool NothingLeft();
  void SetLine(MStringT<60>&& line);
  MStringT<60> TakeScratch();

  unsigned char m_classes[256] = {};
  MEncoding::Codec const* m_codec = nullptr;
  // Stream source.
  MStream* m_stream = nullptr;
  std::unique_ptr<unsigned char[]> m_buffer;
  long long m_bufferSize = 0;
  int m_count = 0;
  int m_position = 0;
  // Text source.
  MStringT<60> m_text;
  int m_textAt = 0;
  bool m_isText = false;
  // Current line.
  MStringT<60> m_line;
  MChar const* m_chars = nullptr;
  int m_length = 0;
  int m_at = 0;
  bool m_end = false;
  std::vector<MChar> m_scratch;
};

/// The grammar. Clients derive from it and receive tags and texts; a true answer ends the parse successfully.
class MMLParser
{
public:
  MMLParser() = default;
  virtual ~MMLParser() = default;
  MMLParser(MMLParser const&) = delete;
  MMLParser& operator=(MMLParser const&) = delete;

  /// One tag: an opening tag with its attributes (closing 0), a closing tag with no attributes (closing 1); an
  /// empty-element tag comes as both calls, the attributes with the first. The client may take the attributes;
  /// whatever it leaves is deleted after the call.
  virtual bool ProcessTag(MStringT<60> const& name, MAttributeList& attributes, char closing) = 0;

  /// One run of character data, entities decoded (a CDATA section's content trimmed, not decoded); never empty.
  virtual bool ProcessText(MStringT<60> const& text) = 0;

  /// Sets the parser's classes (codes 0 to 32 separators; ! " / < = > special; everything else word characters)
  /// and reads mark-up to the end of the data or until a client call answers true. Returns true when a client call
  /// ended it or when at least one mark-up construct was handled, false when the data ended before any. A
  /// processing instruction (a name starting with "?") is not passed on; its "encoding" attribute switches the
  /// codec (unknown names throw "No codec found for encoding {0}." (0)). Grammar errors throw (256).
  bool Process(MWordParser& parser);

private:
  MEscapeConvertor m_convertor;
};
