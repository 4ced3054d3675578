/*
 * Checks MChar's mapping to base characters and its hexadecimal digit conversion. Hand-picked
 * characters cover the mapping's edges, while a walk over RemoveDiacriticsTab compares each entry
 * with what the lookup returns. The function objects are then tested on single characters, and the
 * digit conversion on both valid and rejected input.
 */
#include "kernel/strings/MChar.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

TEST(MChar, WithoutDiacriticsOverTheTable)
{
  struct Case
  {
    unsigned short character;
    // Equal to character where the lookup must hand its input back unchanged.
    unsigned short base;
  };
  Case const cases[] = {
    {0x00E9, 'e'},    // é
    {0x00DF, 0x00DF}, // ß has no pair decomposition
    {0xFB4E, 0x05E4}, // the table's last entry
    {0x00C0, 'A'},    // the first entry
    {'A', 'A'},       {0x00BF, 0x00BF}, // below U+00C0 nothing is looked up
    {0x01FE, 0x00D8}, // the base is the first code point of the full decomposition
    {0x1E09, 'c'},    {0x0385, 0x00A8},
    {0xAC00, 0xAC00}, // Hangul is left out
    {0x1B06, 0x1B06}, // so are the Balinese letters
    {0x0344, 0x0344}, // and U+0344
    {0xFFFF, 0xFFFF},
  };
  for (Case const& c : cases)
    EXPECT_EQ(MChar(c.character).GetWithoutDiacritics().Code, c.base) << std::hex << c.character;
}

TEST(MChar, TableIsSortedAndEveryEntryIsFound)
{
  for (int i = 0; i < MChar::RemoveDiacriticsCount; ++i)
  {
    if (i > 0)
    {
      // Strictly less, so a duplicate key fails as well as a misplaced one; the assertion ends the
      // test at the first such pair.
      ASSERT_LT(MChar::RemoveDiacriticsTab[i - 1][0], MChar::RemoveDiacriticsTab[i][0]);
    }
    MChar c(MChar::RemoveDiacriticsTab[i][0]);
    EXPECT_EQ(c.GetWithoutDiacritics().Code, MChar::RemoveDiacriticsTab[i][1]);
  }
  EXPECT_EQ(MChar::RemoveDiacriticsTab[0][0], 0x00C0);
  EXPECT_EQ(MChar::RemoveDiacriticsTab[MChar::RemoveDiacriticsCount - 1][0], 0xFB4E);
}

TEST(MChar, ProcessorsMapToBaseAndLowerCase)
{
  EXPECT_EQ(MChar::ProcessorRemoveDiacritics()(MChar(0x00C9)).Code, 'E');
  EXPECT_EQ(MChar::ProcessorRemoveDiacriticsLowerCase()(MChar(0x00C9)).Code, 'e');
  EXPECT_EQ(MChar::ProcessorRemoveDiacriticsLowerCase()(MChar('Z')).Code, 'z');
  // '[' (0x5B) directly follows 'Z' (0x5A): a range check one too wide would add 0x20 and give
  // '{'.
  EXPECT_EQ(MChar::ProcessorRemoveDiacriticsLowerCase()(MChar('[')).Code, '[');
}

TEST(MChar, HexaDigits)
{
  EXPECT_STREQ(MChar::HexaCharacters, "0123456789ABCDEF");
  EXPECT_EQ(MChar('0').ConvertHexaToNumber(), 0);
  EXPECT_EQ(MChar('9').ConvertHexaToNumber(), 9);
  EXPECT_EQ(MChar('f').ConvertHexaToNumber(), 15);
  EXPECT_EQ(MChar('F').ConvertHexaToNumber(), 15);
  EXPECT_EQ(MChar('a').ConvertHexaToNumber(), 10);
  // Mostly the direct neighbours of the accepted ranges: '/' and ':' enclose the digits, '@' and
  // 'G' the capitals, '`' and 'g' the small letters. U+FF10 is a fullwidth zero, a digit outside
  // ASCII.
  for (unsigned short bad : {u'g', u'G', u'/', u':', u'@', u'`', u' ', u'\uff10'})
  {
    try
    {
      MChar(bad).ConvertHexaToNumber();
      // Reached only if the conversion returned; the loop still goes on to the remaining
      // characters.
      ADD_FAILURE() << "no exception for " << bad;
    }
    catch (MException const& e)
    {
      EXPECT_TRUE(e.GetMessage() == "Invalid character to be converted to a number.");
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
  }
}
