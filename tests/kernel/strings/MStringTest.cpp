// Storage modes, sharing and copy-on-write, construction, appending and the number texts of MStringT.
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/strings/MWidenBytes.h"
#include "kernel/text/MStringFormatter.h"
#include "support/MAllocationCounter.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
  // Converts to the 60-place instance first, so one helper serves strings of any capacity. The
  // conversion works on a temporary, which leaves the mode and buffer of s as the test set them
  // up.
  template<int N>
  std::string Text(MStringT<N> const& s)
  {
    return MStringDetail::EncodeUtf8(MStringT<60>(s));
  }

  // A run-time text of n characters, so that construction copies it.
  std::string Letters(int n, char first = 'a')
  {
    // The alphabet repeats after 26 letters, so for the same first letter a shorter result is a
    // prefix of a longer one. Tests rely on this: Letters(60) cut down to 10 characters must equal
    // Letters(10).
    std::string s;
    for (int i = 0; i < n; ++i)
      s.push_back(char(first + i % 26));
    return s;
  }

  // Going through c_str() selects the run-time pointer constructor, so the result owns its
  // characters and is Inline or Heap by length, not Literal. Passing a quoted literal to MStringT
  // directly would reference it instead.
  template<int N = 60>
  MStringT<N> Copied(std::string const& s)
  {
    return MStringT<N>(s.c_str());
  }
}

// ---- Storage modes -----------------------------------------------------------------------------------------------

TEST(MStringStorage, DefaultIsTheEmptyLiteral)
{
  MString s;
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_EQ(s.GetMode(), MString::Literal);
  EXPECT_TRUE(s.IsEmpty());
  // Compares addresses, not characters: an empty string must point at the one shared empty text.
  // The check after it relies on index 0 being readable and giving the terminating zero.
  EXPECT_EQ(s.GetLiteralText(), MString::EmptyStaticString);
  EXPECT_EQ(s[0].Code, 0);
  EXPECT_EQ(MString::InitializeEmptyString().GetMode(), MString::Literal);
}

TEST(MStringStorage, OnlyRealLiteralsAreReferenced)
{
  // Static storage matters here, since a Literal string keeps only the address and the array has
  // to outlive it.
  static char const literal[] = "constant";
  MString fromLiteral(literal);
  EXPECT_EQ(fromLiteral.GetMode(), MString::Literal);
  EXPECT_EQ(fromLiteral.GetLiteralText(), literal);
  EXPECT_EQ(fromLiteral.GetLength(), 8);

  // A run-time pointer is copied: the string must not dangle when the buffer changes or goes away.
  std::string buffer = "temporary";
  char const* pointer = buffer.c_str();
  MString fromPointer(pointer);
  char writable[16] = "writable";
  MString fromArray(writable);
  MString assigned;
  assigned = pointer;
  // Both sources are overwritten only after the three strings exist. A string that had kept the
  // address instead of copying would now begin with X.
  buffer[0] = 'X';
  writable[0] = 'X';
  EXPECT_EQ(fromPointer.GetMode(), MString::Inline);
  EXPECT_EQ(Text(fromPointer), "temporary");
  EXPECT_EQ(fromArray.GetMode(), MString::Inline);
  EXPECT_EQ(Text(fromArray), "writable");
  EXPECT_EQ(Text(assigned), "temporary");

  // The named static-text form refers to text whose length is only known at run time.
  MString fromStatic = MString::FromStatic(literal + 3);
  // Skipping three characters of "constant" leaves "stant". The result still counts as Literal
  // although the argument is a plain pointer, so the caller vouches for the lifetime of the text.
  EXPECT_EQ(fromStatic.GetMode(), MString::Literal);
  EXPECT_EQ(Text(fromStatic), "stant");

  // The length is the text's up to its first zero, folded for a literal of any length or counted at run time for an
  // array the compiler cannot see.
  static char const help[] = "a help text of more than sixty-four characters, as the settings' help texts are";
  static char const embedded[] = "before\0after";
  // Reading the address through a volatile pointer hides from the compiler which array is meant,
  // while the type still carries its size. This forces the run-time count. For the embedded case
  // the array holds 13 bytes, but the length must be 6.
  char const (*volatile hidden)[sizeof(help)] = &help;
  struct Case
  {
    MString made;
    char const* text;
    int length;
  } const cases[] = {
      {MString(help), help, int(sizeof(help)) - 1},
      {MString(embedded), embedded, 6},
      {MString(*hidden), help, int(sizeof(help)) - 1},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.made.GetMode(), MString::Literal) << c.text;
    EXPECT_EQ(c.made.GetLiteralText(), c.text);
    EXPECT_EQ(c.made.GetLength(), c.length) << c.text;
  }

  // An array without a terminator cannot be referenced.
  static char const unterminated[3] = {'a', 'b', 'c'};
  // With no zero among the three characters, the array bound has to end the copy. Referencing the
  // array would let later readers run past its end.
  MString fromUnterminated(unterminated);
  EXPECT_EQ(fromUnterminated.GetMode(), MString::Inline);
  EXPECT_EQ(Text(fromUnterminated), "abc");

  // A typed variable is used so that the char pointer constructor is chosen; null must give an
  // empty string.
  char const* null = nullptr;
  EXPECT_TRUE(MString(null).IsEmpty());
}

