// Editing, searching and comparison of MStringT, and the hashed key MStringAndHashT.
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringAndHash.h"
#include "kernel/strings/MStringUtf8.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // Converts to one fixed capacity first, so that strings of other inline capacities, such as
  // MStringT<24>, can use the same helper.
  template<int N>
  std::string Text(MStringT<N> const& s)
  {
    return MStringDetail::EncodeUtf8(MStringT<60>(s));
  }

  // Gives run-time text in 16-bit storage, as opposed to the literal mode of a quoted text.
  MString Copied(std::string const& s) { return MString(s.c_str()); }

  // Repeats a to z, so a shifted or misplaced part of a long text shows up as a mismatch.
  std::string Letters(int n)
  {
    std::string s;
    for (int i = 0; i < n; ++i)
      s.push_back(char('a' + i % 26));
    return s;
  }

  // The same text in each storage mode: literal, inline and heap (a shared block, to check that edits unshare).
  struct Modes
  {
    MString literal, inlineText, heap, heapSharer;
  };
}

// ---- Editing -----------------------------------------------------------------------------------------------------

TEST(MStringEdit, DeleteInsertReplaceSubString)
{
  struct Case
  {
    char const* name;
    std::function<void(MString&)> edit;
    char const* expected;
  };
  // Out-of-range arguments are treated differently by each edit. Delete ignores a negative start
  // altogether, while Insert and Replace take it as 0: Replace(-2, 2, Q) removes "ab" and gives
  // "Qcdef". Starts behind the end append, and counts that reach past the end stop there.
  std::vector<Case> const cases = {
    {"Delete(2,100)", [](MString& s) { s.Delete(2, 100); }, "ab"},
    {"Delete(-1,2)", [](MString& s) { s.Delete(-1, 2); }, "abcdef"},
    {"Delete(6,1)", [](MString& s) { s.Delete(6, 1); }, "abcdef"},
    {"Delete(1,0)", [](MString& s) { s.Delete(1, 0); }, "abcdef"},
    {"Delete(1,-3)", [](MString& s) { s.Delete(1, -3); }, "abcdef"},
    {"Delete(1,2)", [](MString& s) { s.Delete(1, 2); }, "adef"},
    {"Insert(100,x)", [](MString& s) { s.Insert(100, MString("x")); }, "abcdefx"},
    {"Insert(-4,x)", [](MString& s) { s.Insert(-4, MString("x")); }, "xabcdef"},
    {"Insert(3,xy)", [](MString& s) { s.Insert(3, MString("xy")); }, "abcxydef"},
    {"Replace(1,2,XY)", [](MString& s) { s.Replace(1, 2, MString("XYZ")); }, "aXYZdef"},
    {"Replace(-2,2,Q)", [](MString& s) { s.Replace(-2, 2, MString("Q")); }, "Qcdef"},
    {"Replace(10,2,Q)", [](MString& s) { s.Replace(10, 2, MString("Q")); }, "abcdefQ"},
    {"AppendCharacters", [](MString& s) { s.AppendCharacters(MChar('-'), 3); }, "abcdef---"},
    {"AppendCharacters0", [](MString& s) { s.AppendCharacters(MChar('-'), 0); }, "abcdef"},
    {"AppendString", [](MString& s) { s.AppendString("xyz!", 3); }, "abcdefxyz"},
    {"LowerCase", [](MString& s) { s.UpperCase(); s.LowerCase(); }, "abcdef"},
    {"UpperCase", [](MString& s) { s.UpperCase(); }, "ABCDEF"},
  };
  for (Case const& c : cases)
  {
    // The same edit runs on a literal, which has to be widened before it can change, and on text
    // that is already 16-bit.
    MString literal("abcdef");
    MString copy = Copied("abcdef");
    c.edit(literal);
    c.edit(copy);
    EXPECT_EQ(Text(literal), c.expected) << c.name;
    EXPECT_EQ(Text(copy), c.expected) << c.name;
  }

  // A deletion that is refused must not widen the literal either.
  MString unchanged("abcdef");
  unchanged.Delete(-1, 2);
  EXPECT_EQ(unchanged.GetMode(), MString::Literal);
  MString widened("ab");
  widened.Insert(1, MString());
  EXPECT_EQ(widened.GetMode(), MString::Inline); // an empty insertion still makes the storage 16-bit

  // A negative start is moved to 0 without shortening the count, so (-3, 2) gives "ab" and not an
  // empty text.
  MString sub("abcdef");
  EXPECT_EQ(Text(sub.GetSubString(-3, 2)), "ab");
  EXPECT_EQ(Text(sub.GetSubString(2, 3)), "cde");
  EXPECT_EQ(Text(sub.GetSubString(4, 100)), "ef");
  EXPECT_EQ(sub.GetSubString(4, 0).GetMode(), MString::Literal);
  EXPECT_TRUE(sub.GetSubString(4, 0).IsEmpty());
  EXPECT_TRUE(sub.GetSubString(10, 3).IsEmpty());
  // Taking all of a literal refers to the same characters instead of copying them; the pointers
  // are compared, not the texts.
  EXPECT_EQ(sub.GetSubString(0, 100).GetLiteralText(), sub.GetLiteralText());
  // 100 characters are too many for the inline room, so the string lives in a heap block. A
  // substring that covers all of it shares that block, which brings the reference count to 2.
  MString heap = Copied(Letters(100));
  MString whole = heap.GetSubString(0, 100);
  EXPECT_EQ(whole.GetBuffer(), heap.GetBuffer());
  EXPECT_EQ(heap.GetReferenceCount(), 2);
  // A real part can't share the block, because it starts and ends elsewhere; its 70 characters get
  // a heap block of their own.
  MString part = heap.GetSubString(1, 70);
  EXPECT_EQ(part.GetMode(), MString::Heap);
  EXPECT_EQ(part.GetHeapBlockSize(), 256);
  EXPECT_EQ(Text(part), Letters(71).substr(1));
}

