// String lists: joining, natural order and file-list order, word-list and substring similarity, the narrow string
// store and the character collector. Natural order and similarity have no outside oracle; their tables are the
// examples the behaviour is defined by.
#include "kernel/strings/MStringList.h"

#include "kernel/strings/MStringBuilder.h"
#include "kernel/strings/MStringSet.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
  std::string Text(MString const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  MString Copied(std::string const& s)
  {
    return MString(s.c_str()); // a run-time text: 16-bit storage
  }

  MStringList ListOf(std::vector<std::string> const& items)
  {
    MStringList list;
    for (std::string const& item : items)
      list.Add(Copied(item));
    return list;
  }

  std::vector<std::string> Texts(MStringList const& list)
  {
    std::vector<std::string> v;
    for (int i = 0; i < list.GetCount(); ++i)
      v.push_back(Text(list[i]));
    return v;
  }

  int Sign(int v)
  {
    return (v > 0) - (v < 0);
  }
} // namespace

TEST(MStringListJoin, GetStringWithAndWithoutSeparator)
{
  EXPECT_EQ(Text(MStringList().GetString(", ")), "");
  EXPECT_EQ(Text(ListOf({"only"}).GetString(", ")), "only");
  EXPECT_EQ(Text(ListOf({"a", "", "b"}).GetString(", ")), "a, , b");
  EXPECT_EQ(Text(ListOf({"Dry", "Wet"}).GetString()), "DryWet");
  // Joins longer than one 255-character slice.
  std::vector<std::string> items;
  std::string expected;
  for (int i = 0; i < 200; ++i)
  {
    items.push_back(std::string(size_t(i % 7), char('a' + i % 26)) + std::to_string(i));
    expected += (i ? "--" : "") + items.back();
  }
  EXPECT_EQ(Text(ListOf(items).GetString("--")), expected);
}

TEST(MStringListNaturalOrder, TableOfCases)
{
  struct Case
  {
    char const* a;
    char const* b;
    int sign;
  };
  Case const cases[] = {
      {"a 2", "a 10", -1},
      {"a2", "a10", 1},
      {"Track 9", "Track 10", -1},
      {"Track9", "Track10", 1},
      {"File 10", "file 10", 0},
      {"007 x", "7 x", 0},
      {"1", "1 a", -1},
      {"1 a", "1", 1},
      {"-10", "-5", -1},
      {"-5", "1", -1},
      {"+1", "-1", -1},
      {"", "", 0},
      {"abc", "abd", -1},
      {"x 2 y 10", "x 2 y 9", 1},
      {"10 b", "10 a", 1},
      {"2", "10", -1},
      {"\xC9t\xE9 3", "ete 3", 0},
      {"a\t5", "a\t40", -1},
      {"a", "", 1},
      {"9", "10a", -1},
  };
  for (Case const& c : cases)
  {
    MString literalA = MString::FromStatic(c.a);
    MString literalB = MString::FromStatic(c.b);
    MString wideA = Copied(c.a);
    MString wideB = Copied(c.b);
    // Every pair of storage forms gives the same order.
    EXPECT_EQ(Sign(MString::CompareStringsAlphaNumTemplate(c.a, c.b, INT_MAX)), c.sign) << c.a << " | " << c.b;
    EXPECT_EQ(Sign(MString::CompareStringsAlphaNumTemplate(c.a, wideB.GetBuffer(), INT_MAX)), c.sign) << c.a;
    EXPECT_EQ(Sign(MString::CompareStringsAlphaNumTemplate(wideA.GetBuffer(), c.b, INT_MAX)), c.sign) << c.a;
    EXPECT_EQ(Sign(MString::CompareStringsAlphaNumTemplate(wideA.GetBuffer(), wideB.GetBuffer(), INT_MAX)), c.sign)
        << c.a;
    EXPECT_EQ(Sign(MStringList::CompareAlphaNum(literalA, wideB)), c.sign) << c.a;
  }
  // The count limits the characters compared.
  EXPECT_EQ(MString::CompareStringsAlphaNumTemplate("abcX", "abcY", 3), 0);
}

