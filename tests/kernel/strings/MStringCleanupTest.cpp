// Trimming, filtering, splitting, word extraction, diacritics and whitespace, smart shortening and sentence case.
#include "kernel/containers/MExtendedType.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/text/MCharFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  using Classes = MString::CutOffClassificators;

  // Results are checked as UTF-8, so a character above 127 has to be written as its byte sequence
  // in an expectation.
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // The pointer from c_str() makes the string copy its text into 16-bit storage, where a quoted
  // literal would stay in literal mode. The text ends at the first zero byte.
  MString Copied(std::string const& s)
  {
    return MString(s.c_str());
  }

  std::vector<std::string> Texts(MStringList const& list)
  {
    std::vector<std::string> v;
    for (int i = 0; i < list.GetCount(); ++i)
      v.push_back(Text(list[i]));
    return v;
  }

  // Admits the digits and '.' only.
  struct DigitsAndPoint : MCharFilter::Interface
  {
    // The test is on the full character code, so digits of other scripts are refused.
    bool IsGoodCharacter(MChar c) const override { return (c.Code >= '0' && c.Code <= '9') || c.Code == '.'; }
    unsigned char GetCharacterMask() const override { return 2; }
  };
} // namespace

TEST(MStringTrim, ClassifiersAtBothEndsAndInside)
{
  struct Case
  {
    std::string text;
    int operation;  // 0 beginning, 1 end, 2 inside, 3 both ends
    int classifier; // 0 whitespace, 1 whitespace and number, 2 all except alpha, 3 bad character
    std::string result;
  };
  // The last-but-one row runs both end cuts: " 12Gain 3 " first loses " 12", then " 3 ", and
  // "Gain" stays because its letters stop each cut. The rows for classifier 3 drop the carriage
  // return and control codes but keep newline and tab.
  Case const cases[] = {
      {" \t\n ", 0, 0, ""},
      {" \t\n ", 1, 0, ""},
      {"  a b  ", 0, 0, "a b  "},
      {"  a b  ", 1, 0, "  a b"},
      {"a b\tc\n", 2, 0, "abc"},
      {"a\r\nb", 2, 3, "a\nb"},
      {"a\x01\x08\t\x0b\x1f", 2, 3, "a\t"},
      {"My Style #2!", 2, 2, "MyStyle2"},
      {" 12Gain 3 ", 3, 1, "Gain"},
      {"", 3, 0, ""},
  };
  for (Case const& c : cases)
  {
    // Each row runs once on 8-bit literal text and once on 16-bit text, which must give the same
    // result.
    for (bool literal : {false, true})
    {
      MString s = literal ? MString::FromStatic(c.text.c_str()) : Copied(c.text);
      // The lambda is generic so that it accepts whatever type each classifier factory returns.
      // Operation 3 passes the first two conditions, so the end is cut from what the beginning cut
      // has left.
      auto apply = [&](auto const& classifier)
      {
        if (c.operation == 0 || c.operation == 3)
          s.CutOffFromBeginningT(classifier);
        if (c.operation == 1 || c.operation == 3)
          s.CutOffFromEndT(classifier);
        if (c.operation == 2)
          s.CutOffInsideT(classifier);
      };
      switch (c.classifier)
      {
      case 0:
        apply(Classes::Whitespace());
        break;
      case 1:
        apply(Classes::WhitespaceAndNumber());
        break;
      case 2:
        apply(Classes::AllExceptAlpha());
        break;
      default:
        apply(Classes::BadCharacter());
      }
      EXPECT_EQ(Text(s), c.result) << c.text;
      // This must hold even when nothing is cut, as in the row with the empty text.
      EXPECT_NE(s.GetMode(), MString::Literal) << "the buffer is made private and 16-bit";
    }
  }
  DigitsAndPoint filter;
  MString pasted("1a2.5 x");
  // Characters the filter accepts stay and the others go: 'a', the space and 'x' are dropped from
  // "1a2.5 x".
  pasted.CutOffInsideT(Classes::Filter(filter));
  EXPECT_EQ(Text(pasted), "12.5");
}

