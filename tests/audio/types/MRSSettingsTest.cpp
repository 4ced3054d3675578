/*
 * Checks the settings record of MRS: its defaults, its three value pools, its copies, and the
 * 48-bit random generator it carries. The generator is held against the C library's own drand48
 * family, called from an inline Python script, by replaying each draw from a saved state. The
 * remaining tests cover the sort orders and names used with the pools. State matters throughout:
 * each draw advances the record's generator, so tests that compare several forms of one draw put
 * the state back in between.
 */
#include "audio/types/MRSSettings.h"

#include "parameters/MParameterEnum.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  // The generator works modulo 2^48; the arithmetic below runs in 64 bits and is cut down with
  // this mask.
  constexpr std::uint64_t Mask48 = (std::uint64_t(1) << 48) - 1;

  // The state that steps to `next`: the recurrence run backwards with the multiplier's inverse modulo 2^48.
  std::uint64_t StateBefore(std::uint64_t next)
  {
    std::uint64_t const a = 0x5DEECE66Dull;
    // An odd number is its own inverse modulo 8, so the start has 3 correct bits and each round
    // doubles them: 6, 12, 24, 48, 96. Six rounds are more than the 48 bits need.
    std::uint64_t inverse = a; // Newton's iteration for the inverse of an odd number modulo a power of two
    for (int i = 0; i < 6; ++i)
      inverse *= 2 - a * inverse;
    return ((next - 11) * inverse) & Mask48;
  }

  // One step of the generator: the state after the step, and the 32-bit draw, which is that state
  // shifted right by 16.
  struct Draw
  {
    std::uint64_t state;
    std::uint32_t value;
  };

  // glibc's drand48 family is the same recurrence: seed48 loads the state, jrand48 steps its own copy and returns
  // bits 16..47 as a signed number, mrand48 does the same on the seeded state.
  std::vector<Draw> GlibcDraws(std::uint64_t state, int count)
  {
    // jrand48 updates x in place, so the printed state is the one after the draw. Masking with
    // 0xFFFFFFFF turns the signed result into the unsigned draw, -1 becoming 4294967295. The
    // assert stops the script if the two functions ever disagree.
    MPythonOracle oracle = MPythonOracle::Inline(
        "import ctypes, ctypes.util, sys\n"
        "libc = ctypes.CDLL(ctypes.util.find_library('c'))\n"
        "libc.jrand48.restype = ctypes.c_long\n"
        "libc.mrand48.restype = ctypes.c_long\n"
        "state, count = int(sys.argv[1], 16), int(sys.argv[2])\n"
        "words = lambda s: (ctypes.c_ushort * 3)(s & 0xFFFF, (s >> 16) & 0xFFFF, (s >> 32) & 0xFFFF)\n"
        "x = words(state)\n"
        "libc.seed48(words(state))\n"
        "for i in range(count):\n"
        "    v = libc.jrand48(x) & 0xFFFFFFFF\n"
        "    m = libc.mrand48() & 0xFFFFFFFF\n"
        "    assert v == m\n"
        "    print('%x %x' % (x[0] | x[1] << 16 | x[2] << 32, v))\n");
    std::ostringstream hex;
    // The state goes over as bare hexadecimal digits because the script parses it with base 16;
    // the count is decimal.
    hex << std::hex << state;
    oracle.Argument(hex.str()).Argument(std::to_string(count));
    // EXPECT is needed here, since the ASSERT macros return without a value and do not compile in
    // a function that returns a vector. After a failed run the list may be short, so the caller
    // checks its size.
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<Draw> draws;
    std::istringstream answer(oracle.Output());
    std::string s, v;
    while (answer >> s >> v)
      draws.push_back({std::stoull(s, nullptr, 16), static_cast<std::uint32_t>(std::stoull(v, nullptr, 16))});
    return draws;
  }
} // namespace

