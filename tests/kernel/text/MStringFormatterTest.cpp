// The string formatter and scanner.
#include "kernel/strings/MStringAndHash.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "kernel/text/MStringFormatter.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
  // Gives UTF-8 bytes, so results compare directly with plain literals.
  std::string Text(MStringT<60> const& s)
  {
    return MStringDetail::EncodeUtf8(s);
  }

  // One table row: fill adds the arguments to a formatter built from pattern and returns that same
  // formatter. A null expected stands for the long zero-padded result that the loop builds.
  struct FormatCase
  {
    char const* pattern;
    std::function<MStringFormatter&(MStringFormatter&)> fill;
    char const* expected;
  };
}

TEST(MStringFormatter, PatternsAndArguments)
{
  // Static because the lambdas below capture nothing and could not pass an automatic variable to
  // arg.
  static double const nan = std::numeric_limits<double>::quiet_NaN();
  // Rules the rows pin down: a placeholder without an argument yields nothing, and of several with
  // the same number the last one yields. The sign comes before the fill and is not counted in the
  // width, so -5 at width 3 is -005. A width pads only after a leading zero or a blank: {0:10}
  // leaves 7 as it is. Doubles halfway between two results go to the even digit (2.5 gives 2, 3.5
  // gives 4), and a negative that rounds to zero loses its minus.
  std::vector<FormatCase> const cases = {
    // grammar
    {"{{x}}", [](MStringFormatter& f) -> auto& { return f; }, "{x}"},
    {"no braces at all", [](MStringFormatter& f) -> auto& { return f; }, "no braces at all"},
    {"a}b", [](MStringFormatter& f) -> auto& { return f; }, "ab"},
    {"end}", [](MStringFormatter& f) -> auto& { return f; }, "end"}, // a lone '}' at the end ends the text
    {"{0} and {1}", [](MStringFormatter& f) -> auto& { return f.arg(MString("A")); }, "A and "},
    {"{1}-{0}", [](MStringFormatter& f) -> auto& { return f.arg(1).arg(2); }, "2-1"},
    {"{1} of {0}", [](MStringFormatter& f) -> auto& { return f.arg(MString("A")).arg(MString("B")); }, "B of A"},
    {"{0}{1}", [](MStringFormatter& f) -> auto& { return f.arg(MString("a")).arg(MString("b")); }, "ab"},
    {"{1}{0}", [](MStringFormatter& f) -> auto& { return f.arg(MString("a")).arg(MString("b")); }, "ba"},
    {"{2}{0}{1}", [](MStringFormatter& f) -> auto& { return f.arg(MString("a")).arg(MString("b")).arg(MString("c")); },
     "cab"},
    {"{0}, again {0}", [](MStringFormatter& f) -> auto& { return f.arg(MString("x")); }, ", again x"},
    {"{}{x}", [](MStringFormatter& f) -> auto& { return f.arg(7); }, "7"}, // both are placeholder 0; the last wins
    {"{12x}", [](MStringFormatter& f) -> auto& { return f; }, ""},
    // integers
    {"{0:04}", [](MStringFormatter& f) -> auto& { return f.arg(7); }, "0007"},
    {"{0 5}", [](MStringFormatter& f) -> auto& { return f.arg(-42); }, "-   42"},
    {"{0:03}", [](MStringFormatter& f) -> auto& { return f.arg(-5); }, "-005"},
    {"{0x}", [](MStringFormatter& f) -> auto& { return f.arg(255); }, "FF"},
    {"{0x}", [](MStringFormatter& f) -> auto& { return f.arg(-255); }, "-FF"},
    {"{0x;02}", [](MStringFormatter& f) -> auto& { return f.arg(10); }, "0A"},
    {"{0+}", [](MStringFormatter& f) -> auto& { return f.arg(5); }, "+5"},
    {"{0+}", [](MStringFormatter& f) -> auto& { return f.arg(0); }, "0"},
    {"{0+}", [](MStringFormatter& f) -> auto& { return f.arg(-5); }, "-5"},
    {"{0+:03}", [](MStringFormatter& f) -> auto& { return f.arg(5u); }, "+005"},
    {"{0:10}", [](MStringFormatter& f) -> auto& { return f.arg(7); }, "7"},
    {"{0:010}", [](MStringFormatter& f) -> auto& { return f.arg(7); }, "0000000007"},
    {"{0 10}", [](MStringFormatter& f) -> auto& { return f.arg(7); }, "         7"},
    {"{0.6}", [](MStringFormatter& f) -> auto& { return f.arg(10); }, "10"}, // integers ignore the precision
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(std::numeric_limits<long long>::min()); },
     "-9223372036854775808"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(18446744073709551615ull); }, "18446744073709551615"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(true); }, "1"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(char('A')); }, "65"},
    // doubles
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(1.0); }, "1.0000"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(0.25); }, "0.2500"},
    {"{0.12}", [](MStringFormatter& f) -> auto& { return f.arg(0.1); }, "0.1"},
    {"{0.2}", [](MStringFormatter& f) -> auto& { return f.arg(-1e-7); }, "0.00"},
    {"{0.0}", [](MStringFormatter& f) -> auto& { return f.arg(2.5); }, "2"},
    {"{0.0}", [](MStringFormatter& f) -> auto& { return f.arg(3.5); }, "4"},
    {"{0+.1}", [](MStringFormatter& f) -> auto& { return f.arg(0.01); }, "+0.0"},
    {"{0+}", [](MStringFormatter& f) -> auto& { return f.arg(1e-11); }, "0.0000"},
    {"{0+}", [](MStringFormatter& f) -> auto& { return f.arg(nan); }, "nan"},
    {"{0.0}", [](MStringFormatter& f) -> auto& { return f.arg(-nan); }, "nan"},
    {"{0:08.2x}", [](MStringFormatter& f) -> auto& { return f.arg(1.5); }, "1.50"}, // width, fill and x do not apply
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(1.5f); }, "1.5000"},
    // clamps and ignored numbers
    {"{0.-5}", [](MStringFormatter& f) -> auto& { return f.arg(2.5); }, "2"},
    {"{0.99}", [](MStringFormatter& f) -> auto& { return f.arg(0.5); }, "0.5"},
    {"{0:099}", [](MStringFormatter& f) -> auto& { return f.arg(1); }, nullptr},
    {"{0 -5}", [](MStringFormatter& f) -> auto& { return f.arg(1); }, "1"},
    {"<{32}{-1}{999}>", [](MStringFormatter& f) -> auto& { return f.arg(1).arg(2); }, "<>"},
    {"{1}", [](MStringFormatter& f) -> auto& { return f.arg(MString("skipped")).arg(MString("B")); }, "B"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(1).arg(2).arg(3); }, "1"},
    // strings, keys, formatters and texts with braces
    {"[{0:05}]", [](MStringFormatter& f) -> auto& { return f.arg(MString("ab")); }, "[ab]"},
    {"{0}", [](MStringFormatter& f) -> auto& { return f.arg(MStringAndHash("Key")); }, "Key"},
    {"{0}!", [](MStringFormatter& f) -> auto& { return f.arg(MString::Format("<{0}>").arg(1)); }, "<1>!"},
    {"{0}{1}", [](MStringFormatter& f) -> auto& { return f.arg(MString("{1}")).arg(MString("x")); }, "{1}x"},
    {"Could not create plugin {0}.\n\nError: {1}",
     [](MStringFormatter& f) -> auto& { return f.arg(MString("Vornhelm")).arg(MString("No memory.")); },
     "Could not create plugin Vornhelm.\n\nError: No memory."},
  };
  for (FormatCase const& c : cases)
  {
    MStringFormatter f(c.pattern);
    MString result = c.fill(f);
    // The row without an expected text asks for width 99 and gets 62 digits: 61 zeros and the 1.
    std::string expected = c.expected ? c.expected : std::string(61, '0') + "1";
    EXPECT_EQ(Text(result), expected) << c.pattern;
  }
}