TEST(MStringEdit, InsertIntoASharedHeapStringLeavesTheSharerAlone)
{
  MString a = Copied(Letters(90));
  // Both strings now refer to one block, so the insertion has to give b its own copy before it
  // writes.
  MString b(a);
  b.Insert(0, MString(">"));
  EXPECT_EQ(Text(a), Letters(90));
  EXPECT_EQ(Text(b), ">" + Letters(90));
  // The argument is the string being edited, so its text must be read in full before it is
  // overwritten. The '>' is replaced by all 91 characters, followed by the 90 that were behind it.
  b.Replace(0, 1, b); // replacing with the string itself
  EXPECT_EQ(Text(b), ">" + Letters(90) + Letters(90));
}

// Readers widen names and values into fresh strings: every length around the inline room, bytes above 0x7F
// included, into an empty string of each kind (the inline one keeps room it was given, a cleared heap one a block).
TEST(MStringEdit, AppendedBytesIntoEmptyStringsOfEveryMode)
{
  std::string bytes;
  // Every third byte is 0xE0 + i, which is above 0x7F up to i = 30 (0xFE). For 33, 36 and 39 the
  // sum passes 0xFF and wraps to the control codes 1, 4 and 7.
  for (int i = 0; i < 40; ++i)
    bytes.push_back(char(i % 3 == 0 ? 0xE0 + i : 'a' + i % 26));
  for (int count = 1; count <= 40; ++count)
  {
    MStringT<24> literal;
    MStringT<24> inlineEmpty(Copied("x"));
    inlineEmpty.Delete(0, 1);
    MStringT<24> heapEmpty(Copied(Letters(40)));
    // Holds a second reference to the heap text while heapEmpty is emptied and refilled; its own
    // text is checked after the appends.
    MStringT<24> sharer(heapEmpty);
    heapEmpty.Delete(0, 40);
    for (MStringT<24>* s : {&literal, &inlineEmpty, &heapEmpty})
    {
      s->AppendString(bytes.data(), count);
      ASSERT_EQ(s->GetLength(), count);
      // The cast matters where char is signed: byte 0xE0 has to arrive as code 224 and not as a
      // sign-extended value.
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(s->GetCharacter(i).Code, static_cast<unsigned char>(bytes[std::size_t(i)])) << count << " " << i;
      // The position just behind the last character can be read and holds the terminating zero.
      EXPECT_EQ(s->GetCharacter(count).Code, 0);
      // The mode follows from the length only for the two strings that never had a heap block, so
      // nothing is demanded of the third.
      if (s != &heapEmpty)
      {
        EXPECT_EQ(s->GetMode(), count <= MStringT<24>::InlineCapacity ? MString::Inline : MString::Heap) << count;
      }
    }
    EXPECT_EQ(Text(sharer), Letters(40));
    literal.AppendString("!", 1); // and a second append goes on behind the first
    EXPECT_EQ(literal.GetCharacter(count).Code, '!');
    EXPECT_EQ(literal.GetLength(), count + 1);
  }
}