TEST(RSSettings, NewRecordHasTheDefaultsEmptyPoolsAndAClockState)
{
  // Read before the record is made and again afterwards, so the clock value taken by the
  // constructor must lie between the two.
  std::uint64_t const before = MRand::ClockSeed();
  MRS::Settings r;
  EXPECT_EQ(r.independentDelays, 0);
  EXPECT_EQ(r.seedWithIndex, 0);
  EXPECT_EQ(r.fixedRate, 0);
  EXPECT_EQ(r.complexity, 4);
  EXPECT_EQ(r.length, 1.0);
  EXPECT_EQ(r.sampleRate, 0.0);
  EXPECT_EQ(r.channelCount, 1);
  EXPECT_EQ(r.size, 0.5);
  EXPECT_EQ(r.seed, -1);
  for (double v :
       {r.delayShape, r.coefficientAShape, r.coefficientBShape, r.delayWidth, r.coefficientAWidth, r.coefficientBWidth,
        r.delayMin, r.dampLowFrequency, r.dampHighFrequency, r.dampLowQ, r.dampHighQ, r.dampLowGain, r.dampHighGain})
    EXPECT_EQ(v, 0.0);
  EXPECT_EQ(r.delayMax, 1.0);
  EXPECT_EQ(r.delayOrder, MRS::Order::Random);
  EXPECT_EQ(r.coefficientAOrder, 0);
  EXPECT_EQ(r.coefficientBOrder, 0);
  EXPECT_EQ(r.dampLow, 0);
  EXPECT_EQ(r.dampHigh, 0);
  EXPECT_EQ(r.dampLowStep, 1);
  EXPECT_EQ(r.dampHighStep, 1);
  EXPECT_EQ(r.spareValue, 12.0);

  // A new pool holds no storage at all: capacity is 0 and the data pointer is null until something
  // is added or reserved.
  EXPECT_EQ(r.delays.GetCount(), 0);
  EXPECT_EQ(r.delays.GetCapacity(), 0);
  EXPECT_EQ(r.delays.GetData(), nullptr);
  EXPECT_EQ(r.coefficientsA.GetCapacity(), 0);
  EXPECT_EQ(r.coefficientsA.GetData(), nullptr);
  EXPECT_EQ(r.coefficientsB.GetCapacity(), 0);
  EXPECT_EQ(r.coefficientsB.GetData(), nullptr);
  EXPECT_EQ(r.delayCursor + r.coefficientACursor + r.coefficientBCursor, 0);
  EXPECT_EQ(r.requirements.coefficientACount + r.requirements.coefficientBCount + r.requirements.delayCount, 0);

  std::uint64_t const state = r.GetRandomState();
  EXPECT_LT(state, std::uint64_t(1) << 32);
  std::uint64_t const after = MRand::ClockSeed();
  // Both differences are taken modulo 2^32, so the check holds even if the clock wraps in between:
  // before 0xFFFFFFFF, state 0 and after 1 give 1 <= 2.
  EXPECT_LE((state - before) & 0xFFFFFFFFull, (after - before) & 0xFFFFFFFFull) << "state is the clock's milliseconds";

  EXPECT_STREQ(MRS::Order::Names[0], "Random");
  EXPECT_STREQ(MRS::Order::Names[2], "Up (2 sets)");
  EXPECT_STREQ(MRS::Order::Names[8], "Down (4 sets)");
}

TEST(RSSettings, RecordsMadeWithinOneMillisecondStartEqual)
{
  // The two records are equal only if the clock stands still while both are made, so the test
  // retries until one attempt fits. The first that does ends the test, and FAIL is reached only
  // when none did.
  for (int attempt = 0; attempt < 1000; ++attempt)
  {
    std::uint64_t const before = MRand::ClockSeed();
    MRS::Settings a;
    MRS::Settings b;
    if (MRand::ClockSeed() != before)
      continue; // the millisecond turned over between the two: try again
    EXPECT_EQ(a.GetRandomState(), before);
    EXPECT_EQ(b.GetRandomState(), before);
    return;
  }
  FAIL() << "never made two records within one millisecond";
}

TEST(RSSettings, SetDefaultRestoresTheSettingsAndKeepsPoolsStateAndRequirements)
{
  MRS::Settings r;
  // The settings changed from here on differ from their defaults, so one that SetDefault skips
  // keeps its altered value and fails below.
  r.complexity = 9;
  r.seed = 77;
  r.seedWithIndex = 1;
  r.spareValue = 0;
  r.dampHighStep = 3;
  r.delayCursor = 2;
  r.coefficientACursor = 1;
  r.coefficientBCursor = 4;
  r.delays.Add(101);
  r.coefficientsA.Add(0.5f);
  r.decayPerSample = -0.25;
  r.requirements = {1, 0, 1};
  r.SetRandomState(0x123456789ABCull);

  // Not a full reset: pool contents, decayPerSample, requirements and the generator state all
  // survive. A caller who wants a repeatable sequence has to set the state or call Reseed as well.
  r.SetDefault();
  EXPECT_EQ(r.complexity, 4);
  EXPECT_EQ(r.seed, -1);
  EXPECT_EQ(r.seedWithIndex, 0);
  EXPECT_EQ(r.spareValue, 12.0);
  EXPECT_EQ(r.dampHighStep, 1);
  EXPECT_EQ(r.delayCursor + r.coefficientACursor + r.coefficientBCursor, 0);
  ASSERT_EQ(r.delays.GetCount(), 1);
  EXPECT_EQ(int(r.delays[0]), 101);
  EXPECT_EQ(r.coefficientsA.GetCount(), 1);
  EXPECT_EQ(r.decayPerSample, -0.25);
  EXPECT_EQ(r.requirements.delayCount, 1);
  EXPECT_EQ(r.GetRandomState(), 0x123456789ABCull);
}