TEST(MStringStorage, InlineThresholdsOfEveryInstance)
{
  // One row per length, with the expected mode and heap block size for capacities 60, 24 and 4.
  // Mode 1 is Inline and 2 is Heap, and the block size is 0 without a heap block. One place goes
  // to the terminator, so capacity 24 holds 23 characters inline and length 24 needs a block.
  struct Case
  {
    int length;
    int mode60, block60;
    int mode24, block24;
    int mode4, block4;
  };
  Case const cases[] = {
    {0, 1, 0, 1, 0, 1, 0},      {3, 1, 0, 1, 0, 1, 0},     {4, 1, 0, 1, 0, 2, 32},
    {23, 1, 0, 1, 0, 2, 64},    {24, 1, 0, 2, 64, 2, 64},  {59, 1, 0, 2, 128, 2, 128},
    {60, 2, 256, 2, 256, 2, 256}, {123, 2, 256, 2, 256, 2, 256}, {124, 2, 512, 2, 512, 2, 512},
  };
  for (Case const& c : cases)
  {
    std::string text = Letters(c.length);
    MStringT<60> s60 = Copied<60>(text);
    MStringT<24> s24 = Copied<24>(text);
    MStringT<4> s4 = Copied<4>(text);
    EXPECT_EQ(s60.GetMode(), c.mode60) << c.length;
    EXPECT_EQ(s60.GetHeapBlockSize(), c.block60) << c.length;
    EXPECT_EQ(s24.GetMode(), c.mode24) << c.length;
    EXPECT_EQ(s24.GetHeapBlockSize(), c.block24) << c.length;
    EXPECT_EQ(s4.GetMode(), c.mode4) << c.length;
    EXPECT_EQ(s4.GetHeapBlockSize(), c.block4) << c.length;
    EXPECT_EQ(Text(s60), text);
    EXPECT_EQ(Text(s24), text);
    EXPECT_EQ(Text(s4), text);
  }
}

TEST(MStringStorage, BlockSizeIsTheSmallestPowerOfTwoNotBelowTwiceTheLengthPlusTen)
{
  // The pairs sit on both sides of each step. Length 3 gives 2 * 3 + 10 = 16, which fits 16
  // exactly, while length 4 gives 18 and needs 32. Likewise 123 gives 256 and 124 gives 258, hence
  // 512.
  int const cases[][2] = {{0, 16}, {3, 16}, {4, 32}, {11, 32}, {59, 128}, {60, 256}, {123, 256}, {124, 512},
                          {251, 512}, {252, 1024}, {1000000, 1 << 21}};
  for (auto const& c : cases)
    EXPECT_EQ(MStringDetail::BlockSizeFor(c[0]), c[1]) << c[0];
  // Twice 2^29 plus ten is just above 2^30, so the next power would be 2^31, which a 32-bit int
  // cannot hold. The function must throw rather than return a negative size.
  EXPECT_THROW(MStringDetail::BlockSizeFor(1 << 29), std::bad_alloc);
}

TEST(MStringStorage, Utf16Construction)
{
  // UTF-16 text is copied even when empty, so the mode is Inline here and not Literal as for a
  // default string.
  unsigned short const empty[] = {0};
  MString e(empty);
  EXPECT_EQ(e.GetMode(), MString::Inline);
  EXPECT_EQ(e.GetLength(), 0);
  // 70 characters exceed the 59 that fit inline, so this takes the heap path; the last character
  // is read back to show that the whole text was copied.
  std::u16string long16(70, u'\u00e9');
  MString l(long16.c_str());
  EXPECT_EQ(l.GetMode(), MString::Heap);
  EXPECT_EQ(l.GetLength(), 70);
  EXPECT_EQ(l[69].Code, 0xE9);
  MString a;
  a = u"ab\u20ac";
  EXPECT_EQ(a.GetLength(), 3);
  EXPECT_EQ(a[2].Code, 0x20AC);
}