TEST(MStringEdit, ReplaceAllVariants)
{
  // ReplaceAll on an empty string returns early and leaves the mode alone, whereas a non-empty
  // literal is widened even when nothing matches.
  MString empty;
  EXPECT_EQ(empty.ReplaceAll(MChar('a'), MChar('b')), 0);
  EXPECT_EQ(empty.GetMode(), MString::Literal);
  MString literal("xyz");
  EXPECT_EQ(literal.ReplaceAll(MChar('a'), MChar('b')), 0);
  EXPECT_EQ(literal.GetMode(), MString::Inline); // afterwards 16-bit
  // Replacing one character by another respects case, so the 'A' stays. The ReplaceAllT rows below
  // ignore case when searching for a single character.
  MString exact("aAa");
  EXPECT_EQ(exact.ReplaceAll(MChar('a'), MChar('o')), 2);
  EXPECT_EQ(Text(exact), "oAo");

  struct Case
  {
    char const* text;
    std::function<int(MString&)> replace;
    int count;
    char const* expected;
  };
  // Replaced text isn't searched again: 'a' to "aa" in "Banana" counts 3 and ends. Matches don't
  // overlap, so "aaa" holds "aa" once and the last 'a' is kept. An empty search text matches
  // nothing. With 0 as the last argument case is ignored, so "ab" finds "Ab" in "aAbB".
  // ReplaceAllCharacters treats its first argument as a set of characters and ignores case too.
  std::vector<Case> const cases = {
    {"Banana", [](MString& s) { return s.ReplaceAllT(MChar('a'), MString("xy")); }, 3, "Bxynxynxy"},
    {"Aha", [](MString& s) { return s.ReplaceAllT(MChar('a'), MString("xy")); }, 2, "xyhxy"},
    {"Banana", [](MString& s) { return s.ReplaceAllT(MChar('a'), MString("aa")); }, 3, "Baanaanaa"},
    {"Banana", [](MString& s) { return s.ReplaceAllT(MChar('n'), MString()); }, 2, "Baaa"},
    {"aAbB", [](MString& s) { return s.ReplaceAllT(MString("ab"), MString("b"), 0); }, 1, "abB"},
    {"aAbB", [](MString& s) { return s.ReplaceAllT(MString(""), MString("b"), 1); }, 0, "aAbB"},
    {"aAbB", [](MString& s) { return s.ReplaceAllT(MString("Ab"), MString("-"), 1); }, 1, "a-B"},
    {"aaaa", [](MString& s) { return s.ReplaceAllT(MString("aa"), MString("a"), 1); }, 2, "aa"},
    {"aaa", [](MString& s) { return s.ReplaceAllT(MString("aa"), MString("xyz"), 1); }, 1, "xyza"},
    {"a,b;c", [](MString& s) { return s.ReplaceAllCharacters(MString(",;"), "\n"); }, 2, "a\nb\nc"},
    {"aXbx", [](MString& s) { return s.ReplaceAllCharacters(MString("x"), "-"); }, 2, "a-b-"},
  };
  for (Case const& c : cases)
  {
    MString s(c.text);
    EXPECT_EQ(c.replace(s), c.count) << c.text;
    EXPECT_EQ(Text(s), c.expected) << c.text;
  }

  // Unlike ReplaceAll above, ReplaceAllT without a match leaves a literal as it is.
  MString untouched("no match");
  EXPECT_EQ(untouched.ReplaceAllT(MChar('q'), MString("z")), 0);
  EXPECT_EQ(untouched.GetMode(), MString::Literal);

  // Long texts, growing and shrinking, and a replacement text that is the string itself.
  std::string longText;
  for (int i = 0; i < 200; ++i)
    longText += "ab,";
  // The text has 600 characters with 200 commas. Doubling each separator gives 800, and removing
  // the pairs leaves 400. The sharer must still hold the original 600.
  MString grow = Copied(longText);
  MString sharer(grow);
  EXPECT_EQ(grow.ReplaceAllT(MChar(','), MString(";;")), 200);
  EXPECT_EQ(grow.GetLength(), 800);
  EXPECT_EQ(Text(sharer), longText);
  EXPECT_EQ(grow.ReplaceAllT(MString(";;"), MString(""), 1), 200);
  std::string shrunk;
  for (int i = 0; i < 200; ++i)
    shrunk += "ab";
  EXPECT_EQ(Text(grow), shrunk);
  EXPECT_EQ(grow.GetMode(), MString::Heap); // shrinking in place keeps the block
  // The replacement is the string itself, so its old text has to survive until the result is
  // built. The dash that comes in with the inserted text isn't replaced again, hence a count of 1.
  MString self("a-a");
  EXPECT_EQ(self.ReplaceAllT(MChar('-'), self), 1);
  EXPECT_EQ(Text(self), "aa-aa");
}

