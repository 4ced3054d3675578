/*
 * Checks the text search and the keyword filter through hand-picked cases, random input and
 * allocation counts. The search is compared with a plain window-by-window reference that spells
 * out the matching rule, so a change to that rule has to be made in both. The filter tests cover
 * how a filter splits at '|' into alternatives and at '&' into keywords, and that testing names
 * does not allocate. Patterns may be used in place or copied, so copies of a search are tried
 * after the source has changed.
 */
#include "kernel/text/MKeywordFilter.h"
#include "kernel/text/MStringSearch.h"

#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
  MString Text(std::u16string const& s)
  {
    std::vector<MChar> chars(s.begin(), s.end());
    return MString(chars.data(), int(chars.size()));
  }

  // Brute force over every window, with the matching rule written out: diacritics removed from both sides, ASCII
  // letters folded unless case counts, and a pattern character beyond ASCII matching nothing.
  int ReferenceSearch(std::u16string const& pattern, std::u16string const& text, int start, bool caseSensitive)
  {
    // Diacritics go first and case second: É becomes E and then e. In the other order É would not
    // count as an ASCII capital and would end up as E.
    auto map = [&](char16_t c) {
      unsigned code = MChar(c).GetWithoutDiacritics().Code;
      if (!caseSensitive && code >= 'A' && code <= 'Z')
        code += 32;
      return code;
    };
    int n = int(text.size()), m = int(pattern.size());
    if (start < 0)
      start = 0;
    // An empty pattern passes at once, so it is found at start itself while start <= n: in "abc" 3
    // gives 3, and 4 gives -1.
    for (int p = start; p <= n - m; ++p)
    {
      bool all = true;
      for (int i = 0; i < m && all; ++i)
      {
        unsigned pc = map(pattern[std::size_t(i)]);
        // The bound applies to the pattern character, so ß does not even match itself.
        all = pc < 0x80 && pc == map(text[std::size_t(p + i)]);
      }
      if (all)
        return p;
    }
    return -1;
  }
} // namespace

TEST(MStringSearch, EdgeCases)
{
  struct Case
  {
    std::u16string Pattern;
    bool CaseSensitive;
    std::u16string Text;
    int Start;
    int Expected;
  } cases[] = {
    {u"CAFE", false, u"Café", 0, 0},
    {u"café", false, u"CAFE au lait", 0, 0},
    {u"cafe", true, u"CAFE", 0, -1},
    {u"CAFE", true, u"xCAFÉ", 0, 1},
    {u"", false, u"abc", 0, 0},
    {u"", false, u"abc", 3, 3},
    {u"", false, u"abc", 4, -1},
    {u"bc", false, u"abc", 2, -1}, // start beyond n - m
    {u"ab", false, u"abab", -7, 0}, // a negative start counts as 0
    {u"ab", false, u"abab", 1, 2},
    {u"ß", false, u"Straße", 0, -1},
    {u"Ω", false, u"Ω", 0, -1},
    {u"ss", false, u"Straße", 0, -1},
    {u"Ǿ", false, u"Ø", 0, -1}, // U+01FE's base is U+00D8, still beyond ASCII
    {u"ḉ", false, u"Ç", 0, 0},  // both sides come down to 'c'
    {u"\u0430", false, u"0 a A", 0, -1}, // Cyrillic а shares its low byte with '0' and finds nothing
    {u"\u0441", true, u"ABC", 0, -1},    // Cyrillic с, low byte 'A'
    {u"lead", false, u"Lead Bass Lead", 1, 10},
  };
  for (Case const& c : cases)
  {
    MStringSearch search;
    search.Initialize(Text(c.Pattern), c.CaseSensitive);
    // The strings are narrowed to bytes just for the failure message, where characters beyond
    // Latin-1 lose their high byte.
    EXPECT_EQ(search.Search(Text(c.Text), c.Start), c.Expected)
      << std::string(c.Pattern.begin(), c.Pattern.end()) << " in " << std::string(c.Text.begin(), c.Text.end());
  }
}

TEST(MStringSearch, LiteralsOnEitherSide)
{
  MStringSearch search;
  search.Initialize("bass", 0);
  EXPECT_TRUE(search.IsPatternAttached()); // used in place, no copy
  EXPECT_EQ(search.Search("Sub BASS", 0), 4);
  search.Initialize("Bass", 0); // needs lower-casing: copied
  EXPECT_FALSE(search.IsPatternAttached());
  EXPECT_EQ(search.Search("Sub BASS", 0), 4);
  EXPECT_EQ(search.Search(Text(u"Bäss"), 0), 0);
  // When case counts, "Bass" needs no lower-casing and can be used in place.
  search.Initialize("Bass", 1);
  EXPECT_TRUE(search.IsPatternAttached());
  EXPECT_EQ(search.Search("Sub BASS", 0), -1);
  EXPECT_EQ(search.Search("Sub Bass", 0), 4);

  // The source gets a new pattern right after the copy is made, and the copy must still find the
  // old one.
  MStringSearch copy(search); // copies share nothing that either frees
  search.Initialize(Text(u"Pad"), 0);
  EXPECT_EQ(copy.Search("a Bass", 0), 2);
  // The same check for a pattern with a diacritic to strip: the original is overwritten by
  // assignment, and its earlier copy must still find "pad" at 5.
  MStringSearch owned;
  owned.Initialize(Text(u"Pàd"), 0);
  MStringSearch ownedCopy(owned);
  owned = copy;
  EXPECT_EQ(ownedCopy.Search("warm PAD", 0), 5);
  EXPECT_EQ(owned.Search("a Bass", 0), 2);
}