TEST(MStringFormatter, LongPatternsAndPositions)
{
  // Literal text longer than one run of 255 characters, with placeholders on both sides of the run boundary.
  std::string pattern;
  std::string expected;
  // Forty pieces of ten literal characters, with numbers running 0..31 and then 0..7 again. The
  // pattern comes to 542 characters, 400 of them literal.
  for (int i = 0; i < 40; ++i)
  {
    pattern += "0123456789{" + std::to_string(i % 32) + "}";
    expected += "0123456789";
    // Numbers 0..7 appear twice, at i and at i + 32, and yield nothing the first time: i = 3 adds
    // no text, i = 35 adds <3>. Numbers 8..31 appear once and yield there.
    if (i >= 8) // numbers 8..31 occur again later: only the last occurrence yields
      expected += (i < 32 && i + 32 >= 40) || i >= 32 ? "<" + std::to_string(i % 32) + ">" : "";
    else
      expected += i + 32 < 40 ? "" : "<" + std::to_string(i) + ">";
  }
  MStringFormatter f(MString(pattern.c_str()));
  // Thirty-two arguments, one for each number in the pattern.
  for (int i = 0; i < 32; ++i)
    f.arg(MString(("<" + std::to_string(i) + ">").c_str()));
  EXPECT_EQ(Text(f.GetString()), expected);
}