TEST(MStringSplit, PartsAndEmptyParts)
{
  struct Case
  {
    char const* text;
    std::vector<std::string> parts;
  };
  // Each separator closes a part, and the text behind the last one counts only if it isn't empty.
  // So "a,b," gives two parts, "," gives one empty part and the empty text gives none.
  for (Case const& c : {Case{"a,,b", {"a", "", "b"}}, Case{",a", {"", "a"}}, Case{"a,b,", {"a", "b"}}, Case{",", {""}},
                        Case{",,", {"", ""}}, Case{"", {}}, Case{"abc", {"abc"}}})
  {
    MStringList list;
    // Split appends to the list, so an entry that was there before must stay in front.
    list.Add(MString("kept"));
    MString(c.text).Split(',', list);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(Texts(list), expected) << c.text;
  }
  MStringList words;
  Copied("a  b\tc").SplitT(Classes::Whitespace(), words, MString());
  EXPECT_EQ(Texts(words), (std::vector<std::string>{"a", "", "b", "c"})) << "k separators give k - 1 empty parts";
}

TEST(MStringSplit, IntegerParts)
{
  struct Case
  {
    char const* text;
    std::vector<int> values;
  };
  // A part is read as an optional minus and digits up to the first other character, so "12abc" is
  // 12, while "x", "-", an empty part and " 5" with its leading space are 0. Values wrap at 32
  // bits: 4294967297 is 2^32 + 1 and gives 1.
  for (Case const& c : {Case{"-7,12abc,,x", {-7, 12, 0, 0}}, Case{"1,2,3", {1, 2, 3}}, Case{" 5,-", {0, 0}},
                        Case{"4294967297,-2147483648", {1, -2147483647 - 1}}, Case{"99999999999", {1215752191}}})
  {
    MStaticList<MExtendedType<int>, 32> list;
    MString(c.text).SplitT(Classes::SpecificCharacter(','), list, MExtendedType<int>(0));
    std::vector<int> values;
    for (int i = 0; i < list.GetCount(); ++i)
      values.push_back(list[i].Value);
    EXPECT_EQ(values, c.values) << c.text;
  }
}

TEST(MStringWords, ExtractWordsWithAndWithoutJoining)
{
  struct Case
  {
    std::u16string text;
    bool join;
    std::vector<std::string> words;
  };
  // With joining, a word made only of digits is attached to the word before it by one space,
  // whatever separated them: "Band - 1 2" becomes "Band 1 2". "2x" isn't a pure number and stands
  // alone. Without joining, a trailing separator leaves an empty last word. U+00C4 acts as a
  // separator.
  Case const cases[] = {
      {u"Band 1 Gain", true, {"Band 1", "Gain"}},
      {u"Band 1 Gain", false, {"Band", "1", "Gain"}},
      {u"Band - 1 2", true, {"Band 1 2"}},
      {u"Gain 2x", true, {"Gain", "2x"}},
      {u"Mix2", true, {"Mix2"}},
      {u"abc ", false, {"abc", ""}},
      {u"abc ", true, {"abc"}},
      {u"", true, {}},
      {u"", false, {}},
      {u" (dB) ", true, {"dB"}},
      {u"!!", true, {""}},
      {u"!!", false, {""}},
      {u"\u00C4pfel", false, {"pfel"}},
      {u"1 2 x", true, {"1 2", "x"}},
      {u"Freq 3 4a", true, {"Freq 3", "4a"}},
  };
  for (Case const& c : cases)
  {
    MString wide(c.text.c_str());
    MStringList fromWide;
    wide.ExtractWords(fromWide, c.join);
    EXPECT_EQ(Texts(fromWide), c.words) << Text(wide) << " join " << c.join;
    // Only texts whose codes are all below 128 can be narrowed to bytes without changing them.
    bool ascii = true;
    for (char16_t ch : c.text)
      ascii = ascii && ch < 128;
    if (ascii)
    {
      std::string bytes(c.text.begin(), c.text.end());
      MStringList fromLiteral;
      MString::FromStatic(bytes.c_str()).ExtractWords(fromLiteral, c.join);
      EXPECT_EQ(Texts(fromLiteral), c.words) << bytes << " as 8-bit text";
    }
  }
}

