// The keyword resolver: the worked table of five names (prefix, slots, links and lookups), every name of a table
// found in both cases, the long tables' prefixes, the fallbacks, lookups without allocation, and concurrent first
// lookups.
#include "kernel/threads/MThread.h"
#include "values/MEnumerations.h"
#include "values/MKeywordResolver.h"

#include "support/MAllocationCounter.h"
#include "values/ValueTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  char const* const StdBitmapNames[5] = {"yes", "no", "notice", "question", "exclamation"};

  MStringT<60> Wide(std::u16string const& text)
  {
    // The cast needs MChar to be 16 bits wide like char16_t. The length is counted in UTF-16
    // units, so an accent such as U+00F3 counts as one.
    return MStringT<60>(reinterpret_cast<MChar const*>(text.data()), static_cast<int>(text.size()));
  }

  // A small enumeration in the shape MParseKeyword takes: a nested Enum and a Names array in the
  // same order, so that index 2, "Right", is the value Right.
  struct Layout
  {
    enum Enum : int
    {
      Left,
      Center,
      Right
    };
    static constexpr char const* Names[3] = {"Left", "Center", "Right"};
  };
}

TEST(MKeywordResolver, BuildsTheWorkedTableOfFiveNames)
{
  MKeywordResolver<5, 2, int> resolver(StdBitmapNames);
  // The first lookup builds the tables, so it has to come before the prefix, slots and links are
  // read.
  EXPECT_EQ(resolver.Get("yes"), 0);
  EXPECT_EQ(resolver.GetPrefixLength(), 2);
  // A slot holds a name's index and a link gives the next slot of the chain, with 5, one past the
  // last slot, as its end. Slot 4 holds name 1, "no", and its link 0 leads to slot 0 with name 2,
  // "notice"; both start with the hashed "no".
  int const slots[5] = {2, 4, 0, 3, 1};
  int const links[5] = {5, 5, 5, 1, 0};
  for (int s = 0; s < 5; ++s)
  {
    EXPECT_EQ(resolver.GetSlot(s), slots[s]) << "slot " << s;
    EXPECT_EQ(resolver.GetLink(s), links[s]) << "link " << s;
  }
}

TEST(MKeywordResolver, LookupsOfTheWorkedTable)
{
  MKeywordResolver<5, 2, int> resolver(StdBitmapNames);
  struct Case
  {
    std::u16string Text;
    int Expected;
  };
  // Sharing a bucket is not enough for a match: "nope" hashes like "no" and "notice" but equals
  // neither. "n" is shorter than the two-character prefix, "ye" is only the start of a name, and
  // the trailing space in "yes " is not trimmed.
  Case const cases[] = {
      {u"NOTICE", 2},     {u"notice", 2},  {u"nope", -1},        {u"n", -1},   {u"no", 1},  {u"No", 1},
      {u"question", 3},   {u"questi\u00F3n", 3}, // the accent lies beyond the hashed prefix and is ignored
      {u"n\u00F3", -1},   // the accent enters the hash and leads to another bucket
      {u"EXCLAMATION", 4}, {u"yes ", -1},  {u"", -1},            {u"ye", -1},
  };
  for (Case const& c : cases)
    EXPECT_EQ(resolver.Get(Wide(c.Text)), c.Expected) << std::string(c.Text.begin(), c.Text.end());
  EXPECT_EQ(resolver.GetPrefixLength(), 2) << "lookups never rebuild";
}