TEST(MStringListNaturalOrder, SortsAreStable)
{
  MStringList files = ListOf({"Track 10", "track 9", "Track 9", "a/a.preset", "b.preset", "Track9", "Track10"});
  files.SortAlphaNum();
  EXPECT_EQ(Texts(files), (std::vector<std::string>{"a/a.preset", "b.preset", "track 9", "Track 9", "Track 10",
                                                    "Track10", "Track9"}));
  files.SortAlphaNumFileList();
  EXPECT_EQ(Texts(files), (std::vector<std::string>{"b.preset", "track 9", "Track 9", "Track 10", "Track10", "Track9",
                                                    "a/a.preset"}));
  EXPECT_LT(MStringList::CompareAlphaNumFileList("b.preset", "a/a.preset"), 0);
  EXPECT_LT(MStringList::CompareAlphaNumFileList("a/x", "b/y/z"), 0) << "both with '/': natural order decides";
  EXPECT_GT(MStringList::CompareAlphaNumFileList("c/x", "b/y/z"), 0);
}

TEST(MStringListSimilarity, WordLists)
{
  struct Case
  {
    std::vector<std::string> a, b;
    int score;
  };
  Case const cases[] = {
      {{"Gain"}, {"Band", "1", "Gain"}, 2147483645},
      {{"Band", "1", "Gain"}, {"Band", "1", "Freq"}, 81920},
      {{"Low", "Gain"}, {"High", "Gain"}, 16384},
      {{"Gain", "Low"}, {"Gain", "Lo"}, 16386},
      {{}, {}, 2147483647},
      {{"a", "a", "a"}, {"a"}, 2147483645},
      {{"Band", "1", "Gain"}, {"Band", "1", "Gain"}, 2147483647},
      // Case counts for the membership count but not for the runs.
      {{"gain", "x"}, {"Gain", "y"}, 16384},
  };
  for (Case const& c : cases)
    EXPECT_EQ(ListOf(c.a).GetSimilarity_Words(ListOf(c.b)), c.score) << c.a.size() << " " << c.b.size();
}

TEST(MStringListSimilarity, LongRunsWrapIn32Bits)
{
  // 400 equal words and one that differs on each side: for word i of this list the scan meets a run of 400 - i
  // words at position 0, then single-letter words that share no prefix. Runs of 363 words and more score beyond
  // the signed 32-bit range, so the sum wraps (and must not be signed arithmetic, which would be undefined).
  std::vector<std::string> a(400, "w");
  std::vector<std::string> b(400, "w");
  a.push_back("p");
  b.push_back("q");
  std::uint64_t expected = 0;
  for (std::uint64_t i = 0; i < 400; ++i)
    for (std::uint64_t p = 0; p < 400;) // each run ends where this list's words run out: at p = 400 - i
    {
      std::uint64_t run = 400 - i < 400 - p ? 400 - i : 400 - p;
      expected += 16384 * run * run;
      p += run;
    }
  EXPECT_EQ(ListOf(a).GetSimilarity_Words(ListOf(b)), static_cast<int>(static_cast<std::uint32_t>(expected)));
}

TEST(MStringListNaturalOrder, HugeNumbersWrapTheAccumulator)
{
  // Thirty digits overflow a 64-bit accumulator; the comparison stays defined and consistent.
  char const* big = "999999999999999999999999999999 a";
  EXPECT_EQ(MString::CompareStringsAlphaNumTemplate(big, big, INT_MAX), 0);
  int forward = MString::CompareStringsAlphaNumTemplate(big, "999999999999999999999999999998 a", INT_MAX);
  int backward = MString::CompareStringsAlphaNumTemplate("999999999999999999999999999998 a", big, INT_MAX);
  EXPECT_EQ(Sign(forward), -Sign(backward));
  EXPECT_NE(forward, 0);
}