TEST(MStringFormatter, UnterminatedPlaceholderThrows)
{
  // In "{{{" the first two braces are an escaped one and the third opens a placeholder that never
  // closes. In "{0}{1." the complete first placeholder does not save the second.
  for (char const* pattern : {"ends in {0", "{", "x{0:04", "{0}{1.", "{{{"})
  {
    try
    {
      MStringFormatter f(pattern);
      // Reached only if the constructor returns: the pattern is checked there, before any argument
      // is given.
      ADD_FAILURE() << "no exception for " << pattern;
    }
    catch (MException const& e)
    {
      EXPECT_EQ(Text(e.GetMessage()), "Formatting string ends in an argument specification.");
      EXPECT_EQ(e.GetCode(), 0);
      EXPECT_TRUE(e.GetContext().IsEmpty());
    }
    // The scanner refuses the same patterns, even those whose first character already differs from
    // the text, such as "x{0:04" against "text". A bad pattern is therefore reported whatever the
    // input is.
    EXPECT_THROW(MStringScanner(pattern, "text"), MException) << pattern;
  }
  // Two braces at the very end are a complete escape, not an open placeholder.
  EXPECT_NO_THROW(MStringFormatter("{{"));
}

TEST(MStringFormatter, ResultTakenAnyTimeAndIntoEveryForm)
{
  MStringFormatter f = MString::Format("{0}+{1}={2}");
  f.arg(1);
  EXPECT_EQ(Text(f.GetString()), "1+=");
  f.arg(2).arg(3);
  MString assigned;
  assigned = f;
  // The same formatter is read three times, into an assigned string, a string type of another size
  // and a key, so reading it must not use it up.
  MStringT<24> small(f);
  MStringAndHash key;
  key.SetString(f);
  EXPECT_EQ(Text(assigned), "1+2=3");
  EXPECT_EQ(Text(small), "1+2=3");
  // The key made from the formatter must hash like one made from the literal, or lookups by
  // formatted keys would miss.
  EXPECT_EQ(key.GetHash(), MStringAndHash("1+2=3").GetHash());
}

TEST(MStringFormatter, ShortResultsAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook in this build";
  // Counting starts after the availability check, so that formatting and the construction of the
  // result are what gets measured.
  MAllocationCounter counter;
  MString s = MString::Format("{0:04}-{1:02}-{2:02} {3.2} Hz").arg(2024).arg(6).arg(11).arg(440.0);
  // Read before Text and the expectations run, since their own std::string work could add
  // allocations to the count.
  long long count = counter.GetCount();
  EXPECT_EQ(Text(s), "2024-06-11 440.00 Hz");
  EXPECT_EQ(count, 0);
}

// ---- Scanner -----------------------------------------------------------------------------------------------------