TEST(MStringWords, LongTextsUseTheHeapForTheWord)
{
  // Longer than any stack scratch: one word of 100,000 letters, and joined numbers across a long text.
  std::string letters(100000, 'q');
  MStringList list;
  Copied(letters).ExtractWords(list, 1);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list[0].GetLength(), 100000);
  std::string numbers = "Band";
  std::string joined = "Band";
  // Builds "Band - 0 - 1 ..." and the expected "Band 0 1 ...", one word of 4 + 2 * 20000 = 40004
  // characters.
  for (int i = 0; i < 20000; ++i)
  {
    numbers += " - " + std::to_string(i % 10);
    joined += " " + std::to_string(i % 10);
  }
  MStringList joinedList;
  Copied(numbers).ExtractWords(joinedList, 1);
  ASSERT_EQ(joinedList.GetCount(), 1);
  EXPECT_EQ(Text(joinedList[0]), joined);
}

TEST(MStringClean, DiacriticsAndWhitespace)
{
  // Index 3 holds U+01FE, which loses only its acute accent and becomes U+00D8; the stroke is part
  // of the base character.
  MString s(u"\u0102a \u01FE \u00DF");
  s.RemoveDiacritics();
  EXPECT_EQ(s[0].Code, 'A');
  EXPECT_EQ(s[1].Code, 'a');
  EXPECT_EQ(s[3].Code, 0x00D8);
  EXPECT_EQ(s[5].Code, 0x00DF) << "no base character: unchanged";

  // Each whitespace or control character, U+0001 included, is replaced by one space, so the length
  // doesn't change.
  MString spaced(u"a\tb\nc\rd\u0001e f");
  spaced.WhiteSpaceToSpace();
  EXPECT_EQ(Text(spaced), "a b c d e f");
  MString literal("no change");
  literal.WhiteSpaceToSpace();
  EXPECT_NE(literal.GetMode(), MString::Literal);
  EXPECT_EQ(Text(literal), "no change");
}

TEST(MStringClean, SmartShortening)
{
  struct Case
  {
    char const* text;
    int maxLength;
    char const* result;
  };
  // A text that fits is returned as it is. Otherwise the spaces go, words are capitalised, and the
  // results match the largest equal letter limit per word that fits: for 8, two letters each give
  // "LoCuFr" (6), as three would need 9. For "a b c d" and 2, even one letter each is too long, so
  // the end is cut.
  for (Case const& c :
       {Case{"Low Cut Frequency", 8, "LoCuFr"}, Case{"Dry Wet", 6, "DryWet"}, Case{"a b c d", 2, "AB"},
        Case{"Dry Wet", 7, "Dry Wet"}, Case{"Dry Wet", 0, ""}, Case{"Low Cut Frequency", 17, "Low Cut Frequency"},
        Case{"Low Cut Frequency", 16, "LowCutFrequency"}, Case{"Low Cut Frequency", 14, "LowCutFrequenc"},
        Case{"gain  x", 3, "GaX"}, Case{"abcdef", 3, "Abc"}, Case{"Low Cut Frequency", -1, ""}})
    EXPECT_EQ(Text(Copied(c.text).GetSmartShortened(c.maxLength)), c.result) << c.text << " " << c.maxLength;
}

TEST(MStringClean, SentenceCase)
{
  struct Case
  {
    char const* text;
    char const* result;
  };
  // The text is trimmed and its first character raised. The rest is lowered only when the text has
  // no lower-case letter, so "Hello World" keeps its W. In "-- ABC" the first character is a dash,
  // so no letter is raised.
  for (Case const& c : {Case{"  hello world ", "Hello world"}, Case{"HELLO WORLD", "Hello world"},
                        Case{"Hello World", "Hello World"}, Case{"A TEST", "A test"}, Case{"1ST PLACE", "1st place"},
                        Case{"x", "X"}, Case{"   ", ""}, Case{"-- ABC", "-- abc"}, Case{"!", "!"}})
  {
    EXPECT_EQ(Text(MString::FromStatic(c.text).GetSentence()), c.result) << c.text;
    EXPECT_EQ(Text(Copied(c.text).GetSentence()), c.result) << c.text;
  }
}