TEST(MStringListNesting, ListsOfStringLists)
{
  MStaticListC<MStringList, 0> lookup;
  lookup.AllocateUp(3);
  for (int i = 0; i < 40; ++i)
  {
    MStringList* words = lookup.AddEmpty();
    MString(("Band " + std::to_string(i) + " Gain").c_str()).ExtractWords(*words, 1);
  }
  lookup.DeleteAllFrom(10);
  ASSERT_EQ(lookup.GetCount(), 10);
  EXPECT_EQ(Texts(lookup[9]), (std::vector<std::string>{"Band 9", "Gain"}));
}

TEST(MStringListSimilarity, SubStringsAndLongestPrefix)
{
  struct Case
  {
    char const* a;
    char const* b;
    int score;
  };
  for (Case const& c :
       {Case{"Gain", "Gain", 7992}, Case{"Freq", "Frequency", 3987}, Case{"Dry Level", "Level Dry", 8},
        Case{"aa", "aaa", 2 * 2 * 1000 - 5}, Case{"", "x", 0}, Case{"GAIN", "gain", 7992}, Case{"x-y", "", 0}})
    EXPECT_EQ(Copied(c.a).GetSimilarity_SubStringsT(MString::FromStatic(c.b)), c.score) << c.a << " | " << c.b;

  MString text("Low Cut");
  EXPECT_EQ(MString::MaxSubString(text, 4, MString("shortcut"), 3), 3);
  EXPECT_EQ(MString::MaxSubString(text, 0, MString("flour"), 3), 2) << "'Lo' of 'Low' occurs in 'flour'";
  EXPECT_EQ(MString::MaxSubString(text, 0, MString(""), 3), 0);
  EXPECT_EQ(MString::MaxSubString(text, 0, MString("Low"), 0), 0);
  EXPECT_EQ(MString::MaxSubString(text, 4, MString("cut"), 99), 3) << "a piece past the text is cut at its end";
}

TEST(MStringSetTest, BlocksLiteralsAndTheLengthLimit)
{
  MStringSet set;
  static char const literal[] = "Literal.ID";
  EXPECT_EQ(set.Add(MString(literal)), literal);
  EXPECT_EQ(set.GetBlockCount(), 0);

  char const* first = set.Add(Copied("Gain"));
  char const* second = set.Add(MString(u"Caf\u00E9 \u0101"));
  EXPECT_STREQ(first, "Gain");
  EXPECT_STREQ(second, "Caf\xE9 a") << "below 256 the low byte, above it the base character";
  EXPECT_EQ(second, first + 5);
  EXPECT_EQ(set.GetBlockCount(), 1);

  MString exact = Copied(std::string(8191, 'x'));
  char const* whole = set.Add(exact); // does not fit behind the others: a fresh block, filled exactly
  EXPECT_EQ(set.GetBlockCount(), 2);
  EXPECT_EQ(std::strlen(whole), 8191u);
  EXPECT_STREQ(first, "Gain") << "earlier pointers never move";
  char const* next = set.Add(Copied("y"));
  EXPECT_EQ(set.GetBlockCount(), 3);
  EXPECT_STREQ(next, "y");

  try
  {
    set.Add(Copied(std::string(8192, 'z')));
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "MStringSet failure");
    EXPECT_EQ(e.GetCode(), 0);
  }
  EXPECT_EQ(set.GetBlockCount(), 3);
}