TEST(MStringEdit, CaseChangesOnlyAsciiLetters)
{
  // The last four characters are the direct neighbours of the ASCII letter ranges: '@' and '['
  // around A to Z, '`' and '{' around a to z. A range test that is off by one would change them.
  MString s(u"\u00c4B\u00e4b@[`{");
  s.LowerCase();
  EXPECT_EQ(s[0].Code, 0x00C4);
  EXPECT_EQ(s[1].Code, 'b');
  s.UpperCase();
  EXPECT_EQ(s[2].Code, 0x00E4);
  EXPECT_EQ(s[3].Code, 'B');
  EXPECT_EQ(Text(s.GetSubString(4, 4)), "@[`{");
}

// ---- Searching ---------------------------------------------------------------------------------------------------

TEST(MStringSearch, ForwardAndBackward)
{
  struct Case
  {
    char const* name;
    int found;
    int expected;
  };
  MString abc("abc");
  MString banana = Copied("banana");
  // The 100 letters in front put the mixed-case word at index 100, so a search from 101 must miss
  // it.
  MString heap = Copied(Letters(100) + "NeEdLe" + Letters(10));
  // The searches run while this table is built; the loop below only compares. An empty needle is
  // never found. The start of a backward search is the last index where a match may begin, so "an"
  // from 2 in "banana" gives 1 and not 3. A start of 10 is behind the end and searches the whole
  // text.
  Case const cases[] = {
    {"abc SearchT BC from 0", abc.SearchT(MString("BC"), 0), 1},
    {"abc SearchT bc from 3", abc.SearchT(MString("bc"), 3), -1},
    {"abc SearchT b from 4", abc.SearchT(MString("b"), 4), -1},
    {"abc SearchT empty", abc.SearchT(MString(""), 0), -1},
    {"abc SearchCST BC", abc.SearchCST(MString("BC"), 0), -1},
    {"abc SearchCST bc", abc.SearchCST(MString("bc"), 0), 1},
    {"abc SearchT a from -5", abc.SearchT(MString("a"), -5), 0},
    {"abc SearchT abcd", abc.SearchT(MString("abcd"), 0), -1},
    {"banana SearchFromEndT a from 10", banana.SearchFromEndT(MString("a"), 10), 5},
    {"banana SearchFromEndT an from 2", banana.SearchFromEndT(MString("an"), 2), 1},
    {"banana SearchFromEndT AN", banana.SearchFromEndT(MString("AN")), 3},
    {"banana SearchFromEndCST AN", banana.SearchFromEndCST(MString("AN")), -1},
    {"banana SearchFromEndT b from -1", banana.SearchFromEndT(MString("b"), -1), 0},
    {"banana SearchFromEndT empty", banana.SearchFromEndT(MString(""), 3), -1},
    {"banana SearchFromEndT longer", banana.SearchFromEndT(MString("bananas")), -1},
    {"heap SearchT needle", heap.SearchT(MString("needle")), 100},
    {"heap SearchCST NeEdLe from 101", heap.SearchCST(MString("NeEdLe"), 101), -1},
    {"literal needle in 16-bit text", MString(u"x\u00e9needle").SearchT("NEEDLE"), 2},
    {"diacritics are not removed", MString(u"caf\u00e9").SearchT(MString("cafe")), -1},
  };
  for (Case const& c : cases)
    EXPECT_EQ(c.found, c.expected) << c.name;
}