TEST(MKeywordResolver, EveryNameIsFoundAsWrittenAndInCapitals)
{
  // Names that collide in their first characters force long chains and a longer prefix.
  static char const* const names[12] = {"Mode 1", "Mode 2", "Mode 3", "Mode 10", "mode", "Model", "M",
                                        "",       "Moderate", "Modest", "Mo", "odem"};
  MKeywordResolver<12, 2, int> resolver(names);
  for (int i = 0; i < 12; ++i)
  {
    // The empty name at index 7 is left out of the lookups, yet it still takes a slot and is
    // counted below.
    if (!*names[i])
      continue;
    std::string upper = names[i];
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(resolver.Get(MStringT<60>(names[i])), i) << names[i];
    EXPECT_EQ(resolver.Get(MStringT<60>(upper.c_str()).GetSubString(0, 100)), i) << upper;
  }
  // Every index sits in exactly one slot.
  std::vector<int> seen(12, 0);
  for (int s = 0; s < 12; ++s)
    ++seen[resolver.GetSlot(s)];
  // Twelve slots and a count of 1 for each index make the slots a permutation: no name is lost or
  // stored twice.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(seen[i], 1) << i;

  static char const* const withGaps[4] = {"alpha", nullptr, "beta", nullptr};
  // Null entries keep their places, so "beta" is still index 2 and not 1.
  MKeywordResolver<4, 2, int> gaps(withGaps);
  EXPECT_EQ(gaps.Get("BETA"), 2);
  EXPECT_EQ(gaps.Get(""), -1) << "an absent entry is never matched";
}

TEST(MKeywordResolver, ParseStringFallsBackForEmptyAndUnknownTexts)
{
  struct Case
  {
    char const* Text;
    MThread::Priority::Enum Expected;
  };
  for (Case c : {Case{"", MThread::Priority::Normal}, Case{"Turbo", MThread::Priority::Normal},
                 Case{"idle", MThread::Priority::Idle}, Case{"HIGHEST", MThread::Priority::Highest},
                 Case{"Critical", MThread::Priority::Critical}, Case{"High", MThread::Priority::High}})
    EXPECT_EQ(MThread::Priority::ParseString(c.Text), c.Expected) << c.Text;
  // The fallback Center is value 1, so it can't be taken for a default of 0 or for the -1 that
  // MKeywordIndexOf gives when nothing matches.
  EXPECT_EQ(MParseKeyword<Layout>("right", Layout::Center), Layout::Right);
  EXPECT_EQ(MParseKeyword<Layout>("middle", Layout::Center), Layout::Center);
  EXPECT_EQ(MKeywordIndexOf<Layout>(""), -1);
}

TEST(MKeywordResolver, ConcurrentFirstLookupsBuildOnce)
{
  for (int round = 0; round < 50; ++round)
  {
    // A new resolver each round gives 50 separate races for the first build. With t % 5, threads 5
    // to 7 look up the names of threads 0 to 2 again.
    MKeywordResolver<5, 2, int> resolver(StdBitmapNames);
    int wrong = MValueTesting::CountFailuresOnThreads(
        8, [&resolver](int t) { return resolver.Get(StdBitmapNames[t % 5]) == t % 5; });
    EXPECT_EQ(wrong, 0);
  }
}

namespace
{
  // Calls f once per listed type, from left to right. The type is a template argument and no value
  // is passed, so f needs a call operator with an explicit template parameter, as the lambda below
  // has.
  template<class... E>
  struct Enumerations
  {
    template<class F>
    static void ForEach(F f)
    {
      (f.template operator()<E>(), ...);
    }
  };

  std::string Upper(char const* name)
  {
    std::string upper = name;
    for (char& c : upper)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper;
  }
}

TEST(MKeywordResolver, TheLongTablesChooseTheirPrefixes)
{
  auto prefixOf = []<class E>() {
    MKeywordResolverOf<E>().Get(E::Names[0]);
    return MKeywordResolverOf<E>().GetPrefixLength();
  };
  EXPECT_EQ(prefixOf.operator()<MStdIcon>(), 12) << "139 names, \"controlitem\" last";
  EXPECT_EQ(prefixOf.operator()<MLocale::Language>(), 9);
  EXPECT_EQ(prefixOf.operator()<MLocale::Country>(), 10);
  EXPECT_EQ(prefixOf.operator()<MControlType>(), 6);
}