// ---- Sharing and copy-on-write ----------------------------------------------------------------------------------

TEST(MStringSharing, CopySharesUntilOneSideChanges)
{
  // 60 characters is the shortest text that goes to the heap in this instance, and only heap
  // blocks are shared and counted.
  MString a = Copied(Letters(60));
  ASSERT_EQ(a.GetMode(), MString::Heap);
  EXPECT_EQ(a.GetHeapBlockSize(), 256);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  MString b(a);
  EXPECT_EQ(a.GetReferenceCount(), 2);
  EXPECT_EQ(b.GetBuffer(), a.GetBuffer());
  // The append has to give b its own block before writing. It also drops b's share of the old one,
  // so both counts end at 1 and a keeps its 60 letters.
  b << MString("!");
  EXPECT_NE(b.GetBuffer(), a.GetBuffer());
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(b.GetReferenceCount(), 1);
  EXPECT_EQ(Text(a), Letters(60));
  EXPECT_EQ(Text(b), Letters(60) + "!");
}

TEST(MStringSharing, EveryModificationUnsharesFirst)
{
  using Modify = void (*)(MString&);
  // Each row is one modifying call, run on a string that shares its block with another.
  // InsertEmpty and LowerCase leave this text as it was, yet they too must give up the share. A
  // new modifying method belongs in this table.
  struct Case
  {
    char const* name;
    Modify modify;
  };
  Case const cases[] = {
    {"Delete", [](MString& s) { s.Delete(3, 10); }},
    {"Insert", [](MString& s) { s.Insert(5, MString("xyz")); }},
    {"InsertEmpty", [](MString& s) { s.Insert(5, MString()); }},
    {"Replace", [](MString& s) { s.Replace(1, 2, MString("Q")); }},
    {"AppendCharacters", [](MString& s) { s.AppendCharacters(MChar('z'), 3); }},
    {"AppendString", [](MString& s) { s.AppendString("tail", 4); }},
    {"ReplaceAll", [](MString& s) { s.ReplaceAll(MChar('a'), MChar('A')); }},
    {"ReplaceAllT", [](MString& s) { s.ReplaceAllT(MChar('b'), MString("BB")); }},
    {"ReplaceAllTText", [](MString& s) { s.ReplaceAllT(MString("cd"), MString("-"), 1); }},
    {"LowerCase", [](MString& s) { s.LowerCase(); }},
    {"UpperCase", [](MString& s) { s.UpperCase(); }},
    {"PrepareShort", [](MString& s) { s.PrepareToModifyAndResize(5); }},
    {"Assign", [](MString& s) { s = MString("other"); }},
  };
  // 80 letters force a heap block, without which there would be nothing to share and the count of
  // 2 below would fail.
  std::string const original = Letters(80);
  for (Case const& c : cases)
  {
    MString a = Copied(original);
    MString b(a);
    ASSERT_EQ(a.GetReferenceCount(), 2);
    c.modify(b);
    EXPECT_EQ(Text(a), original) << c.name;
    EXPECT_EQ(a.GetReferenceCount(), 1) << c.name;
    // Some calls leave b without a heap block: PrepareShort ends inline with 5 characters and
    // Assign takes over a literal. Buffers are therefore compared only when b is still on the
    // heap.
    if (b.GetMode() == MString::Heap)
    {
      EXPECT_NE(b.GetBuffer(), a.GetBuffer()) << c.name;
    }
  }
}

TEST(MStringSharing, ShortTextInAPrivateBlockStaysThereButCopiesInline)
{
  MString a = Copied(Letters(60));
  // Deleting does not move a solely owned text back inline, so the mode depends on history and not
  // on length alone. The copy chooses afresh by length: 10 characters go inline, and the count of
  // a stays at 1.
  a.Delete(10, 50);
  EXPECT_EQ(a.GetMode(), MString::Heap);
  EXPECT_EQ(a.GetLength(), 10);
  MString copy(a);
  EXPECT_EQ(copy.GetMode(), MString::Inline);
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(Text(copy), Letters(10));

  // A shared block modified to a short text goes inline.
  MString b = Copied(Letters(70));
  MString c(b);
  // The resize keeps the first 5 characters. As b still holds the block, c cannot shorten it in
  // place and needs storage of its own, for which the inline buffer is enough.
  c.PrepareToModifyAndResize(5);
  EXPECT_EQ(c.GetMode(), MString::Inline);
  EXPECT_EQ(c.GetLength(), 5);
  EXPECT_EQ(Text(c), Letters(5));
}