TEST(MStringSetTest, AddJoinedStoresWhatAddStoresOfTheJoinedText)
{
  static char const literalSection[] = "Wet";
  struct Case
  {
    MString section;
    char const* name;
    char const* expected;
  };
  Case const cases[] = {
      {MString(literalSection), "Gain", "Wet - Gain"},
      {Copied("Grid 1"), "Band 2 - Level", "Grid 1 - Band 2 - Level"},
      {Copied("Mode - "), "Mix", "Mode - Mix"},  // the section's own separator is kept, none added
      {Copied("Mode -"), "Mix", "Mode - - Mix"}, // only "- " counts as one
      {MString(u"Caf\u00E9 \u0101"), "X", "Caf\xE9 a - X"},
      {Copied("Low"), "\xE9t\xE9", "Low - \xE9t\xE9"}, // the name's bytes stay as they are
      {MString(), "Alone", "Alone"},
      {Copied("Section only"), "", "Section only"},
  };
  MStringSet set;
  for (Case const& c : cases)
  {
    char const* joined = set.AddJoined(c.section, c.name);
    EXPECT_STREQ(joined, c.expected);
    // The string-named form: the name as a copied string and as a literal.
    EXPECT_STREQ(set.AddJoined(c.section, Copied(c.name)), c.expected) << c.expected;
    EXPECT_STREQ(set.AddJoined(c.section, MString(c.name)), c.expected) << c.expected;
    // The section narrowed once, used twice: the same bytes each time, a fresh copy each time.
    MStringSet::Section const section(c.section);
    char const* first = set.AddJoined(section, c.name);
    EXPECT_STREQ(first, c.expected);
    EXPECT_STREQ(set.AddJoined(section, c.name), c.expected);
    if (c.section.GetLength() > 0 && c.name[0] != 0)
    {
      EXPECT_NE(set.AddJoined(section, c.name), first);
    }
    // The name handed over in two parts, split anywhere: the same bytes.
    std::string const name(c.name);
    for (std::size_t at = 0; at <= name.size(); ++at)
      EXPECT_STREQ(set.AddJoined(section, name.substr(0, at).c_str(), c.name + at), c.expected) << at;
  }
  EXPECT_STREQ(set.AddBytes("Mod 1 - ", 8, "Env - ", 6), "Mod 1 - Env - ");
  EXPECT_STREQ(set.AddBytes("\xE9", 1, "", 0), "\xE9") << "bytes as they are";
  try
  {
    set.AddBytes(std::string(4096, 'a').c_str(), 4096, std::string(4096, 'b').c_str(), 4096);
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "MStringSet failure");
  }
  {
    MString const longSection = Copied(std::string(4094, 's'));
    MStringSet::Section const section(longSection);
    EXPECT_THROW(set.AddJoined(section, std::string(2000, 'p').c_str(), std::string(2095, 'n').c_str()), MException)
        << "8192 with the separator";
    EXPECT_EQ(std::strlen(set.AddJoined(section, std::string(2000, 'p').c_str(), std::string(2094, 'n').c_str())),
              8191u);
  }
  {
    MString const literal(literalSection);
    MStringSet::Section const section(literal);
    EXPECT_EQ(set.AddJoined(section, ""), literalSection) << "a literal alone is not copied, as in Add";
    EXPECT_EQ(set.AddJoined(section, nullptr), literalSection);
  }
  EXPECT_EQ(set.AddJoined(MString(literalSection), ""), literalSection) << "a literal alone is not copied, as in Add";
  EXPECT_EQ(set.AddJoined(MString(literalSection), MString()), literalSection);
  static char const literalName[] = "Gain";
  EXPECT_EQ(set.AddJoined(MString(), MString(literalName)), literalName);

  // A string name narrows as Add narrows, where a byte name is taken as it is.
  EXPECT_STREQ(set.AddJoined(Copied("Low"), MString(u"Caf\u00E9 \u0101")), "Low - Caf\xE9 a");
  EXPECT_STREQ(set.AddJoined(MString(), MString(u"\u0101b")), "ab");
  EXPECT_STREQ(set.AddJoined(MString(u"\u0101 - "), MString(u"\u0101")), "a - a");

  try
  {
    set.AddJoined(Copied(std::string(4094, 's')), std::string(4095, 'n').c_str()); // 8192 with the separator
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "MStringSet failure");
  }
  EXPECT_EQ(std::strlen(set.AddJoined(Copied(std::string(4094, 's')), std::string(4094, 'n').c_str())), 8191u);
  {
    MString const longSection = Copied(std::string(4094, 's'));
    MStringSet::Section const section(longSection);
    int const before = set.GetBlockCount();
    try
    {
      set.AddJoined(section, std::string(4095, 'n').c_str());
      ADD_FAILURE() << "no exception";
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), "MStringSet failure");
    }
    EXPECT_EQ(set.GetBlockCount(), before) << "a refused text takes no block";
    char const* fits = set.AddJoined(section, std::string(4094, 'n').c_str());
    EXPECT_EQ(std::strlen(fits), 8191u);
    EXPECT_EQ(std::string(fits), std::string(4094, 's') + " - " + std::string(4094, 'n'));
  }
  int const blocks = set.GetBlockCount();
  try
  {
    set.AddJoined(Copied(std::string(4094, 's')), Copied(std::string(4095, 'n')));
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "MStringSet failure");
  }
  EXPECT_EQ(set.GetBlockCount(), blocks) << "a refused text takes no block";
  EXPECT_EQ(std::strlen(set.AddJoined(Copied(std::string(4094, 's')), Copied(std::string(4094, 'n')))), 8191u);
}

