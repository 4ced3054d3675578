/*
 * Runs the predefined character filters over the whole 16-bit range and compares what they admit
 * with lists written out by hand. Further tests pin single edge characters and the masks, and pass
 * a filter to a string that drops the characters it refuses.
 */
#include "kernel/strings/MString.h"
#include "kernel/text/MCharFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
  // The characters each filter admits, written out.
  std::u16string Admitted(MCharFilter::Interface const& filter)
  {
    std::u16string out;
    // The counter is wider than 16 bits because an unsigned short would wrap at 0xFFFF and never
    // end the loop. Characters come out in code order, so the expected strings must be ascending
    // too: ',' then '-' then '.' then the digits.
    for (unsigned c = 0; c < 0x10000; ++c)
      if (filter.IsGoodCharacter(MChar(static_cast<unsigned short>(c))))
        out += char16_t(c);
    return out;
  }
} // namespace

TEST(MCharFilter, EachFilterAdmitsExactlyItsCharacters)
{
  EXPECT_EQ(Admitted(MCharFilter::AlphaStrict), u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Admitted(MCharFilter::Integer), u"-0123456789");
  EXPECT_EQ(Admitted(MCharFilter::Float), u",-.0123456789");
  EXPECT_EQ(Admitted(MCharFilter::All).size(), 0x10000u);
}

TEST(MCharFilter, EdgeCharactersAndMasks)
{
  struct Case
  {
    MCharFilter::Interface const& Filter;
    char16_t Character;
    bool Admitted;
  } cases[] = {
    {MCharFilter::Float, u',', true},       {MCharFilter::Float, u'+', false},
    {MCharFilter::Float, u'e', false},      {MCharFilter::Integer, u'-', true},
    {MCharFilter::Integer, u'.', false},    {MCharFilter::AlphaStrict, u' ', false},
    {MCharFilter::AlphaStrict, u'é', false}, {MCharFilter::All, u'\0', true},
    {MCharFilter::All, u'\xFFFF', true},
  };
  for (Case const& c : cases)
    EXPECT_EQ(c.Filter.IsGoodCharacter(MChar(c.Character)), c.Admitted) << int(c.Character);

  EXPECT_EQ(MCharFilter::All.GetCharacterMask(), 23);
  EXPECT_EQ(MCharFilter::AlphaStrict.GetCharacterMask(), 3);
  EXPECT_EQ(MCharFilter::Integer.GetCharacterMask(), 2);
  EXPECT_EQ(MCharFilter::Float.GetCharacterMask(), 6);
}

TEST(MCharFilter, FiltersCleanTextThroughTheInterface)
{
  // Characters are judged one by one, not as a number: 'e' and '+' go but the 6 of the exponent
  // stays, which gives -1234,56.
  MString pasted(u"-1 234,5e+6 kHz");
  pasted.CutOffInsideT(MString::CutOffClassificators::Filter(MCharFilter::Float));
  EXPECT_TRUE(pasted == "-1234,56");
  MString name(u"Preset #1 (é)");
  name.CutOffInsideT(MString::CutOffClassificators::Filter(MCharFilter::AlphaStrict));
  EXPECT_EQ(name.CompareStringsCS(name, 0, MString("Preset1"), 0, 100), 0);
}