TEST(RSSettings, ReseedMixesSeedIndexAndConstantOn32Bits)
{
  MRS::Settings r;
  // With seed -1 and no index the state is 0xFFFFFFFF ^ 0x0AAAAAAA = 0xF5555555, the constant's
  // 32-bit complement.
  std::uint64_t const complement = ~std::uint64_t(0x0AAAAAAA) & 0xFFFFFFFFull;
  for (int index : {0, 1, 1024, 5000})
  {
    // With the first argument false the index is ignored, so all four indices lead to the same
    // state.
    r.Reseed(false, -1, index);
    EXPECT_EQ(r.GetRandomState(), complement) << index;
  }
  r.Reseed(true, -1, 1024);
  // The index is mixed in by exclusive or, so 1024 flips just bit 10.
  EXPECT_EQ(r.GetRandomState() ^ complement, 1u << 10);
  // An index of -1 counts as 0xFFFFFFFF and must not spill into the upper half of the state. The
  // result is 0xE761032D.
  r.Reseed(true, 0x12345678, -1);
  EXPECT_EQ(r.GetRandomState(), (0xFFFFFFFFu ^ 0x12345678u ^ 0x0AAAAAAAu) & 0xFFFFFFFFull);
  EXPECT_LT(r.GetRandomState(), std::uint64_t(1) << 32);
}

TEST(RSSettings, DrawsFollowGlibcDrand48)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MRS::Settings r;
  for (auto [withIndex, seed, index] : {std::tuple{false, -1, 0}, std::tuple{true, -1, 1024}, std::tuple{true, 7, 3}})
  {
    r.Reseed(withIndex, seed, index);
    std::vector<Draw> expected = GlibcDraws(r.GetRandomState(), 64);
    ASSERT_EQ(expected.size(), 64u);
    for (Draw const& d : expected)
    {
      // Saved so that each form below can be run on this same draw; without putting it back, each
      // call would read the next one.
      std::uint64_t const before = r.GetRandomState();
      EXPECT_EQ(r.Next(), d.value);
      EXPECT_EQ(r.GetRandomState(), d.state);
      // Each form reads the same draw from the same state.
      r.SetRandomState(before);
      EXPECT_EQ(r.NextUniform(), MRS::Settings::Uniform(d.value));
      r.SetRandomState(before);
      EXPECT_EQ(r.NextSignNegative(), (d.value & 1) != 0);
      r.SetRandomState(before);
      EXPECT_EQ(r.NextChoice3(), int(d.value % 3));
      r.SetRandomState(before);
      // The last form is not rewound. It leaves the generator one step further on, which is where
      // the next expected draw begins.
      double s = r.NextSymmetric();
      EXPECT_GE(s, -1.0);
      EXPECT_LT(s, 1.0);
    }
  }
}

TEST(RSSettings, DrawFormsAtTheEnds)
{
  MRS::Settings r;
  // From state 0 a step gives 0 * a + 11 = 11, and 11 >> 16 makes the draw 0, the lowest possible.
  r.SetRandomState(0);
  unsigned int v = r.Next();
  EXPECT_EQ(r.GetRandomState(), 11u);
  EXPECT_EQ(v, 0u);
  r.SetRandomState(0);
  EXPECT_EQ(r.NextUniform(), 0.0);

  // A state whose next draw is 4294967295: neither form reaches 1.
  std::uint64_t const before = StateBefore(0xFFFFFFFF0000ull | 0x1234);
  r.SetRandomState(before);
  EXPECT_EQ(r.Next(), 4294967295u);
  r.SetRandomState(before);
  // The largest draw is replaced by 0 before scaling, so the uniform form gives 0.0 and the
  // symmetric one -1.0, keeping 1 out of both ranges.
  EXPECT_EQ(r.NextUniform(), 0.0);
  r.SetRandomState(before);
  EXPECT_EQ(r.NextSymmetric(), -1.0);
  r.SetRandomState(before);
  // 4294967295 is odd and so negative; the substituted 0 would be even and give the other sign.
  EXPECT_TRUE(r.NextSignNegative()) << "the sign reads the draw before the substitution";

  // 4294967294 is the largest draw that is scaled as it stands, so it comes closest to 1 and must
  // still round below it.
  EXPECT_LT(MRS::Settings::Uniform(4294967294u), 1.0);
  EXPECT_LT(MRS::Settings::Symmetric(4294967294u), 1.0);
  EXPECT_EQ(MRS::Settings::Symmetric(0), -1.0);
}