TEST(MStringScanner, ReachesPlaceholdersAndReads)
{
  {
    // The text ends after the seconds, where the pattern still wants a dot. Matching stops there
    // with three placeholders reached.
    MStringScanner s = MString::Scan("{0:02}:{1:02}:{2:02}.{3}", "12:30:45");
    EXPECT_EQ(s.GetPlaceholdersReached(), 3);
    // The targets start at -1, which no field of the text holds, so an untouched target can be
    // told from one that read 0.
    int h = -1, m = -1, sec = -1, frac = -1;
    s.arg(h).arg(m).arg(sec).arg(frac);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 30);
    EXPECT_EQ(sec, 45);
    EXPECT_EQ(frac, -1); // not reached: unchanged
  }
  {
    // The mismatch of 'H' and 'k' comes after the placeholder and does not undo its capture. The
    // precision in the pattern does not cut the value either: 2.5 is read whole.
    MStringScanner s = MString::Scan("{0.2} Hz", "2.5 kHz");
    EXPECT_EQ(s.GetPlaceholdersReached(), 1);
    double v = 0;
    s.arg(v);
    EXPECT_DOUBLE_EQ(v, 2.5);
  }
  {
    // The very first character differs, so nothing is reached and both targets keep their values.
    MStringScanner s = MString::Scan("x{0}", "abc");
    EXPECT_EQ(s.GetPlaceholdersReached(), 0);
    int v = 99;
    double d = 9.5;
    s.arg(v).arg(d);
    EXPECT_EQ(v, 99);
    EXPECT_DOUBLE_EQ(d, 9.5);
  }
  {
    MStringScanner s = MString::Scan("{0} {1} {2}", "- abc 7");
    int a = 5, b = 5, c = 5;
    s.arg(a).arg(b).arg(c);
    EXPECT_EQ(a, 0); // a lone minus sign reads 0 and moves on
    EXPECT_EQ(b, 0); // abc reads 0 and refuses every later read
    EXPECT_EQ(c, 5);
    // The count is taken after the reads: it stands at 1, the number of the placeholder whose text
    // was not a number. That puts placeholder 2 out of reach, so c keeps its 5 although the text
    // has a 7 there.
    EXPECT_EQ(s.GetPlaceholdersReached(), 1);
  }
  {
    // The x in the placeholder makes the read hexadecimal, in either letter case and with a
    // leading minus: 1f is 16 + 15 = 31.
    MStringScanner s = MString::Scan("{0x} {1x}", "1f -FF");
    long long a = 0, b = 0;
    s.arg(a).arg(b);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(b, -255);
  }
  {
    // Whitespace runs match any run; a placeholder before a blank captures up to the first blank or control.
    MStringScanner s = MString::Scan("{0}  \t{1};{{}}", "alpha\t \n beta;{}");
    // The two blanks and the tab of the pattern match the different run "\t \n " in the text. The
    // second capture ends at the semicolon, and the doubled braces match single ones.
    EXPECT_EQ(s.GetPlaceholdersReached(), 2);
    EXPECT_EQ(Text(s.GetCapture(0)), "alpha");
    EXPECT_EQ(Text(s.GetCapture(1)), "beta");
  }
  {
    // Integers wrap to the width of the target.
    MStringScanner s = MString::Scan("{0},{1},{2},{3}", "300,70000,-129,4294967297");
    char c = 0;
    short sh = 0;
    int i = 0;
    long long ll = 0;
    s.arg(c).arg(sh).arg(i).arg(ll);
    // 300 leaves 44 in a char and 70000 leaves 4464 in a short. The other two fit their targets:
    // -129 in an int, and 4294967297 (2^32 + 1) in a long long.
    EXPECT_EQ(c, static_cast<char>(300 - 256));
    EXPECT_EQ(sh, static_cast<short>(70000 - 65536));
    EXPECT_EQ(i, 127 - 256);
    EXPECT_EQ(ll, 4294967297LL);
  }
  {
    // A comma works as the decimal separator, hence the semicolon between the fields. 1e300 is
    // beyond the range of a float and arrives as infinity.
    MStringScanner s = MString::Scan("{0};{1}", "1,5;1e300");
    double d = 0;
    float f = 0;
    s.arg(d).arg(f);
    EXPECT_DOUBLE_EQ(d, 1.5);
    EXPECT_TRUE(std::isinf(f));
  }
  {
    // Placeholders outside 0..31 are met but touch no slot; pattern and text ending early are quiet.
    MStringScanner s = MString::Scan("{40}-{0}}", "a-b");
    // {40} takes the "a" and counts as reached, although its capture reads back empty. The lone
    // brace after {0} ends the pattern without disturbing the "b".
    EXPECT_EQ(s.GetPlaceholdersReached(), 2);
    EXPECT_EQ(Text(s.GetCapture(0)), "b");
    EXPECT_TRUE(s.GetCapture(40).IsEmpty());
    // With no text left the placeholder is not reached, and no exception is thrown.
    EXPECT_EQ(MString::Scan("{0}", "").GetPlaceholdersReached(), 0);
    EXPECT_EQ(MString::Scan("ab", "abc").GetPlaceholdersReached(), 0);
    EXPECT_EQ(MString::Scan("a}", "ab").GetPlaceholdersReached(), 0);
  }
  {
    MStringScanner s = MString::Scan("{0:04}-{1:02}-{2:02}", "2024-06-11");
    int y = 0, m = 0, d = 0;
    s.arg(y).arg(m).arg(d);
    // Leading zeros do not switch to octal: 06 reads as 6, and 20240000 + 600 + 11 gives the
    // number expected.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240611);
  }
}