TEST(MStringSearch, SkipsAgreeWithBruteForce)
{
  // The fixed seed gives the same sequence in every run, so a reported round number can be
  // reproduced.
  std::mt19937 random(20240511);
  std::u16string const alphabet = u"abABcé\u00C9\u00DF\u03A9\u04300 ";
  auto pick = [&](int maxLength) {
    std::u16string s(std::size_t(random() % unsigned(maxLength + 1)), u' ');
    for (char16_t& c : s)
      c = alphabet[random() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round)
  {
    std::u16string pattern = pick(4);
    std::u16string text = pick(40);
    bool caseSensitive = random() % 2 == 0;
    // Ranges from -2 to the text's length + 1, which covers negative starts and starts past the
    // end.
    int start = int(random() % (text.size() + 4)) - 2;
    MStringSearch search;
    search.Initialize(Text(pattern), caseSensitive);
    ASSERT_EQ(search.Search(Text(text), start), ReferenceSearch(pattern, text, start, caseSensitive))
      << "round " << round;
  }
}

TEST(MKeywordFilter, AlternativesAndKeywords)
{
  // One alternative is enough, but its keywords must all occur, in any order. Empty keywords ask
  // for nothing: a&&b still needs both a and b, while a filter of separators alone admits
  // everything.
  struct Case
  {
    std::u16string Filter;
    std::u16string Text;
    bool Admitted;
  } cases[] = {
    {u"x|y", u"Y-Bass", true},
    {u"x|y", u"Bass", false},
    {u"", u"anything", true},
    {u"|", u"anything", true},
    {u"||", u"", true},
    {u"bass&lead|pad", u"Lead Bass", true},
    {u"bass&lead|pad", u"Bass", false},
    {u"bass&lead|pad", u"Warm PAD", true},
    {u"a&&b", u"b...a", true},
    {u"a&&b", u"aaa", false},
    {u" a", u"xa", false}, // blanks belong to the keyword
    {u" a", u"x a", true},
    {u"&", u"", true},
    {u"café", u"CAFE", true},
    {u"\u00DF", u"Stra\u00DFe", false}, // folding is ASCII-only
  };
  for (Case const& c : cases)
  {
    MKeywordFilter filter;
    filter.Initialize(Text(c.Filter));
    EXPECT_EQ(filter.Is(Text(c.Text)), c.Admitted) << std::string(c.Filter.begin(), c.Filter.end());
  }
}

TEST(MKeywordFilter, StructureOfTheParsedFilter)
{
  MKeywordFilter filter;
  filter.Initialize("a&b||c&");
  auto const& alternatives = filter.GetAlternatives();
  // An assert, because the next two lines index both alternatives.
  ASSERT_EQ(alternatives.GetCount(), 2); // the empty alternative between '||' is dropped
  EXPECT_EQ(alternatives.GetItem(0).GetCount(), 2);
  // The '&' at the end of "c&" adds no keyword.
  EXPECT_EQ(alternatives.GetItem(1).GetCount(), 1);
  filter.Initialize("pad"); // replaces, never adds
  EXPECT_EQ(filter.GetAlternatives().GetCount(), 1);
  MKeywordFilter copy(filter);
  // The emptied filter now admits everything, while the copy must go on asking for "pad".
  filter.Initialize("");
  EXPECT_TRUE(filter.Is("bass"));
  EXPECT_FALSE(copy.Is("bass"));
  EXPECT_TRUE(copy.Is("Pad 1"));
}

TEST(MKeywordFilter, TestingAllocatesNothing)
{
  MKeywordFilter filter;
  filter.Initialize(Text(u"Bäss&lead|Pad|x&y&z"));
  std::vector<MString> names;
  // The names run from 11 to 7 + 49 + 10 = 66 characters, so short and long strings are both
  // tested.
  for (int i = 0; i < 200; ++i)
    names.push_back(Text(u"Preset " + std::u16string(std::size_t(i % 50), u'x') + (i % 3 ? u" Lead Bass" : u" Pad")));
  names.push_back("literal lead bass");
  int admitted = 0;
  // Starts after the filter and the names are built, since those may allocate.
  MAllocationCounter counter;
  for (MString const& name : names)
    admitted += filter.Is(name);
  long long allocations = counter.GetCount();
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  EXPECT_EQ(allocations, 0);
  // Every name passes: a third of the 200 through Pad, the rest through bass and lead, plus the
  // literal one. The first group fails the first alternative and has to go on to the second.
  EXPECT_EQ(admitted, 201);
}