TEST(MStringSharing, AcrossCapacities)
{
  // 40 characters fit inline at capacity 60 but not at 24, where 23 is the limit. The new block
  // follows the size rule: 2 * 40 + 10 = 90, rounded up to 128.
  MStringT<60> inline40 = Copied<60>(Letters(40));
  MStringT<24> to24(inline40); // too long for 24 inline: a new block
  EXPECT_EQ(to24.GetMode(), MString::Heap);
  EXPECT_EQ(to24.GetHeapBlockSize(), 128);
  EXPECT_EQ(Text(to24), Letters(40));

  MStringT<60> heap100 = Copied<60>(Letters(100));
  // A heap block does not depend on the capacity of its owner, so strings of different instances
  // hold and count the same one. Copying back through shared24 adds a fourth owner.
  MStringT<24> shared24(heap100);
  MStringT<4> shared4(heap100);
  EXPECT_EQ(heap100.GetReferenceCount(), 3);
  EXPECT_EQ(shared24.GetBuffer(), heap100.GetBuffer());
  MStringT<60> back(shared24);
  EXPECT_EQ(heap100.GetReferenceCount(), 4);

  // The reverse case: 30 characters need a block at capacity 24, but a copy at capacity 60 fits
  // inline and does not join that block.
  MStringT<24> heap30 = Copied<24>(Letters(30));
  MStringT<60> inline30(heap30);
  EXPECT_EQ(inline30.GetMode(), MString::Inline);
  // A literal is referenced whatever its length, so 7 characters stay Literal even where only 3
  // would fit inline.
  MStringT<4> literal4(MStringT<60>("literal"));
  EXPECT_EQ(literal4.GetMode(), MString::Literal);

  MStringT<60> assigned;
  assigned = to24;
  EXPECT_EQ(Text(assigned), Letters(40));
  EXPECT_TRUE(assigned == to24);
}

TEST(MStringSharing, CopiesReleasedOnSeveralThreads)
{
  MString original = Copied(Letters(200));
  constexpr int threads = 8;
  constexpr int copiesPerThread = 500;
  // The copies are all made before any thread starts, which gives a known count: 1 + 8 * 500 =
  // 4001. Each worker then uses only its own list, so what the threads contend for is the block's
  // reference count.
  std::vector<std::vector<MString>> handed(threads);
  for (auto& list : handed)
    for (int i = 0; i < copiesPerThread; ++i)
      list.push_back(original);
  EXPECT_EQ(original.GetReferenceCount(), 1 + threads * copiesPerThread);

  // Workers only count mismatches; the total is checked on the main thread after the joins.
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      auto& list = handed[size_t(t)];
      for (int i = 0; i < copiesPerThread; ++i)
      {
        // This extra copy holds a share while the list entry is appended to, so it must still show
        // the old 200 characters afterwards. Only the unshared entry grows to 201.
        MString more(list[size_t(i)]); // copies taken and dropped while others release
        if (i % 3 == 0)
          list[size_t(i)] << MString("x"); // a modification unshares
        if (more.GetLength() != 200 || more[199].Code != original[199].Code)
          ++wrong;
      }
      for (int i = 0; i < copiesPerThread; ++i)
        if (i % 3 == 0 && list[size_t(i)].GetLength() != 201)
          ++wrong;
      list.clear();
    });
  for (auto& w : workers)
    w.join();
  EXPECT_EQ(wrong.load(), 0);
  // A lost decrement would leave the count above 1, and a doubled one would free the block or
  // bring it below 1 while original still uses it.
  EXPECT_EQ(original.GetReferenceCount(), 1);
  EXPECT_EQ(Text(original), Letters(200));
}

TEST(MStringSharing, MoveAndSelfAssignment)
{
  MString a = Copied(Letters(80));
  // The address is noted before the move to show that the block itself changes hands: same buffer,
  // count still 1, no copy.
  MChar const* buffer = a.GetBuffer();
  MString b(std::move(a));
  EXPECT_EQ(b.GetBuffer(), buffer);
  EXPECT_EQ(b.GetReferenceCount(), 1);
  EXPECT_TRUE(a.IsEmpty()); // NOLINT(bugprone-use-after-move): moved-from strings are empty

  // The alias puts the same object on both sides. Copy assignment must not release the only share
  // before taking it again, and move assignment must not empty the string it is filling.
  MString& alias = b;
  b = alias;
  EXPECT_EQ(Text(b), Letters(80));
  EXPECT_EQ(b.GetReferenceCount(), 1);
  b = std::move(alias);
  EXPECT_EQ(Text(b), Letters(80));
}

// ---- Appending ---------------------------------------------------------------------------------------------------