// ---- Comparison --------------------------------------------------------------------------------------------------

TEST(MStringCompare, CaseAndDiacritics)
{
  // Comparison ignores diacritics, in contrast to the searches above, where "cafe" isn't found in
  // its accented form.
  MString const e(u"\u00e9");
  struct Case
  {
    char const* name;
    int result;
    int expected;
  };
  MString abc("abc");
  MString abd16 = Copied("ABD");
  // The result is the difference of the first two codes that differ after folding, with diacritics
  // removed and, except in the CS forms, letters lowered. So Z against a is 'z' - 'a' = 25, but -7
  // in the CS form. The end of a text reads as 0, which makes "ab" against "abc" 0 - 99 = -99. A
  // count of 0 or less compares nothing and gives 0.
  Case const cases[] = {
    {"abc ABD", MString::CompareStrings(abc, 0, abd16, 0, 2147483647), 'c' - 'd'},
    {"e-acute E", MString::CompareStrings(e, 0, MString("E"), 0, 2147483647), 0},
    {"Z a", MString::CompareStrings(MString("Z"), 0, MString("a"), 0, 2147483647), 25},
    {"ab abc", MString::CompareStrings(MString("ab"), 0, MString("abc"), 0, 2147483647), -99},
    {"abX abY count 2", MString::CompareStrings(MString("abX"), 0, MString("abY"), 0, 2), 0},
    {"count 0", MString::CompareStrings(MString("x"), 0, MString("y"), 0, 0), 0},
    {"count -1", MString::CompareStrings(MString("x"), 0, MString("y"), 0, -1), 0},
    {"starts", MString::CompareStrings(MString("xxabc"), 2, MString("ABC"), 0, 3), 0},
    {"start behind the end", MString::CompareStrings(MString("abc"), 7, MString(""), 0, 5), 0},
    {"start behind the end vs text", MString::CompareStrings(MString("abc"), 7, MString("a"), 0, 5), -'a'},
    {"negative start", MString::CompareStrings(MString("abc"), -3, MString("ABC"), 0, 5), 0},
    {"CS e-acute E", MString::CompareStringsCS(e, 0, MString("E"), 0, 2147483647), 'e' - 'E'},
    {"CS Z a", MString::CompareStringsCS(MString("Z"), 0, MString("a"), 0, 2147483647), -7},
    {"CS equal", MString::CompareStringsCS(MString(u"\u00c9t\u00e9"), 0, MString("Ete"), 0, 2147483647), 0},
    {"template bytes", MString::CompareStringsTemplate("ABC", "abd", 100), 'c' - 'd'},
    {"template mixed", MString::CompareStringsTemplate(MString(u"\u00e0").GetBuffer(), "A", 100), 0},
    {"CS template", MString::CompareStringsCSTemplate("a", "A", 100), 32},
    {"across capacities", MString::CompareStrings(MStringT<24>("Key"), 0, MStringT<4>("KEY"), 0, 100), 0},
  };
  for (Case const& c : cases)
    EXPECT_EQ(c.result, c.expected) << c.name;

  // The equality operators fold case and diacritics as CompareStrings does.
  EXPECT_TRUE(Copied("Hello") == "hELLO");
  EXPECT_FALSE(Copied("Hello") == "hELLOs");
  EXPECT_FALSE(MString("Hello") == MString("Hell"));
  EXPECT_TRUE("h\xe9llo" == MString(u"HELLO")); // a literal byte above 127 compares by value
  EXPECT_TRUE(MString(u"\u00c9COLE") == MString("ecole"));
  EXPECT_TRUE(MString("x") != MString("y"));
  // A null pointer compares as an empty text. The cast makes the argument a character pointer.
  EXPECT_TRUE(MString() == static_cast<char const*>(nullptr));
}