TEST(MStringSetTest, NarrowingTakesEachWideCharacterWhereverItStands)
{
  // Each character by itself, as documented: below 256 its low byte, above it its base character's low byte.
  auto expected = [](std::vector<unsigned short> const& codes)
  {
    std::string out;
    for (unsigned short code : codes)
      out += static_cast<char>((code >= 256 ? MChar(code).GetWithoutDiacritics().Code : code) & 0xFFu);
    return out;
  };
  // Lengths inline and on the heap, across the widths a widened pass takes; a wide character first, last, in the
  // middle, several, one without a base character (U+4E2D keeps its low 8 bits) and U+00FF beside U+0100.
  std::vector<std::vector<unsigned short>> texts;
  for (int length : {1, 15, 16, 17, 33, 59, 60, 200})
  {
    std::vector<unsigned short> plain(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
      plain[std::size_t(i)] = static_cast<unsigned short>(i % 2 ? 'a' + i % 26 : 0xC0 + i % 64);
    texts.push_back(plain);
    for (std::size_t at : {std::size_t(0), std::size_t(length / 2), std::size_t(length - 1)})
    {
      auto wide = plain;
      wide[at] = 0x0101;
      texts.push_back(wide);
    }
    auto several = plain;
    for (std::size_t i = 0; i < several.size(); i += 3)
      several[i] = i % 2 ? 0x4E2D : 0x0100;
    texts.push_back(several);
    auto edge = plain;
    edge[0] = 0x00FF;
    edge[std::size_t(length - 1)] = 0x0100;
    texts.push_back(edge);
  }
  MStringSet set;
  for (auto const& codes : texts)
  {
    std::vector<MChar> chars(codes.begin(), codes.end());
    MString text(chars.data(), int(chars.size()));
    EXPECT_EQ(std::string(set.Add(text)), expected(codes)) << codes.size() << " characters";
    EXPECT_EQ(std::string(set.AddJoined(text, MString("n"))), expected(codes) + " - n");
    EXPECT_EQ(std::string(set.AddJoined(Copied("s"), text)), "s - " + expected(codes));
  }
}

TEST(MStringBuilderTest, FlushAppendsPendingSlices)
{
  MString destination("start:");
  MStringBuilder builder(destination);
  builder.Flush();
  EXPECT_EQ(Text(destination), "start:") << "nothing pending, nothing changes";
  std::string expected = "start:";
  for (int i = 0; i < 600; ++i)
  {
    builder.Append(MChar(static_cast<unsigned short>('a' + i % 26)));
    expected.push_back(char('a' + i % 26));
  }
  EXPECT_EQ(builder.GetPending(), 600 - 2 * 255) << "full slices were appended on the way";
  builder.Append(MString(u"\u00E9"));
  expected += "\xC3\xA9";
  builder.Flush();
  EXPECT_EQ(builder.GetPending(), 0);
  EXPECT_EQ(Text(destination), expected);
}
