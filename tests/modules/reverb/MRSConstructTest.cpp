// The structure language's compiler: the texts that build trees, the six errors with their exact messages, the
// refusal of a parent that takes no children, that a failed call leaves no processor alive, and the parameter
// readers, and the memory limit: over it a compile fails before any state is built, within it the tree is the
// same and its initialised state stays within the estimate.
#include "RSTestProcessors.h"

#include "kernel/system/MException.h"
#include "audio/types/MRSSettings.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSTokens.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>
#include <string>

// Every object made with plain new in this program is counted while it lives, so a failed compile can be checked
// for processors it left behind; its bytes are counted too, with the peak since the last reset.
namespace
{
  std::atomic<long> LiveObjects{0};
  std::atomic<long long> LiveBytes{0};
  std::atomic<long long> PeakBytes{0};

  /// Starts a new peak from what lives now; answers that.
  long long ResetPeak()
  {
    long long const now = LiveBytes.load();
    PeakBytes = now;
    return now;
  }
} // namespace

void* operator new(std::size_t size)
{
  void* p = std::malloc(size ? size : 1);
  if (!p)
    throw std::bad_alloc();
  ++LiveObjects;
  long long const now = LiveBytes += static_cast<long long>(malloc_usable_size(p));
  long long peak = PeakBytes.load();
  while (now > peak && !PeakBytes.compare_exchange_weak(peak, now))
  {
  }
  return p;
}
void operator delete(void* p) noexcept
{
  if (p)
  {
    --LiveObjects;
    LiveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
  }
}
void operator delete(void* p, std::size_t) noexcept
{
  operator delete(p);
}

using RSTest::Shape;
using RSTest::Text;

namespace
{
  struct Case
  {
    char const* text;
    int count;
    char const* result; ///< the tree's shape, or the message of the error
  };

  std::string Compile(char const* text, int count)
  {
    try
    {
      return Shape(MRS::Construct(MStringT<60>(text), count).get());
    }
    catch (MException const& e)
    {
      EXPECT_TRUE(e.GetContext().IsEmpty()) << text;
      EXPECT_EQ(e.GetCode(), 0) << text;
      return Text(e.GetMessage());
    }
  }

  char const* const Multiply = "Incorrect algorithm - multiply without parent processor.";
  char const* const Above100 = "Count above 100 cannot be accepted.";
  char const* const End = "Unexpected end of the algorithm.";
} // namespace

// The worked examples of the language with the serial group in every place, then its edge cases.
TEST(RSConstruct, TextsGiveTreesOrExactErrors)
{
  Case const cases[] = {
      {"s", 1, "s"},
      {"s(0.05);s;s", 1, "s[s,s,s]"},
      {"s[4s];2s", 1, "s[s[s,s,s,s],s,s]"},
      {"#s", 3, "s[s,s,s]"},
      {"2s[s;s]", 1, "s[s[s,s],s[s,s]]"},
      {"[s;s]", 1, "s[s,s]"},
      {"s s", 1, "Unknown processor 'ss'."},
      {"s2", 1, "Unknown processor 's2'."},
      {";2s", 1, Multiply},
      {"101s", 1, Above100},
      {"s[2", 1, End},
      {"s[2]", 1, "Incorrect algorithm definition at ']'."},
      // Texts without elements.
      {"", 1, "none"},
      {" \t\r\n ", 1, "none"},
      {";;;", 1, "none"},
      {"]", 1, "none"},
      // Names in any letter case, in either form; only ";" separates names.
      {"SERIAL", 1, "s"},
      {"Serial;S", 1, "s[s,s]"},
      {"sx", 1, "Unknown processor 'sx'."},
      {"c2", 1, "Unknown processor 'c2'."},
      {"s;", 1, "s[s]"},
      {"s]s", 1, "s[s]"},
      {"]s", 1, "s[s]"},
      {"s[s]s", 1, "s[s[s],s]"},
      {"s.s", 1, "Incorrect algorithm definition at '.s'."},
      {"\xE9s", 1, "Incorrect algorithm definition at '\xC3\xA9s'."},
      // Counts: 0 builds nothing and looks nothing up; "#" is the count argument.
      {"0qq", 1, "s"},
      {"0s;s", 1, "s[s]"},
      {";0s;s", 1, "s"},
      {";1s", 1, "s"},
      {"0s[s]", 1, "s[s[s]]"},
      {"#s", 0, "s"},
      {"#s", 101, Above100},
      {";#s", 2, Multiply},
      {";101s", 1, Multiply},
      {";0s", 1, "none"},
      {";0", 1, End},
      {"s[101s]", 1, Above100},
      {"99999999999999999999s", 1, Above100},
      {"3", 1, End},
      {"s[#", 1, End},
      {"2[s]", 1, "s[s[s],s[s]]"},
      {"s[2[s[s]]]", 1, "s[s[s[s]],s[s[s]]]"},
      // Parameters: nested parentheses stay inside, an unclosed "(" takes the rest, a list must come after them.
      {"s(a(b);c)s", 1, "s[s,s]"},
      {"s(x[y]z)", 1, "s"},
      {"s(abc", 1, "s"},
      {"s(a)(b)", 1, "Incorrect algorithm definition at '(b)'."},
      {"s[s](1)", 1, "Incorrect algorithm definition at '(1)'."},
      {"(s)", 1, "Incorrect algorithm definition at '(s)'."},
      // An unclosed "[" takes the rest as children.
      {"s[s;s", 1, "s[s,s]"},
      {"s[s[s", 1, "s[s[s]]"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Compile(c.text, c.count), c.result) << '"' << c.text << "\" count " << c.count;

  // A hundred repetitions are still accepted.
  std::string hundred = "s[s";
  for (int i = 1; i < 100; ++i)
    hundred += ",s";
  EXPECT_EQ(Compile("#s", 100), hundred + "]");
}

TEST(RSConstruct, RepeatedElementsGetSeparateEqualSubtrees)
{
  std::unique_ptr<MRS::Processor> tree = MRS::Construct(MStringT<60>("3s[2s[s]]"), 1);
  auto& root = dynamic_cast<MRS::Serial&>(*tree);
  ASSERT_EQ(root.GetChildCount(), 3);
  EXPECT_NE(&root.GetChild(0), &root.GetChild(1));
  EXPECT_NE(&root.GetChild(1), &root.GetChild(2));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Shape(&root.GetChild(i)), "s[s[s],s[s]]");
}