// ---- Hashed keys -------------------------------------------------------------------------------------------------

TEST(MStringAndHash, KeysIgnoreAsciiCaseButNotDiacritics)
{
  MStringAndHash a("a");
  MStringAndHash upper("A");
  // The fixed value pins the hash function itself; comparing two computed hashes would not notice
  // a change that affects both.
  EXPECT_EQ(a.GetHash(), 0xCA2E9442u);
  EXPECT_EQ(upper.GetHash(), 0xCA2E9442u);
  EXPECT_EQ(a.Compare(upper), 0);
  EXPECT_TRUE(a == upper);
  // The default key and the key of an empty text share the hash 0.
  EXPECT_EQ(MStringAndHash().GetHash(), 0u);
  EXPECT_EQ(MStringAndHash("").GetHash(), 0u);

  // Keys are stricter than string comparison: these two differ as keys, although CompareStrings on
  // the same texts gives 0.
  MStringAndHash e("e");
  MStringAndHash eAcute(MString(u"\u00e9"));
  EXPECT_NE(e.Compare(eAcute), 0);
  EXPECT_EQ(MString::CompareStrings(e.GetString(), 0, eAcute.GetString(), 0, 100), 0);

  MStringAndHash key("Attribute");
  MString runtime = Copied("ATTRIBUTE");
  MStringAndHash fromString(runtime);
  EXPECT_EQ(key.Compare(fromString), 0);
  // A key made from a literal goes on referring to it and doesn't widen it.
  EXPECT_EQ(key.GetString().GetMode(), MString::Literal);
  // SetString has to renew the hash along with the text, or the key would still answer for
  // "ATTRIBUTE". It also accepts a string of another capacity and the result of a formatted text.
  fromString.SetString(MStringT<4>("x"));
  EXPECT_EQ(fromString.GetHash(), MStringAndHash("X").GetHash());
  fromString.SetString(MString::Format("{0}-{1}").arg(1).arg(2));
  EXPECT_EQ(fromString.GetHash(), MStringAndHash("1-2").GetHash());
}

TEST(MStringAndHash, KeysFromArraysHashTheTextTheyHold)
{
  // A key made from a character array hashes at compile time where it can: the same hash as the text it holds.
  static constexpr char unterminated[3] = {'a', 'B', 'c'};
  // The text ends at the first zero, so this key is "ab" with length 2, although the array holds 6
  // characters.
  static constexpr char embedded[6] = "ab\0cd";
  // The order matters, since the checks below address the last two keys by index 5 and 6.
  std::vector<MStringAndHash> const keys = {
    MStringAndHash(""), MStringAndHash("A"), MStringAndHash("ParameterRangesEnabled"),
    MStringAndHash("AVeryLongAttributeNameWithMoreThanSixtyFourCharactersInItToPassTheUnrolledPart"),
    MStringAndHash("\xe9t\xe9 Zz[@`{"), MStringAndHash(unterminated), MStringAndHash(embedded)};
  // The expected hash is computed here from the stored text, so the array constructor must arrive
  // at the same value by its own way.
  for (MStringAndHash const& key : keys)
    EXPECT_EQ(key.GetHash(), MStringAndHash::ComputeHash(key.GetString().GetView())) << Text(key.GetString());
  EXPECT_EQ(keys[5].GetString().GetLength(), 3);
  EXPECT_EQ(keys[6].GetString().GetLength(), 2);
  EXPECT_EQ(keys[6].GetHash(), MStringAndHash(Copied("AB")).GetHash());
}