TEST(MKeywordResolver, EveryNameOfEveryEnumerationIsFoundAsWrittenAndInCapitals)
{
  Enumerations<MStdIcon, MStdBitmap, MStdCursor, MStdFont, MStdColor, MHorizontalObjectLayout, MVerticalObjectLayout,
               MLocale::Language, MLocale::Country, MThread::Priority, MControlType, MCaptionType, MModalValue,
               MCheckBoxState>::ForEach([]<class E>() {
    // No name is skipped here, so two names of one enumeration that differ only in case would
    // fail: both would give the same index.
    for (int i = 0; i < MKeywordCount<E>; ++i)
    {
      EXPECT_EQ(int(E::ParseString(E::Names[i])), i) << E::Names[i];
      std::string upper = Upper(E::Names[i]);
      EXPECT_EQ(int(E::ParseString(MStringT<60>(upper.c_str()))), i) << upper;
    }
  });
  EXPECT_EQ(MKeywordCount<MStdCursor>, 14) << "the resolver covers the named cursors only";
  EXPECT_EQ(MKeywordCount<MStdIcon>, 139);
  EXPECT_EQ(int(MStdIcon::ParseString(MStringT<60>("controlitem"))), 138) << "a stored name reads back";
}

TEST(MKeywordResolver, FallbackValuesOfTheEnumerations)
{
  // ParseString has no failure value: an unknown text gives an ordinary enumerator, chosen per
  // enumeration. A caller that must notice a miss needs MKeywordIndexOf and its -1.
  EXPECT_EQ(MStdIcon::ParseString("nothing"), MStdIcon::Left);
  EXPECT_EQ(MStdBitmap::ParseString(""), MStdBitmap::Yes);
  EXPECT_EQ(MStdCursor::ParseString("nothing"), MStdCursor::Arrow);
  EXPECT_EQ(MStdFont::ParseString("nothing"), MStdFont::Normal);
  EXPECT_EQ(MStdColor::ParseString("nothing"), MStdColor::Shape);
  EXPECT_EQ(MHorizontalObjectLayout::ParseString("nothing"), MHorizontalObjectLayout::Center);
  EXPECT_EQ(MVerticalObjectLayout::ParseString(""), MVerticalObjectLayout::Center);
  EXPECT_EQ(MLocale::Language::ParseString("Klingon"), MLocale::Language::English);
  EXPECT_EQ(MLocale::Country::ParseString("Atlantis"), MLocale::Country::Default);
  EXPECT_EQ(MControlType::ParseString("nothing"), MControlType::Window);
  EXPECT_EQ(MCaptionType::ParseString("2"), MCaptionType::None);
  EXPECT_EQ(MModalValue::ParseString("nothing"), MModalValue::None);
  EXPECT_EQ(MCheckBoxState::ParseString("nothing"), MCheckBoxState::Off);
  EXPECT_EQ(MLocale::Language::ParseString("rhaetoromance"), MLocale::Language::RhaetoRomance);
  // A stored name may be spelled unlike its enumerator, here with a hyphen. RotateLeft is not the
  // fallback Left, so this is a real match.
  EXPECT_EQ(MStdIcon::ParseString("ROTATE-LEFT"), MStdIcon::RotateLeft);
}

TEST(MKeywordResolver, LookupsAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  // Names longer than a string's inline part: a copy of one would need the heap.
  static char const* const longNames[3] = {
      "a name that is far longer than the inline characters of a string, by some way", "short",
      "another name that is far longer than the inline characters of a string, too"};
  MKeywordResolver<3, 2, int> resolver(longNames);
  // Both texts are built before counting starts, since their own storage could be counted
  // otherwise. The missing one equals the first name up to "by some ", so the two differ only near
  // the end.
  MStringT<60> text(longNames[2]);
  MStringT<60> missing("a name that is far longer than the inline characters of a string, by some other way");
  resolver.Get("short"); // the build
  MAllocationCounter counter;
  EXPECT_EQ(resolver.Get(text), 2);
  EXPECT_EQ(resolver.Get(missing), -1);
  EXPECT_EQ(MLocale::Country::ParseString("UnitedKingdom"), MLocale::Country::UnitedKingdom);
  EXPECT_EQ(counter.GetCount(), 0);
}