TEST(RSConstruct, TheCallersTextIsUnchanged)
{
  MStringT<60> text("s; s [s] ;s(1)");
  MStringT<60> const copy(text);
  EXPECT_EQ(Shape(MRS::Construct(text, 1).get()), "s[s,s[s],s]");
  EXPECT_EQ(Text(text), Text(copy));
}

TEST(RSConstruct, AParentThatRefusesChildrenFailsWithTheNameAndKeepsNothing)
{
  std::vector<std::string> log;
  RSTest::Probe parent(log, "parent");
  struct Refusal
  {
    char const* text;
    char const* message;
  };
  for (Refusal const& r : {Refusal{"s", "Could not add 's', parent doesn't accept subprocessors."},
                           Refusal{"Serial(1)[s]", "Could not add 'Serial', parent doesn't accept subprocessors."},
                           Refusal{"[s]", "Could not add '', parent doesn't accept subprocessors."}})
  {
    for (int run = 0; run < 2; ++run) // the first run warms up what formatting messages may keep
    {
      long const before = LiveObjects.load();
      MStringT<60> text(r.text);
      try
      {
        MRS::Construct_(text, 1, &parent, 0);
        ADD_FAILURE() << r.text << " was accepted";
      }
      catch (MException const& e)
      {
        EXPECT_EQ(Text(e.GetMessage()), r.message);
        EXPECT_TRUE(e.GetContext().IsEmpty());
        EXPECT_EQ(e.GetCode(), 0);
      }
      if (run == 1)
      {
        EXPECT_EQ(LiveObjects.load(), before) << r.text << ": the refused processor was destroyed";
      }
    }
  }
  EXPECT_EQ(log, std::vector<std::string>{}) << "the parent was asked only to add";
}

TEST(RSConstruct, AFailedCompileLeavesNoProcessorAlive)
{
  for (char const* text : {"s;s;s[s;s;q]", "2s[s;s;s;s]qz", "#s[3s[s]];s[2", "[s;s[s]];2s[9s];s[s](1)", "s[s[s[s[c2"})
    for (int run = 0; run < 2; ++run)
    {
      long const before = LiveObjects.load();
      EXPECT_THROW(MRS::Construct(MStringT<60>(text), 4), MException) << text;
      if (run == 1)
      {
        EXPECT_EQ(LiveObjects.load(), before) << text;
      }
    }
  long const before = LiveObjects.load();
  {
    auto tree = MRS::Construct(MStringT<60>("#s[3s[s]]"), 4);
    EXPECT_GT(LiveObjects.load(), before + 4 * 7 - 1);
  }
  EXPECT_EQ(LiveObjects.load(), before) << "a tree frees everything with its root";
}

namespace
{
  MRS::MemoryLimit Limit(std::size_t bytes)
  {
    MRS::MemoryLimit limit;
    limit.bytes = bytes;
    limit.settings.sampleRate = 48000;
    limit.settings.channelCount = 2;
    limit.channels = 2;
    return limit;
  }
} // namespace