TEST(MStringAppend, EdgeCasesOfTheModes)
{
  MString literal("abcde");
  // Appending nothing leaves the reference to the literal in place. The first real character
  // forces a copy, because a literal must not be written to.
  literal << MString();
  EXPECT_EQ(literal.GetMode(), MString::Literal);
  literal << MString("f");
  EXPECT_EQ(literal.GetMode(), MString::Inline);
  EXPECT_EQ(Text(literal), "abcdef");

  MString s = Copied(Letters(59));
  EXPECT_EQ(s.GetMode(), MString::Inline);
  // The sixtieth character no longer fits beside the terminator, so the text moves to a block: 2 *
  // 60 + 10 = 130, rounded up to 256.
  s << MString("!");
  EXPECT_EQ(s.GetMode(), MString::Heap);
  EXPECT_EQ(s.GetHeapBlockSize(), 256);
  // Single-character appends reallocate first at 124 characters.
  while (s.GetLength() < 123)
  {
    s.AppendCharacters(MChar('.'), 1);
    ASSERT_EQ(s.GetHeapBlockSize(), 256) << s.GetLength();
  }
  // At 123 characters the need is exactly 256; one more makes it 258 and doubles the block to 512.
  // The text is then 59 letters, the mark and 64 dots.
  s.AppendCharacters(MChar('.'), 1);
  EXPECT_EQ(s.GetLength(), 124);
  EXPECT_EQ(s.GetHeapBlockSize(), 512);
  EXPECT_EQ(Text(s), Letters(59) + "!" + std::string(64, '.'));
}

TEST(MStringAppend, ToItselfInEveryMode)
{
  MString literal("ab");
  literal << literal;
  EXPECT_EQ(Text(literal), "abab");
  MString inlineText = Copied("xyz");
  inlineText << inlineText;
  EXPECT_EQ(Text(inlineText), "xyzxyz");
  MString heap = Copied(Letters(100));
  // 100 letters sit in a block of 256, while 200 need 410 and so a block of 512. The old block
  // must stay readable until its characters have been copied twice.
  heap << heap; // a sole-owned block that grows while it is read
  EXPECT_EQ(Text(heap), Letters(100) + Letters(100));
  MString shared = Copied(Letters(100));
  MString other(shared);
  // Both operands share one block here, so the append must unshare the target and still read the
  // source, leaving other unchanged.
  shared << other;
  EXPECT_EQ(Text(shared), Letters(100) + Letters(100));
  EXPECT_EQ(Text(other), Letters(100));
  MString inserted = Copied(Letters(40));
  // The source is the string being shifted. The expected text has all 40 original letters in the
  // gap, which fails if the tail is moved before the source is secured. The result of 80
  // characters also crosses from inline to heap.
  inserted.Insert(10, inserted);
  EXPECT_EQ(Text(inserted), Letters(10) + Letters(40) + Letters(40).substr(10));
}

TEST(MStringAppend, NumbersCharactersAndTexts)
{
  MString s;
  // The large value is 2^64 - 1, which would print as -1 if it passed through a signed type. The
  // last character, U+00E9, becomes the two bytes C3 A9 in UTF-8.
  s << "n=" << 42 << MString(", ") << -7LL << MString(" ") << 18446744073709551615ULL << MChar(0x00E9);
  EXPECT_EQ(Text(s), "n=42, -7 18446744073709551615\xC3\xA9");
  char const* runtime = "rt";
  s = MString();
  s << runtime;
  EXPECT_EQ(Text(s), "rt");
}

// ---- Numbers -----------------------------------------------------------------------------------------------------

