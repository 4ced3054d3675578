#pragma once

// MStringFormatter builds a text from a pattern with numbered placeholders and a chain of arguments;
// MStringScanner reads the pieces at the placeholders back out of a text.
//
// Pattern grammar (both): literal text with placeholders '{' number options '}'. The number (0 to 31) is read from
// at most three characters after '{' (optional '-', digits; none gives 0). Options up to '}': ' ' or '0' set the
// fill and read a width (up to two characters, clamped to 0..62), '.' reads a precision (clamped to 0..99), '+'
// asks for an explicit plus sign, 'x' for hexadecimal; every other character is skipped, so "{0:04}" is zero fill
// with width 4. "{{" is a literal '{'; '}' outside a placeholder takes the next character literally ("}}" is '}').
// Placeholder numbers outside 0..31 are ignored.
//
// Both are plain value objects for one expression on one thread; they own their strings and hold no shared state.

#include "kernel/strings/MString.h"

#include <concepts>

class MStringFormatter
{
public:
  /// Placeholders numbered 0 to 31.
  static constexpr int MaxPlaceholders = 32;

  /// Parses the pattern. Throws MException "Formatting string ends in an argument specification." (code 0) when
  /// the pattern ends inside a placeholder.
  explicit MStringFormatter(MStringT<60> const& pattern);

  /// Fills the next placeholder with a text, unchanged (options do not apply).
  MStringFormatter& arg(MStringT<60> const& text);

  /// Fills the next placeholder with a signed integer: '+' for a positive value when asked, digits in radix 16 or
  /// 10 padded with the fill to the width, '-' in front of the padding for a negative value.
  MStringFormatter& arg(long long value);

  /// Fills the next placeholder with an unsigned integer ('+' when asked and not 0).
  MStringFormatter& arg(unsigned long long value);

  /// Fills the next placeholder with a floating-point number: '+' when asked and above 1e-10, then the text of
  /// MStringT::InitializeFloat with the placeholder's precision (default 4). Width, fill and 'x' do not apply.
  MStringFormatter& arg(double value);

  /// Smaller integer types (int, short, char, bool ...) go through the 64-bit forms.
  template<class I>
    requires std::integral<I>
  MStringFormatter& arg(I value)
  {
    if constexpr (std::is_signed_v<I>)
      return arg(static_cast<long long>(value));
    else
      return arg(static_cast<unsigned long long>(value));
  }

  /// Any object with a GetString member (keys, 2-D vectors, other formatters) fills in its text.
  template<class T>
    requires requires(T const& t) { MStringT<60>(t.GetString()); }
  MStringFormatter& arg(T const& value)
  {
    return arg(MStringT<60>(value.GetString()));
  }

  /// The text so far: the literal text with every filled placeholder's argument in place.
  MStringT<60> const& GetString() const noexcept { return m_text; }

private:
  struct Record
  {
    int Position;            // index in the text where the argument goes; -1 while the number is not in the pattern
    unsigned char Flags;     // bit 0 hexadecimal, bit 1 plus
    signed char Width;       // 0..62
    unsigned char Fill;      // ' ' or '0'
    signed char Precision;   // 0..99
    unsigned char Order;     // placeholders met earlier at the same position
  };

  Record const* NextRecord() const noexcept;
  void Fill(MStringT<60> const& text);
  /// Fills a number's text, with a leading '+' when the record asks for it and the value counts as positive.
  void FillNumber(Record const& record, MStringT<60> const& number, bool positive);

  Record m_records[MaxPlaceholders];
  MStringT<60> m_text;
  int m_slotCount;
  int m_nextArgument;
};

class MStringScanner
{
public:
  /// Scans text against pattern at once: literal characters must match exactly, a run of blanks or control
  /// characters matches any such run, a placeholder captures up to the character that follows it in the pattern (or
  /// up to a blank when that is a blank or the end). A mismatch ends the scan quietly. Throws MException
  /// "Formatting string ends in an argument specification." (code 0) when the pattern ends inside a placeholder.
  MStringScanner(MStringT<60> const& pattern, MStringT<60> const& text);

  /// Reads the next capture as an integer ('-', digits of radix 10, or 16 with 'x'; wraps to 64 bits); always
  /// stores and moves on. Nothing happens when no further placeholder was reached.
  MStringScanner& arg(long long& value);
  /// Reads the next capture as an integer wrapped to the type. A capture without even a '-' stores 0 and refuses
  /// this and every later read.
  MStringScanner& arg(int& value);
  MStringScanner& arg(short& value);
  MStringScanner& arg(char& value);
  /// Reads the next capture with MStringT::GetDouble (',' counts as '.'; 0 when there is no number).
  MStringScanner& arg(double& value);
  MStringScanner& arg(float& value);

  /// Number of placeholders met before the scan ended: how far the text matched the pattern.
  int GetPlaceholdersReached() const noexcept { return m_placeholdersReached; }
  /// The text captured at placeholder number index (0..31), empty when none.
  MStringT<60> const& GetCapture(int index) const noexcept;

private:
  struct Slot
  {
    MStringT<60> Text;
    unsigned char Flags; // bit 0 hexadecimal
  };

  template<class T>
  MStringScanner& ReadNarrowInteger(T& value);
  bool ReadInteger(int slot, unsigned long long& value) const noexcept;

  Slot m_slots[MStringFormatter::MaxPlaceholders];
  MStringT<60> m_text;
  int m_placeholdersReached;
  int m_slotCount;
  int m_nextArgument;
};

template<int N>
inline MStringFormatter MStringT<N>::Format(MStringT<60> const& pattern)
{
  return MStringFormatter(pattern);
}

template<int N>
inline MStringScanner MStringT<N>::Scan(MStringT<60> const& pattern, MStringT<60> const& text)
{
  return MStringScanner(pattern, text);
}

template<int N>
inline MStringT<N>::MStringT(MStringFormatter const& formatter) : MStringT(formatter.GetString())
{
}

template<int N>
inline MStringT<N>& MStringT<N>::operator=(MStringFormatter const& formatter)
{
  return *this = formatter.GetString();
}