TEST(MStringAndHash, KeysOfOneTextAreEqualHoweverTheirTextsAreHeld)
{
  // Literal, copied, heap and wide texts; equal code units, other letter case, other lengths, and an embedded zero.
  static constexpr char embedded[6] = "ab\0cd";
  // 70 letters are too many for the inline room, so two copies of this name lie in separate heap
  // blocks and can be equal only by content.
  std::string const longName = Letters(70);
  struct Case
  {
    MStringAndHash a;
    MStringAndHash b;
    bool equal;
  };
  Case const cases[] = {
    {MStringAndHash("Gain"), MStringAndHash(Copied("Gain")), true},
    {MStringAndHash("Gain"), MStringAndHash(Copied("gAIN")), true},
    {MStringAndHash(Copied(longName)), MStringAndHash(Copied(longName)), true},
    {MStringAndHash(MString(u"\u0100Gain")), MStringAndHash(MString(u"\u0100gain")), true},
    {MStringAndHash(MString(u"\u0100Gain")), MStringAndHash(MString(u"\u0100Gains")), false},
    {MStringAndHash(""), MStringAndHash(Copied("")), true},
    {MStringAndHash(), MStringAndHash(""), true},
    {MStringAndHash(embedded), MStringAndHash(Copied("AB")), true},
    {MStringAndHash("Gain"), MStringAndHash("Gai"), false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(Text(c.a.GetString()) + " / " + Text(c.b.GetString()));
    // Equality is checked in both directions and of a key with itself, as a lookup may have either
    // key on the left.
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(c.a == c.a, true);
  }
}

TEST(MStringAndHash, CodeUnitsOfWideAndByteTextsMatchOnlyWhereEveryCodeIsEqual)
{
  // Strings hold their own text wide, literals in bytes: the quick equality must see through the form and still
  // agree with the folding compare whenever it answers equal.
  struct Case
  {
    std::u16string wide;
    std::string bytes;
    bool same;
  };
  // U+0145 and U+0178 have the low bytes 0x45 and 0x78, so a comparison that cut wide codes to
  // bytes would wrongly call those rows equal, at the first and at the last position. The last row
  // passes its lengths explicitly, because the constructors would otherwise stop at the embedded
  // zero.
  Case const cases[] = {
    {u"Attack", "Attack", true},
    {u"", "", true},
    {u"Attack", "Attacj", false},
    {u"Attack", "attack", false}, // letter case: the folding compare decides
    {u"Attac", "Attack", false},
    {u"\u00e9t\u00e9", "\xe9t\xe9", true},
    {u"\u0145x", "\x45x", false}, // the same low byte of another code
    {u"x\u0178", "x\x78", false},
    {std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
  };
  for (Case const& c : cases)
  {
    std::vector<MChar> chars(c.wide.begin(), c.wide.end());
    // The zero is added before the view takes the data pointer, since push_back may move the
    // buffer. It isn't counted in the length given to the view.
    chars.push_back(MChar(0));
    std::string bytes = c.bytes;
    MStringDetail::View const wide = MStringDetail::View::OfChars(chars.data(), int(c.wide.size()));
    MStringDetail::View const narrow =
        MStringDetail::View::OfBytes(reinterpret_cast<unsigned char const*>(bytes.c_str()), int(bytes.size()));
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(MStringDetail::SameCodeUnits(wide, narrow), c.same);
    EXPECT_EQ(MStringDetail::SameCodeUnits(narrow, wide), c.same);
    // The implication goes one way only: equal code units must compare as equal, but "Attack" and
    // "attack" have different units and still fold to the same text.
    if (c.same)
    {
      EXPECT_EQ(MStringDetail::CompareViews<false>(wide, 0, narrow, 0, INT_MAX), 0);
      EXPECT_EQ(MStringDetail::CompareViews<true>(narrow, 0, wide, 0, INT_MAX), 0);
    }
  }
  // A key from a literal finds a stored (wide) name of the same text, and one that differs only in case.
  EXPECT_TRUE(MStringAndHash("Attack") == MStringAndHash(Copied("Attack")));
  EXPECT_TRUE(MStringAndHash("Attack") == MStringAndHash(Copied("ATTACK")));
  EXPECT_FALSE(MStringAndHash("Attack") == MStringAndHash(Copied("Attacks")));
}

TEST(MStringAndHash, HashAgainstPythonOneAtATime)
{
  std::vector<MString> texts = {MString(""), MString("a"), MString("A"), MString("name"), MString("NAME"),
                                MString(u"\u00e9t\u00e9"), MString("Zz[@`{"), Copied(Letters(300)),
                                MString(u"\uffff\u0100x"), MString("EditorSize2")};
  // Each text becomes one line of decimal codes separated by spaces, so the empty text is an empty
  // line and no character needs escaping.
  std::ostringstream input;
  for (MString const& t : texts)
  {
    for (int i = 0; i < t.GetLength(); ++i)
      input << t[i].Code << ' ';
    input << "\n";
  }
  // Without an interpreter the test is skipped, not failed; the fixed hash of "a" above is still
  // checked.
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  MPythonOracle oracle("tests/kernel/string_hash_oracle.py");
  ASSERT_TRUE(oracle.Input(input.str()).Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (MString const& t : texts)
  {
    // The script must print one number per text in the same order. The wide type lets a value
    // beyond 32 bits be read and then fail the comparison.
    unsigned long long expected = 0;
    ASSERT_TRUE(static_cast<bool>(lines >> expected));
    EXPECT_EQ(MStringAndHash(t).GetHash(), expected) << Text(t);
  }
}

TEST(MStringCompare, WordAtATimeSkipAgreesWithTheCharacterLoop)
{
  // The comparison skips identical runs several characters at a time; it must give exactly what the plain
  // character loop over the zero-terminated texts gives, embedded zeros and starts included.
  unsigned short const alphabet[] = {'a', 'A', 'b', 0x00E9, 0x00C9, 'e', 0, 'Z', 0x00C4};
  // The fixed seed repeats the same texts on each run of a build, so a reported round can be found
  // again.
  std::mt19937 random(7);
  auto make = [&](int length, std::vector<MChar>& out) {
    out.clear();
    // Three quarters of the characters come from the first three entries, 'a', 'A' and 'b'; the
    // rest are drawn from the whole alphabet, which includes accented letters and zero.
    for (int i = 0; i < length; ++i)
      out.push_back(MChar(alphabet[random() % (random() % 4 == 0 ? std::size(alphabet) : 3)]));
  };
  std::vector<MChar> x, y;
  for (int round = 0; round < 20000; ++round)
  {
    make(int(random() % 40), x);
    // The second text starts as a copy and then gets at most one changed character and perhaps a
    // shorter end, so most pairs share the long runs that the skipping is meant for. Two
    // independent texts would usually differ at once.
    y = x;
    if (!y.empty() && random() % 2)
      y[random() % y.size()] = MChar(alphabet[random() % std::size(alphabet)]);
    if (random() % 4 == 0)
      y.resize(random() % (y.size() + 1));
    // The length is passed explicitly because the characters may include zeros.
    MString a(x.data(), int(x.size()));
    MString b(y.data(), int(y.size()));
    int aStart = int(random() % 5);
    int bStart = int(random() % 5);
    // About a third of the rounds have no limit; the others draw a count of 0 to 44, which can end
    // inside a run or behind both texts.
    int count = random() % 3 == 0 ? 2147483647 : int(random() % 45);
    // The plain loop, with starts behind the end read as the empty text.
    MChar const* pa = a.GetBuffer() + std::min(aStart, a.GetLength());
    // The limit keeps the pointer on the terminating zero at the latest.
    MChar const* pb = b.GetBuffer() + std::min(bStart, b.GetLength());
    // The exact value is compared and not just its sign, so a skip that stops at the wrong
    // character shows up as another difference.
    ASSERT_EQ(MString::CompareStrings(a, aStart, b, bStart, count), MString::CompareStringsTemplate(pa, pb, count))
      << round;
    ASSERT_EQ(MString::CompareStringsCS(a, aStart, b, bStart, count), MString::CompareStringsCSTemplate(pa, pb, count))
      << round;
  }
  // Covers the skipping on two 8-bit literals. Ignoring case they are equal to the end; the CS
  // form has to stop at the C of "CASE" and return 'C' - 'c' = -32.
  std::string p = "Some longer literal text with CASE differences at the end X";
  std::string q = "Some longer literal text with case differences at the end x";
  EXPECT_EQ(MString::CompareStrings(MString::FromStatic(p.c_str()), 0, MString::FromStatic(q.c_str()), 0, 1000), 0);
  EXPECT_EQ(MString::CompareStringsCS(MString::FromStatic(p.c_str()), 0, MString::FromStatic(q.c_str()), 0, 1000),
            'C' - 'c');
}