TEST(MStringNumbers, InitializeInt)
{
  // Width counts digits only and the sign comes before the fill, so -5 at width 3 gives "-005",
  // four characters. A width below the digit count cuts nothing off. The smallest long long is
  // included because its magnitude, 2^63, does not fit the signed type.
  struct Case
  {
    long long value;
    int radix, width;
    char fill;
    char const* text;
  };
  Case const cases[] = {
    {-5, 10, 3, '0', "-005"},
    {-5, 10, 3, ' ', "-  5"},
    {255, 16, 0, ' ', "FF"},
    {0, 10, 0, ' ', "0"},
    {12345, 10, 2, ' ', "12345"},
    {-255, 16, 0, ' ', "-FF"},
    {5, 2, 8, '0', "00000101"},
    {std::numeric_limits<long long>::min(), 10, 0, ' ', "-9223372036854775808"},
    {std::numeric_limits<long long>::min(), 16, 0, ' ', "-8000000000000000"},
    {std::numeric_limits<long long>::max(), 10, 0, ' ', "9223372036854775807"},
    {77, 0, 0, ' ', "77"},  // radixes outside 2..16 count as 10
    {77, 1, 0, ' ', "77"},
    {77, 17, 0, ' ', "77"},
    {77, -3, 0, ' ', "77"},
    {7, 10, 100, '0', nullptr}, // width clamped to 62
    {7, 10, -4, '0', "7"},
  };
  for (Case const& c : cases)
  {
    MString s = MString::InitializeInt(c.value, char(c.radix), char(c.width), MChar(c.fill));
    // The null text stands for the clamped width: 61 zeros and the digit 7 make 62 characters.
    std::string expected = c.text ? c.text : std::string(61, '0') + "7";
    EXPECT_EQ(Text(s), expected) << c.value << " radix " << c.radix;
  }
  // In base 2 the magnitude 2^63 takes 64 digits, more than the widest fill, and the sign makes
  // 65. That is past the inline limit, so the number text must be able to go to the heap.
  MString binary = MString::InitializeInt(std::numeric_limits<long long>::min(), 2, 62, MChar('0'));
  EXPECT_EQ(binary.GetLength(), 65);
  EXPECT_EQ(binary.GetMode(), MString::Heap);
  EXPECT_EQ(Text(MString::InitializeUnsignedInt(18446744073709551615ULL, 16)), "FFFFFFFFFFFFFFFF");
}

TEST(MStringNumbers, InitializeFloat)
{
  double const nan = std::numeric_limits<double>::quiet_NaN();
  double const inf = std::numeric_limits<double>::infinity();
  // The number of decimals selects the form. With 0 the value is rounded, ties to even, and
  // printed as a signed 32-bit integer; up to 9 gives fixed notation, and from 10 on the general
  // form with that many significant digits. In fixed notation a tiny negative value loses its
  // sign: -1e-7 gives "0.0000", while -1e-5 keeps the minus.
  struct Case
  {
    double value;
    int decimals;
    char const* text;
  };
  Case const cases[] = {
    {2.5, 0, "2"},
    {3.5, 0, "4"},
    {-2.5, 0, "-2"},
    {-0.4, 0, "0"},
    {2147483648.0, 0, "-2147483648"}, // the low 32 bits
    {4294967295.0, 0, "-1"},
    {1e20, 0, "1661992960"},   // outside the 64-bit range: the rounded value modulo 2^32
    {-1e20, 0, "-1661992960"},
    {1e300, 0, nullptr},
    {nan, 0, "nan"},
    {-nan, 0, "nan"},
    {inf, 0, "inf"},
    {-inf, 0, "-inf"},
    {-1e-7, 4, "0.0000"},
    {-1e-5, 4, "-0.0000"},
    {12.5, 4, "12.5000"},
    {0.25, 4, "0.2500"},
    {0.1, 12, "0.1"},
    {1e20, 10, "1e+20"},
    {1.0 / 3.0, 10, "0.3333333333"},
    {1e-5, 10, "1e-05"},
    {1e-7, 10, "1e-07"}, // the general form keeps small values
    {nan, 4, "nan"},
    {-nan, 4, "nan"},
    {-inf, 2, "-inf"},
    {inf, 12, "inf"},
    {1.25, -3, "1"}, // decimals below 0 count as 0
    {0.5, 120, "0.5"}, // above 99 as 99
  };
  for (Case const& c : cases)
  {
    MString s = MString::InitializeFloat(c.value, char(c.decimals));
    if (c.text)
    {
      EXPECT_EQ(Text(s), c.text) << c.value << " with " << c.decimals;
    }
  }
  // 1e300 modulo 2^32, worked out exactly.
  double low = std::fmod(1e300, 4294967296.0);
  EXPECT_EQ(Text(MString::InitializeFloat(1e300, 0)),
            std::to_string(static_cast<int>(static_cast<unsigned>(low))));
  // The widest fixed text fits: 309 digits, point and 9 decimals, and a sign.
  MString widest = MString::InitializeFloat(-1.7976931348623157e308, 9);
  // One sign, 309 digits, the point and 9 decimals add up to 320, so the fraction begins at index
  // 310.
  EXPECT_EQ(widest.GetLength(), 320);
  EXPECT_EQ(Text(widest).substr(0, 8), "-1797693");
  EXPECT_EQ(Text(widest).substr(310), ".000000000");
  MString assigned;
  // Assigning a double formats it with four decimals.
  assigned = 1.0;
  EXPECT_EQ(Text(assigned), "1.0000");
}