// Texts whose state would take gigabytes (thousands of feedback networks, long delays and windows): refused with
// the limit's message, having held no more than a small part of the limit at any time, and leaving nothing alive.
TEST(RSConstruct, AStructureOverTheMemoryLimitFailsBeforeItsStateIsBuilt)
{
  std::size_t const limit = std::size_t(64) << 20;
  for (char const* text : {"90[100fdn]", "100[100xfdn(256)]", "2s[100[100fdn4]]", "100[100d(60000)]",
                           "100[100transient(1;0;60;0)]", "50[50r]", "fdn(256)[100[100c]]"})
    for (int run = 0; run < 2; ++run)
    {
      long const objects = LiveObjects.load();
      long long const bytes = ResetPeak();
      try
      {
        MRS::Construct(MStringT<60>(text), 4, Limit(limit));
        ADD_FAILURE() << text << " was accepted";
      }
      catch (MException const& e)
      {
        EXPECT_EQ(Text(e.GetMessage()), "Algorithm needs more than 64 MB of memory.") << text;
        EXPECT_TRUE(e.GetContext().IsEmpty());
        EXPECT_EQ(e.GetCode(), 0);
      }
      EXPECT_LT(PeakBytes.load() - bytes, 4 << 20) << text << ": no state was built";
      if (run == 1)
      {
        EXPECT_EQ(LiveObjects.load(), objects) << text;
      }
    }
}

// Within the limit a compile gives the tree an unlimited one gives, and initialising it for two channels holds no
// more than its estimate: a limit one byte below the bytes it really took refuses the text.
TEST(RSConstruct, WithinTheLimitTheTreeIsTheSameAndItsStateStaysWithinTheEstimate)
{
  for (char const* text : {"r", "rpd[fdn(8)]", "fdn", "xfdn(64)[4c]", "4fdn4d", "d(1000);d", "8a;4x",
                           "transient(1;0;2;0)", "s[10cb;p[3an;2cn]]"})
  {
    MRS::MemoryLimit const limit = Limit(std::size_t(1) << 30);
    std::unique_ptr<MRS::Processor> tree = MRS::Construct(MStringT<60>(text), 4, limit);
    ASSERT_NE(tree, nullptr) << text;
    EXPECT_EQ(Shape(tree.get()), Shape(MRS::Construct(MStringT<60>(text), 4).get())) << text;

    long long const before = ResetPeak();
    {
      MRS::Settings records[2];
      for (int c = 0; c < 2; ++c)
      {
        records[c].Generate(*tree, limit.settings, 1024 * c, c ? &records[0] : nullptr);
        tree->Initialize(c, records[c]);
      }
      tree->Reset();
    }
    long long const used = std::max(LiveBytes.load(), PeakBytes.load()) - before;
    ASSERT_GT(used, 0) << text;
    EXPECT_THROW(MRS::Construct(MStringT<60>(text), 4, Limit(std::size_t(used) - 1)), MException)
        << text << ": state of " << used << " bytes";
  }
}

TEST(RSConstruct, TheTokenTableNamesTheSerialGroupInBothForms)
{
  auto tokens = MRS::GetTokens();
  ASSERT_FALSE(tokens.empty());
  EXPECT_STREQ(tokens[0].ShortForm, "s");
  EXPECT_STREQ(tokens[0].LongForm, "serial");
  for (char const* name : {"s", "S", "serial", "SeRiAl", ""})
    EXPECT_NE(dynamic_cast<MRS::Serial*>(MRS::CreateProcessor(MStringT<60>(name)).get()), nullptr) << name;
  EXPECT_THROW(MRS::CreateProcessor(MStringT<60>("serials")), MException);
}

TEST(RSParameters, NextParameterPleaseStepsPastTheFirstSemicolon)
{
  struct Step
  {
    char const* text;
    char const* after;
    bool none;
  };
  for (Step const& s : {Step{"0.5;30", "30", false}, Step{"0.5;", "", true}, Step{"0.5", "0.5", true},
                        Step{";", "", true}, Step{"", "", true}, Step{"a;b;c", "b;c", false}})
  {
    MStringT<60> text(s.text);
    EXPECT_EQ(MRS::NextParameterPlease(text), s.none) << s.text;
    EXPECT_EQ(Text(text), s.after) << s.text;
  }
}

TEST(RSParameters, IntegerFieldsReadAMinusAndDigitsAndSaturate)
{
  struct Field
  {
    char const* text;
    int value;
  };
  for (Field const& f : {Field{"12;3", 12}, Field{"-5x", -5}, Field{"abc", 0}, Field{"", 0}, Field{"-", 0},
                         Field{"+5", 0}, Field{"007", 7}, Field{"2147483647", INT_MAX},
                         Field{"2147483648", INT_MAX}, Field{"99999999999999999999", INT_MAX},
                         Field{"-2147483648", INT_MIN}, Field{"-99999999999", INT_MIN}, Field{"1.9", 1}})
    EXPECT_EQ(MRS::IntegerParameter(MStringT<60>(f.text)), f.value) << f.text;
}
