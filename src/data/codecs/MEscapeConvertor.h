#pragma once

// MEscapeConvertor: converts between text and its XML-escaped form over a table of six references: "amp", "lt",
// "gt", "apos", "quot" and "#10" for an ampersand, a less-than sign, a greater-than sign, an apostrophe, a double
// quote and a line feed. A convertor is only read while converting, so once its encoder is built one instance may
// serve every caller on any thread.

#include "kernel/strings/MString.h"

#include <memory>

class MEscapeConvertor
{
public:
  /// One reference: the character and its name (written '&' name ';').
  struct Entry
  {
    MChar Character;
    char const* Name;
  };

  /// The references, in table order.
  static constexpr int EntryCount = 6;
  static constexpr Entry Table[EntryCount] = {{MChar('&'), "amp"},  {MChar('<'), "lt"},   {MChar('>'), "gt"},
                                               {MChar('\''), "apos"}, {MChar('"'), "quot"}, {MChar('\n'), "#10"}};

  /// A convertor over the shared table, without encoder.
  MEscapeConvertor() noexcept;
  MEscapeConvertor(MEscapeConvertor const&) = delete;
  MEscapeConvertor& operator=(MEscapeConvertor const&) = delete;
  /// Frees the encoder.
  ~MEscapeConvertor();

  /// Builds the encoder: a flag per character code 0 to 255 and the written form of each flagged code, so that
  /// ConvertSpecialChars looks each character up once. Calling it again changes nothing. Allocates. [set-up: not
  /// while another thread converts with this convertor]
  void InitializeEncoder();

  /// A copy of text in which every character of the table is replaced by its written form ('&', the name, ';'):
  /// "a<b" gives "a&lt;b", a line feed "&#10;". No other character changes (carriage return and tab stay). The
  /// result is the same with or without encoder; without one the six replacements run one after another, '&'
  /// first. A text without such a character comes back shared, without allocating. [any thread]
  MStringT<60> ConvertSpecialChars(MStringT<60> const& text) const;

  /// A copy of text in which, scanning from left to right, every '&' followed by one of the names (letter case
  /// ignored; the first name in table order that matches wins) loses the '&', the name and the one character after
  /// the name (normally ';'), and the name's character takes its place; the scan goes on after the inserted
  /// character, so decoded text is never decoded again. An '&' followed by no known name stays, as do numeric
  /// references other than "#10". Linear in the length of the text. Allocates. [any thread]
  MStringT<60> ConvertEscapeSequencies(MStringT<60> const& text) const;

  /// ConvertSpecialChars with one process-wide convertor that has its encoder, made on first use (thread-safe
  /// initialisation of a local static). [any thread]
  static MStringT<60> ConvertToXML(MStringT<60> const& text);

private:
  struct Encoder;

  Entry const* m_table;
  int m_count;
  std::unique_ptr<Encoder> m_encoder;
};