TEST(MStringNumbers, InitializeFloatAgainstPythonPrintf)
{
  // The fixed seed makes the generator repeat its sequence from run to run, so a failing value can
  // be met again.
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-9, 22);
  std::vector<double> values;
  for (int i = 0; i < 2000; ++i)
  {
    double v = mantissa(random) * std::pow(10.0, exponent(random));
    if (random() & 1)
      v = -v;
    // Multiples of one eighth are exact in binary, so a value such as 0.25 lies truly halfway
    // between 0.2 and 0.3 at one decimal. Random values hardly ever do.
    if (i % 7 == 0)
      v = std::round(v * 8) / 8; // exact halves and eighths test the rounding of ties
    values.push_back(v);
  }
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter (VH_ORACLE_PYTHON)";
  std::string input;
  for (double v : values)
    input += MOracleFormat::HexFloat(v) + "\n";
  MPythonOracle oracle("tests/kernel/string_printf_oracle.py");
  ASSERT_TRUE(oracle.Input(input).Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  // The oracle's output is read in the order of the input, five fields per value: fixed with 4, 9
  // and 1 decimals, then general with 12 and 17 digits. A missing field stops the test, since
  // later fields would no longer match their values.
  for (double v : values)
  {
    std::string f4, f9, f1, g12, g17;
    ASSERT_TRUE(static_cast<bool>(lines >> f4 >> f9 >> f1 >> g12 >> g17));
    EXPECT_EQ(Text(MString::InitializeFloat(v, 4)), f4) << v;
    EXPECT_EQ(Text(MString::InitializeFloat(v, 9)), f9) << v;
    EXPECT_EQ(Text(MString::InitializeFloat(v, 1)), f1) << v;
    EXPECT_EQ(Text(MString::InitializeFloat(v, 12)), g12) << v;
    EXPECT_EQ(Text(MString::InitializeFloat(v, 17)), g17) << v;
  }
}

TEST(MStringNumbers, GetDouble)
{
  // A comma counts as a decimal point, so "9,9.5" reads as 9.9 and stops at the second point.
  // Leading blanks and trailing text are skipped, and text without a number gives 0.
  struct Case
  {
    MString text;
    double value;
  };
  Case const cases[] = {
    {"1,5", 1.5},
    {"  -2.5e3x", -2500.0},
    {"abc", 0.0},
    {"9,9.5", 9.9},
    {"", 0.0},
    {"+7", 7.0},
    {"0x10", 16.0},
    {"1e400", HUGE_VAL},
    {Copied("3.25 Hz"), 3.25},
    {MString(u"\u00bd1"), 0.0},             // U+00BD becomes the byte 0xBD, not a digit
    {MString(u"\u0131" "2"), 0.0},          // U+0131 becomes its low byte 0x31, which is a digit: "12"
  };
  // The bound leaves out the last row, which the check after the loop compares with 12.0. A row
  // appended to the table would take that place, so new rows belong before it.
  for (size_t i = 0; i + 1 < std::size(cases); ++i)
    EXPECT_DOUBLE_EQ(cases[i].text.GetDouble(), cases[i].value) << Text(cases[i].text);
  EXPECT_DOUBLE_EQ(cases[std::size(cases) - 1].text.GetDouble(), 12.0);
  EXPECT_TRUE(std::isnan(MString("nan").GetDouble()));
  EXPECT_TRUE(std::isinf(MString("-infinity").GetDouble()));
  // 301 characters lie on the heap, and losing even one zero would change the value tenfold.
  MString longNumber = Copied("1" + std::string(300, '0'));
  EXPECT_DOUBLE_EQ(longNumber.GetDouble(), 1e300);
}