TEST(RSSettings, CopiesCarryPoolsAndGeneratorState)
{
  MRS::Settings a;
  a.seed = 5;
  a.delays.Add(17);
  a.delays.Add(19);
  a.coefficientsB.Add(-0.75f);
  a.SetRandomState(0xABCDEF012345ull);
  MRS::Settings b(a);
  EXPECT_EQ(b.seed, 5);
  ASSERT_EQ(b.delays.GetCount(), 2);
  EXPECT_EQ(int(b.delays[1]), 19);
  EXPECT_EQ(b.coefficientsB[0], -0.75f);
  EXPECT_EQ(b.GetRandomState(), a.GetRandomState());
  // Both records make the same draw and are level again; the extra step of a alone then has to
  // leave b where it was.
  EXPECT_EQ(a.Next(), b.Next());
  a.Next();
  EXPECT_NE(a.GetRandomState(), b.GetRandomState()) << "separate generators after the copy";

  MRS::Settings c;
  c = a;
  EXPECT_EQ(c.GetRandomState(), a.GetRandomState());
  EXPECT_EQ(c.delays.GetCount(), 2);
  MRS::Settings& self = c;
  // An assignment that emptied its own pools before reading the source would leave no delays here.
  c = self;
  EXPECT_EQ(c.delays.GetCount(), 2) << "assigning a record to itself keeps it";

  MList<MRS::Settings, 2> perChannel;
  perChannel.SetCount(3, true);
  ASSERT_EQ(perChannel.GetCount(), 3);
  EXPECT_EQ(perChannel[2]->complexity, 4);
  // With false as second argument a smaller count is ignored and three records remain; only true
  // lets the list shrink.
  perChannel.SetCount(1, false);
  EXPECT_EQ(perChannel.GetCount(), 3);
  perChannel.SetCount(1, true);
  EXPECT_EQ(perChannel.GetCount(), 1);
}

TEST(RSSettings, AbsoluteValueOrdersAreStable)
{
  MRS::Settings::CoefficientList values;
  for (float v : {-0.5f, 0.25f, 0.5f, -0.1f, 0.0f})
    values.Add(v);
  // -0.5 and 0.5 tie in absolute value and keep their order of insertion in both directions, so
  // the descending result is not simply the ascending one reversed.
  values.MergeSort(MRS::Settings::MFloatAbsSortUp());
  std::vector<float> up(values.begin(), values.end());
  EXPECT_EQ(up, (std::vector<float>{0.0f, -0.1f, 0.25f, -0.5f, 0.5f}));
  values.MergeSort(MRS::Settings::MFloatAbsSortDown());
  std::vector<float> down(values.begin(), values.end());
  EXPECT_EQ(down, (std::vector<float>{-0.5f, 0.5f, 0.25f, -0.1f, 0.0f}));
}

TEST(RSSettings, OrderNamesReadBackAndBindAParameter)
{
  EXPECT_EQ(MRS::Order::Count, 9);
  // A name's position in Names is also its enum value, so the table and the enum have to be kept
  // in the same order.
  for (int i = 0; i < MRS::Order::Count; ++i)
    EXPECT_EQ(MRS::Order::ParseString(MStringT<60>(MRS::Order::Names[i])), i) << MRS::Order::Names[i];
  EXPECT_EQ(MRS::Order::ParseString(MStringT<60>("down (3 SETS)")), MRS::Order::Down3Sets);
  EXPECT_EQ(MRS::Order::ParseString(MStringT<60>("")), MRS::Order::Fallback);
  // An unknown name is no error: it reads as Random, even when it resembles a valid one.
  EXPECT_EQ(MRS::Order::ParseString(MStringT<60>("Up (5 sets)")), MRS::Order::Random);

  MParameterEnumT<MRS::Order> order;
  EXPECT_EQ(order.GetParameterValueCount(), 9);
  EXPECT_EQ(order.ParseEName(MStringT<60>("Down (4 sets)")), 8);
}

TEST(RSSettings, ReserveGivesThePoolsStorageAndKeepsTheirValues)
{
  MRS::Settings r;
  r.delays.Add(7);
  // The arguments are the sizes for delays, coefficientsA and coefficientsB. Capacity may come out
  // larger than asked, hence the >= checks, while a request for 0 leaves an empty pool without
  // storage.
  r.Reserve(256, 3, 0);
  EXPECT_GE(r.delays.GetCapacity(), 256);
  EXPECT_EQ(r.delays.GetCount(), 1);
  EXPECT_EQ(int(r.delays[0]), 7);
  EXPECT_GE(r.coefficientsA.GetCapacity(), 3);
  EXPECT_EQ(r.coefficientsB.GetCapacity(), 0);
  r.Reserve(4, 0, 0);
  EXPECT_GE(r.delays.GetCapacity(), 256) << "never shrinks";
}
