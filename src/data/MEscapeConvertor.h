#pragma once

// MEscapeConvertor: converts between text and its XML-escaped form over a table of six references: "amp", "lt",
// "gt", "apos", "quot" and "#10" for an ampersand, a less-than sign, a greater-than sign, an apostrophe, a double
// quote and a line feed. A convertor is only read while converting, so one instance may serve every caller on any
// thread.

#include "kernel/MString.h"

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
  static Entry const Table[EntryCount];

  /// A convertor over the shared table.
  MEscapeConvertor() noexcept : m_table(Table), m_count(EntryCount) {}
  MEscapeConvertor(MEscapeConvertor const&) = delete;
  MEscapeConvertor& operator=(MEscapeConvertor const&) = delete;

  /// A copy of text in which, scanning from left to right, every '&' followed by one of the names (letter case
  /// ignored; the first name in table order that matches wins) loses the '&', the name and the one character after
  /// the name (normally ';'), and the name's character takes its place; the scan goes on after the inserted
  /// character, so decoded text is never decoded again. An '&' followed by no known name stays, as do numeric
  /// references other than "#10". Linear in the length of the text. Allocates. [any thread]
  MStringT<60> ConvertEscapeSequencies(MStringT<60> const& text) const;

private:
  Entry const* m_table;
  int m_count;
};