TEST(MStringNumbers, GetInt32)
{
  // Consumed counts the characters read, including a minus sign: "-42abc" gives 3, and a lone "-"
  // gives 1 with value 0. A plus sign or leading blank ends the reading at once. Digits must be
  // below the radix, so "19" in base 8 stops after the 1, and radix 0 accepts none.
  struct Case
  {
    MString text;
    int radix;
    int value;
    int consumed;
  };
  Case const cases[] = {
    {"-42abc", 10, -42, 3},
    {"+5", 10, 0, 0},
    {"fF", 16, 255, 2},
    {"19", 8, 1, 1},
    {"-", 10, 0, 1},
    {"", 10, 0, 0},
    {" 5", 10, 0, 0},
    {"4294967297", 10, 1, 10},     // wraps modulo 2^32
    {"2147483648", 10, -2147483647 - 1, 10},
    {"-2147483648", 10, -2147483647 - 1, 11},
    {"99999999999", 10, 1215752191, 11}, // 99999999999 - 23 * 2^32
    {"zz", 36, 0, 0},              // no digit above F
    {"Ab", 11, 10, 1},             // 'b' is not below 11
    {"10", 0, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    Case const& c = cases[i];
    // Starting from -1 shows that the count is written even when nothing is consumed.
    int consumed = -1;
    int value = c.text.GetInt32(c.radix, &consumed);
    EXPECT_EQ(value, c.value) << Text(c.text);
    EXPECT_EQ(consumed, c.consumed) << Text(c.text);
  }
  EXPECT_EQ(cases[0].text.GetInt32(10, nullptr), -42); // consumed may be null
}

// ---- Allocations -------------------------------------------------------------------------------------------------

TEST(MStringAllocations, ShortTextsAndCopiesOfHeapStringsAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook in this build";
  MString heap = Copied(Letters(300));
  MString longLiteral("a literal text that is certainly longer than fifty-nine characters, so it is long");
  // Built before the counter starts, so that the allocation of the std::string itself is not
  // counted.
  std::string runtime = Letters(59);
  // Blocks of 60 characters come from the thread's pool: one made and freed first leaves room there, so the block
  // below is the one allocation rather than that and a new slab.
  (void)Copied(Letters(60));
  {
    MAllocationCounter counter;
    MString a = Copied(runtime);                 // 59 characters: inline
    MString b(a);                                // copy of an inline text
    MString c(heap);                             // copy of a heap text: shared
    MString d;
    d = heap;
    MStringT<24> e(heap);                        // shared across capacities
    MString f(longLiteral);                      // literals are referenced
    MString g = MString::InitializeInt(-123456789, 10, 0, MChar(' '));
    MString h = MString::InitializeFloat(3.14159, 4);
    MString i = a.GetSubString(3, 20);
    MString j = heap.GetSubString(0, 300);       // the whole text: shared
    a << MString("x");                           // 60 characters: the one block of this scope
    // Back at 59 characters, a keeps its block, so the deletion adds no allocation.
    a.Delete(59, 1);
    b.LowerCase();
    bool equal = c == d;
    int found = heap.SearchT(MString("xyz"));
    MString k = MString::Format("{0}-{1:03}").arg(7).arg(8);
    // The count is taken before the checks, so that anything the test framework allocates stays
    // out of it.
    long long count = counter.GetCount();
    EXPECT_TRUE(equal);
    EXPECT_GE(found, 0);
    (void)e;
    (void)f;
    (void)g;
    (void)h;
    (void)i;
    (void)j;
    (void)k;
    // a grew to 60 characters once: exactly that one block.
    EXPECT_EQ(count, 1);
  }
  std::string sixty = Letters(60);
  {
    // A control for the scope above: if the hook counted nothing, that scope would not notice
    // allocations it should reject. One block for 60 characters must show up as exactly 1.
    MAllocationCounter counter;
    MString x = Copied(sixty);
    EXPECT_EQ(counter.GetCount(), 1); // the counter sees what it should
  }
}

// Widening of bytes at every length past two vector steps and every place: each byte becomes its own code, and
// nothing is written past the last character (a rest after eight or more is widened again, overlapping).
TEST(MWidenBytesTest, EveryLengthAndPlaceWidensEachByteAndWritesNoFurther)
{
  unsigned char bytes[64];
  // 37 is odd, so the 64 bytes all differ and a misplaced one is noticed. Many are above 127,
  // beginning with 200, which must widen to 0x00C8 and not be sign-extended to 0xFFC8.
  for (int k = 0; k < 64; ++k)
    bytes[k] = static_cast<unsigned char>(k * 37 + 200);
  // The 16 offsets cover each alignment within a 16-byte step. Offset and length together stay at
  // 48 or below, inside the 64 source bytes.
  for (int offset = 0; offset < 16; ++offset)
    for (int n = 0; n + offset <= 48; ++n)
    {
      MChar out[64];
      // The fill value is above 255, so no widened byte can equal it and any stray write shows.
      for (MChar& c : out)
        c = MChar(0xBEEF);
      // Writing from out + 1 leaves a guard before the text as well as after it. At length 0 both
      // guards are neighbours and must be untouched.
      MStringDetail::WidenBytes(bytes + offset, n, out + 1);
      EXPECT_EQ(out[0].Code, 0xBEEF) << n << " at " << offset;
      for (int k = 0; k < n; ++k)
        ASSERT_EQ(out[1 + k].Code, bytes[offset + k]) << k << " of " << n << " at " << offset;
      EXPECT_EQ(out[1 + n].Code, 0xBEEF) << n << " at " << offset;
    }
}
