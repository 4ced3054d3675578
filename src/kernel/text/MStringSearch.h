#pragma once

// MStringSearch: a pattern prepared once and searched for in many texts (preset names, parameter IDs) with the
// Quick Search variant of Boyer-Moore: a mismatch skips up to the pattern length plus one.
//
// Matching ignores diacritics (a text's 'é' matches a pattern's 'e') and, unless asked for case, ASCII letter case.
// Only ASCII characters of a pattern can match: any other pattern character (such as 'ß' or 'Ω') matches nothing.
// Threads: one object is prepared by one thread; a prepared object may be searched from any number of threads.
// Preparing may allocate; searching never does.

#include "kernel/strings/MString.h"

class MStringSearch
{
public:
  /// An empty pattern (found everywhere), case-insensitive.
  MStringSearch() noexcept;
  /// A copy of a prepared pattern (its bytes are copied unless they belong to a literal).
  MStringSearch(MStringSearch const& other);
  MStringSearch& operator=(MStringSearch const& other);
  /// Frees the pattern bytes unless they belong to a literal.
  ~MStringSearch();

  /// Prepares the pattern: diacritics removed, ASCII letters lower-cased unless caseSensitive is nonzero, one byte
  /// per character, and the skip table. A 7-bit literal that needs no change is used in place, without a copy.
  /// [allocates the pattern bytes otherwise]
  void Initialize(MStringT<60> pattern, char caseSensitive);

  /// The index of the first occurrence of the pattern in text at or after start (a negative start counts as 0), or
  /// -1. An empty pattern is found at start when start is at most the text's length. [any thread; no allocation]
  int Search(MStringT<60> const& text, int start) const noexcept;

  /// The search loop over length 16-bit characters, each passed through map (a character mapping such as
  /// MChar::ProcessorRemoveDiacriticsLowerCase) before it is compared. [any thread; no allocation]
  template<class C, class Map>
  int SearchT(C const* text, int length, int start, Map const& map) const noexcept
  {
    int m = m_length;
    if (start < 0)
      start = 0;
    if (start > length - m)
      return -1;
    if (m == 0)
      return start;
    for (int p = start; p <= length - m;)
    {
      int i = 0;
      while (i < m && Matches(m_pattern[i], unsigned(map(text[p + i]))))
        ++i;
      if (i == m)
        return p;
      // The character just behind the window decides the skip; behind the text that is the terminator.
      unsigned next = p + m < length ? unsigned(map(text[p + m])) : 0u;
      p += m_shift[next & 0xFF];
    }
    return -1;
  }

  /// Number of pattern bytes.
  int GetPatternLength() const noexcept { return m_length; }
  /// The prepared pattern bytes (GetPatternLength of them).
  unsigned char const* GetPattern() const noexcept { return m_pattern; }
  /// True when the pattern bytes belong to a literal and are not freed.
  bool IsPatternAttached() const noexcept { return m_attached; }
  /// Nonzero when letter case is significant.
  char IsCaseSensitive() const noexcept { return m_caseSensitive; }

private:
  // A pattern byte matches a character when, read as a signed byte, it equals the character's code: bytes 0x80 and
  // above match nothing.
  static bool Matches(unsigned char patternByte, unsigned code) noexcept
  {
    return patternByte < 0x80 && patternByte == code;
  }

  void FreePattern() noexcept;
  void CopyFrom(MStringSearch const& other);
  void BuildShiftTable() noexcept;

  char m_caseSensitive;
  bool m_attached;
  int m_length;
  unsigned char const* m_pattern;
  int m_shift[256];
};
