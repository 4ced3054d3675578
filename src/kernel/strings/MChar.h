#pragma once

// MChar: one UTF-16 code unit, the character of every string, with diacritic removal and hexadecimal digits.
// Characters above U+FFFF are two units (a surrogate pair); everything here treats each unit by itself.

namespace MStringDetail
{
  unsigned short LookUpDiacriticBase(unsigned short code) noexcept;
}

class MChar
{
public:
  /// The code unit.
  unsigned short Code;

  /// Uninitialised, as a plain unsigned short would be (keeps string storage trivial).
  MChar() = default;
  /// The character with the given code unit.
  constexpr MChar(unsigned short code) noexcept : Code(code) {}
  /// The code unit, so characters compare and calculate like numbers.
  constexpr operator unsigned short() const noexcept { return Code; }

  /// The base character without its diacritic (U+00E9 gives 'e'), or the character itself when it is below U+00C0
  /// or has no entry in the table. One comparison below U+00C0, else a binary search. [any thread]
  MChar GetWithoutDiacritics() const noexcept
  {
    return Code < 0xC0 ? *this : MChar(MStringDetail::LookUpDiacriticBase(Code));
  }

  /// The value of a hexadecimal digit: 0 to 9 for '0' to '9', 10 to 15 for 'A' to 'F' and 'a' to 'f'. Throws
  /// MException "Invalid character to be converted to a number." (code 0) for any other character.
  int ConvertHexaToNumber() const;

  /// The digits used to write numbers, "0123456789ABCDEF".
  static constexpr char HexaCharacters[17] = "0123456789ABCDEF";

  /// Number of entries of RemoveDiacriticsTab.
  static constexpr int RemoveDiacriticsCount = 988;
  /// Pairs (character, base character) sorted by character, from U+00C0 to U+FB4E: every BMP character whose
  /// canonical decomposition is a pair, without Hangul, the Balinese letters and U+0344.
  static unsigned short const RemoveDiacriticsTab[RemoveDiacriticsCount][2];

  /// Maps a character to its base character (stateless; for character-mapping searches).
  struct ProcessorRemoveDiacritics
  {
    MChar operator()(MChar c) const noexcept { return c.GetWithoutDiacritics(); }
  };

  /// Maps a character to its base character, then 'A' to 'Z' to lower case (stateless).
  struct ProcessorRemoveDiacriticsLowerCase
  {
    MChar operator()(MChar c) const noexcept
    {
      MChar base = c.GetWithoutDiacritics();
      return base.Code >= 'A' && base.Code <= 'Z' ? MChar(base.Code + 32) : base;
    }
  };
};

static_assert(sizeof(MChar) == 2);
