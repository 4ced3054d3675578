// Filter sections: designs and their failures, copies, the fourth-order sections of pairs and their preparation,
// and sections moved as raw bytes by the lists. Runs once per forced instruction-set level: everything here reaches
// the kernels through their pointers.
#include "audio/filters/MFilter.h"

#include "audio/kernels/MKernels.h"
#include "kernel/containers/MList.h"
#include "kernel/containers/MRelocatable.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

static_assert(MIsRelocatable<MFilter>);

namespace
{
  double Coefficient(MFilter const& f, int k)
  {
    double const c[5] = {f.B0, f.A1, f.B1, f.A2, f.B2};
    return c[k];
  }

  void ExpectSameCoefficients(MFilter const& a, MFilter const& b)
  {
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(Coefficient(a, k), Coefficient(b, k)) << "coefficient " << k;
  }
} // namespace

TEST(MFilter, ANewSectionIsAllZeros)
{
  MFilter f;
  EXPECT_EQ(f.Type, 0);
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(Coefficient(f, k), 0.0);
  EXPECT_FALSE(f.Changed);
  EXPECT_FALSE(f.AllowOrder4);
  EXPECT_EQ(f.Arrays, nullptr);
  EXPECT_EQ(f.Order4, nullptr);
}

TEST(MFilter, InvalidTypesThrowAfterStoringTheDesignFields)
{
  MFilter f;
  f.Initialize(MFilterType::LowPass, 0.0, 1000.0, 48000.0, 0.7);
  MFilter const before = f;
  f.Changed = false;
  try
  {
    f.Initialize(static_cast<MFilterType::Enum>(16), 3.0, 2000.0, 44100.0, 2.0);
    FAIL() << "type 16 was accepted";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(e.GetMessage(), MStringT<60>("Invalid filter type."));
    EXPECT_EQ(e.GetCode(), 2);
    EXPECT_TRUE(e.GetContext().IsEmpty());
  }
  EXPECT_EQ(f.Type, 16);
  EXPECT_EQ(f.Frequency, 2000.0);
  EXPECT_EQ(f.SampleRate, 44100.0);
  EXPECT_EQ(f.Q, 2.0);
  EXPECT_EQ(f.Gain, 3.0);
  EXPECT_EQ(f.Omega, 2000.0 * 6.283185307179586 / 44100.0);
  EXPECT_EQ(f.CosOmega, std::cos(f.Omega));
  EXPECT_TRUE(f.Changed);
  ExpectSameCoefficients(f, before);

  // The multiplier form knows only the second-order types.
  for (int type : {-1, 6, 7, 11, 12, 15, 16, 1000})
  {
    MFilter g;
    g.Initialize(MFilterType::Peak, 6.0, 1000.0, 48000.0, 1.0);
    g.Type = type;
    g.Changed = false;
    EXPECT_THROW(g.InitializeWithMultiplier(2.0), MException) << "type " << type;
    EXPECT_TRUE(g.Changed);
  }
}

TEST(MFilter, SpecialDesigns)
{
  // Peak at 0 dB is the identity: numerator and denominator agree.
  MFilter identity;
  identity.Initialize(MFilterType::Peak, 0.0, 1234.0, 48000.0, 0.9);
  EXPECT_EQ(identity.B0, 1.0);
  EXPECT_EQ(identity.B1, -identity.A1);
  EXPECT_EQ(identity.B2, -identity.A2);

  // The analog peak falls back to the digital one when its multiplier is within 1e-5 of 1.
  MFilter analog, digital;
  analog.Initialize(MFilterType::PeakAnalog, 1e-4, 5000.0, 48000.0, 2.0);
  digital.Initialize(MFilterType::Peak, 1e-4, 5000.0, 48000.0, 2.0);
  ExpectSameCoefficients(analog, digital);
  analog.Initialize(MFilterType::PeakAnalog, 0.01, 5000.0, 48000.0, 2.0);
  EXPECT_NE(analog.B0, digital.B0);

  // First-order types ignore gain and Q and keep the second-order intermediates.
  for (auto type : {MFilterType::LowPass6, MFilterType::HighPass6, MFilterType::AllPass1, MFilterType::LowPassFixedZero,
                    MFilterType::HighPassFixedZero, MFilterType::LowPassBilinear, MFilterType::HighPassBilinear})
  {
    MFilter f;
    f.Initialize(MFilterType::Peak, 6.0, 300.0, 48000.0, 3.0);
    double const gain = f.Gain, cosOmega = f.CosOmega, alpha = f.Alpha;
    f.Initialize(type, -20.0, 900.0, 48000.0, 0.1);
    MFilter g;
    g.Initialize(type, 5.0, 900.0, 48000.0, 7.0);
    ExpectSameCoefficients(f, g);
    EXPECT_EQ(f.Gain, gain);
    EXPECT_EQ(f.CosOmega, cosOmega);
    EXPECT_EQ(f.Alpha, alpha);
    EXPECT_EQ(f.A2, 0.0);
    EXPECT_EQ(f.B2, 0.0);
    EXPECT_EQ(f.Q, 0.1);
  }
}

TEST(MFilter, ComplementaryFirstOrderPairsSumToOne)
{
  // H12 + H13 = 1 at every frequency: the numerators add up to the shared denominator 1 − A1·z⁻¹.
  for (double hz : {20.0, 900.0, 12000.0})
  {
    MFilter low, high;
    low.Initialize(MFilterType::LowPassFixedZero, 0.0, hz, 48000.0, 1.0);
    high.Initialize(MFilterType::HighPassFixedZero, 0.0, hz, 48000.0, 1.0);
    EXPECT_EQ(low.A1, high.A1);
    EXPECT_NEAR(low.B0 + high.B0, 1.0, 1e-15);
    EXPECT_NEAR(low.B1 + high.B1, -low.A1, 1e-15);
    EXPECT_NEAR((low.B0 + low.B1) / (1 - low.A1), 1.0, 1e-12); // unity gain at DC
    MFilter bLow, bHigh;
    bLow.Initialize(MFilterType::LowPassBilinear, 0.0, hz, 48000.0, 1.0);
    bHigh.Initialize(MFilterType::HighPassBilinear, 0.0, hz, 48000.0, 1.0);
    EXPECT_EQ(bLow.A1, bHigh.A1);
    EXPECT_NEAR(bLow.B0 + bHigh.B0, 1.0, 1e-15);
    EXPECT_NEAR(bLow.B1 + bHigh.B1, -bLow.A1, 1e-15);
  }
}

TEST(MFilter, CopiesShareNeitherSectionNorArrays)
{
  std::vector<MFilter> chain(2);
  chain[0].Initialize(MFilterType::LowPass, 0.0, 1000.0, 48000.0, 0.7);
  chain[1].Initialize(MFilterType::HighPass, 0.0, 100.0, 48000.0, 0.7);
  chain[0].AllowOrder4 = true;
  std::vector<MFilterState> states(2);
  MFilterPrepareOrder4Chain(chain.data(), states.data(), 2);
  ASSERT_NE(chain[0].Order4, nullptr);
  ASSERT_NE(chain[0].Arrays, nullptr);

  MFilter copy(chain[0]);
  EXPECT_EQ(copy.Order4, nullptr);
  EXPECT_EQ(copy.Arrays, nullptr);
  EXPECT_TRUE(copy.Changed);
  EXPECT_TRUE(copy.AllowOrder4);
  EXPECT_EQ(copy.Type, chain[0].Type);
  EXPECT_EQ(copy.Omega, chain[0].Omega);
  ExpectSameCoefficients(copy, chain[0]);

  // Assignment frees the target's own section first (the sanitizer build reports a leak or a double free).
  MFilter target(chain[0]);
  std::vector<MFilter> pair{target, chain[1]};
  MFilterPrepareOrder4Chain(pair.data(), states.data(), 2);
  ASSERT_NE(pair[0].Order4, nullptr);
  pair[0] = chain[1];
  EXPECT_EQ(pair[0].Order4, nullptr);
  EXPECT_EQ(pair[0].Type, MFilterType::HighPass);
  pair[0] = pair[0];
  EXPECT_EQ(pair[0].Type, MFilterType::HighPass);
  std::vector<MFilter> copies = chain; // destroyed with the originals: each section is freed once
  EXPECT_EQ(copies[0].Order4, nullptr);
}

TEST(MFilter, PairSectionsAreCreatedOnceAndRecomputedOnChange)
{
  MFilter first, second;
  first.Initialize(MFilterType::Peak, 4.0, 700.0, 48000.0, 1.0);
  second.Initialize(MFilterType::LowPass, 0.0, 9000.0, 48000.0, 0.6);
  MFilterState s1{1, 2, 3, 4}, s2{5, 6, 7, 8};
  MFilterOrder4* section = first.InitializeFilterOrder4Optimization(second, &s1, &s2);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section, first.Order4);
  MFilterState const zero;
  EXPECT_EQ(std::memcmp(&s1, &zero, sizeof zero), 0); // a new section starts both histories from silence
  EXPECT_EQ(std::memcmp(&s2, &zero, sizeof zero), 0);
  EXPECT_FALSE(first.Changed);
  EXPECT_FALSE(second.Changed);
  MFilterOrder4 expected;
  MFilterOrder4InitializePtr(expected, first, second);
  EXPECT_EQ(section->B2, expected.B2);
  EXPECT_EQ(section->A3, expected.A3);

  // Nothing changed: the same section comes back untouched.
  section->B0 = 42.0;
  s1 = MFilterState{1, 2, 3, 4};
  EXPECT_EQ(first.InitializeFilterOrder4Optimization(second, &s1, &s2), section);
  EXPECT_EQ(section->B0, 42.0);
  // A change recomputes it and leaves the states alone.
  second.Initialize(MFilterType::LowPass, 0.0, 8000.0, 48000.0, 0.6);
  EXPECT_EQ(first.InitializeFilterOrder4Optimization(second, &s1, &s2), section);
  EXPECT_EQ(section->B0, first.B0 * second.B0);
  EXPECT_EQ(s1.Y1, 1.0);
  EXPECT_FALSE(second.Changed);
  // Without states.
  MFilter third, fourth;
  EXPECT_NE(third.InitializeFilterOrder4Optimization(fourth, nullptr, nullptr), nullptr);
}

TEST(MFilter, ChainPreparationFollowsTheFirstFiltersFlag)
{
  std::vector<MFilter> filters(5);
  for (auto& f : filters)
    f.Initialize(MFilterType::LowPass, 0.0, 3000.0, 48000.0, 0.8);
  std::vector<MFilterState> states(5, MFilterState{1, 1, 1, 1});
  MFilterPrepareOrder4Chain(filters.data(), states.data(), 5);
  for (auto const& f : filters)
    EXPECT_EQ(f.Order4, nullptr);

  filters[0].AllowOrder4 = true;
  MFilterPrepareOrder4Chain(filters.data(), states.data(), 5);
  EXPECT_NE(filters[0].Order4, nullptr);
  EXPECT_EQ(filters[1].Order4, nullptr);
  EXPECT_NE(filters[2].Order4, nullptr);
  EXPECT_EQ(filters[3].Order4, nullptr);
  EXPECT_EQ(filters[4].Order4, nullptr); // the odd last filter runs alone
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(states[std::size_t(i)].Y1, 0.0);
  EXPECT_EQ(states[4].Y1, 1.0);

  // Preparing again keeps sections and states; the pointer form reaches the same sections.
  MFilterOrder4* kept = filters[2].Order4;
  states[2].Y1 = 5.0;
  std::vector<MFilter*> fp;
  std::vector<MFilterState*> sp;
  for (int i = 0; i < 5; ++i)
  {
    fp.push_back(&filters[std::size_t(i)]);
    sp.push_back(&states[std::size_t(i)]);
  }
  MFilterPrepareOrder4Chain(fp.data(), sp.data(), 5);
  MFilterPrepareOrder4Chain(fp.data(), nullptr, 5);
  EXPECT_EQ(filters[2].Order4, kept);
  EXPECT_EQ(states[2].Y1, 5.0);
  MFilterPrepareOrder4Chain(filters.data(), nullptr, 0);
}

TEST(MFilter, SectionsInAGrowingListKeepWorking)
{
  // The list moves its items as raw bytes while it grows and frees the old block: each filter's arrays then point
  // into freed memory (the sanitizer build reports any read there) and its section goes with it.
  MStaticListC<MFilter, 2> list;
  MStaticListC<MFilterState, 2> states;
  std::vector<MFilter> reference;
  std::vector<float> x(300), a(300), b(300);
  for (int i = 0; i < 300; ++i)
    x[std::size_t(i)] = std::sin(0.05f * float(i));
  for (int i = 0; i < 9; ++i)
  {
    MFilter f;
    f.Initialize(i % 2 ? MFilterType::Peak : MFilterType::LowPass, 3.0, 500.0 + 300.0 * i, 48000.0, 0.9);
    list.Add(f);
    states.Add(MFilterState());
    reference.push_back(f);
    if (i == 3)
    {
      // Four filters on the heap: fill every filter's arrays and the sections of both pairs there.
      list[0].AllowOrder4 = true;
      reference[0].AllowOrder4 = true;
      MFilterPrepareOrder4Chain(&list[0], &states[0], 4);
      MFilterMultiProcessSamplesPtr(&list[0], &states[0], 4, x.data(), a.data(), 300, 0);
      MFilterMultiProcessSamplesPtr(&list[0], &states[0], 4, x.data(), a.data(), 300, 1);
    }
  }
  for (char useOrder4 : {0, 1})
  {
    std::vector<MFilterState> referenceStates(9);
    for (int i = 0; i < 9; ++i)
      states[i] = MFilterState();
    MFilterPrepareOrder4Chain(&list[0], &states[0], 9);
    MFilterPrepareOrder4Chain(reference.data(), referenceStates.data(), 9);
    MFilterMultiProcessSamplesPtr(&list[0], &states[0], 9, x.data(), a.data(), 300, useOrder4);
    MFilterMultiProcessSamplesPtr(reference.data(), referenceStates.data(), 9, x.data(), b.data(), 300, useOrder4);
    EXPECT_EQ(a, b) << "pairs " << int(useOrder4);
  }
}

TEST(MFilterType, NamesReadBackInAnyCase)
{
  EXPECT_EQ(MFilterType::NamedCount, 12);
  EXPECT_STREQ(MFilterType::Names[10], "AllPass");
  EXPECT_STREQ(MFilterType::Names[11], "AllPass");
  for (int i = 0; i < 10; ++i)
  {
    std::string name = MFilterType::Names[i];
    std::string lower = name, upper = name;
    for (char& c : lower)
      c = char(std::tolower(c));
    for (char& c : upper)
      c = char(std::toupper(c));
    for (std::string const& text : {name, lower, upper})
      EXPECT_EQ(MFilterType::ParseString(MStringT<60>(text.c_str())), i) << text;
  }
  EXPECT_EQ(MFilterType::ParseString(MStringT<60>("allpass")), MFilterType::AllPass) << "the first entry wins";
  EXPECT_EQ(MFilterType::ParseString(MStringT<60>("")), MFilterType::Peak);
  EXPECT_EQ(MFilterType::ParseString(MStringT<60>("LowPass12")), MFilterType::Peak);
}

TEST(MFilterType, GainFlagsAndQUnits)
{
  for (int type = -1; type <= 16; ++type)
  {
    EXPECT_EQ(MFilterType::HasGain(type), type >= 0 && type <= 3) << type;
    EXPECT_FALSE(MFilterType::IsQPercentual(type)) << type;
  }
}

// Scipy's analog Butterworth prototype in second-order sections: each denominator is s² + s/Q + 1.
TEST(MHigherOrderFilterDefinitions, QValuesAreTheButterworthSectionsRoundedToTenPlaces)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "oracle python not configured";
  MPythonOracle oracle = MPythonOracle::Inline(
    "import scipy.signal as s\n"
    "for n in range(1, 11):\n"
    "  sos = s.butter(2 * n, 1.0, analog=True, output='sos')\n"
    "  print(' '.join(sorted((repr(1.0 / r[4]) for r in sos), key=float, reverse=True)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (int k = 0; k < 10; ++k)
  {
    MHigherOrderFilterDefinition const& entry = MHigherOrderFilterDefinitions[k];
    EXPECT_EQ(entry.Count, k + 1);
    for (int i = 0; i < 10; ++i)
    {
      if (i > k)
      {
        EXPECT_EQ(entry.Q[i], 0.0) << "entry " << k << " slot " << i;
        continue;
      }
      double q = 0;
      lines >> q;
      EXPECT_NEAR(entry.Q[i], q, 0.5e-10 + 1e-15) << "entry " << k << " slot " << i;
      EXPECT_EQ(entry.Q[i], std::round(q * 1e10) / 1e10) << "entry " << k << " slot " << i;
    }
  }
  EXPECT_EQ(MHigherOrderFilterDefinitions[7].Q[0], 5.1011486187);
  EXPECT_EQ(MHigherOrderFilterDefinitions[7].Q[7], 0.5024192862);
  EXPECT_EQ(MHigherOrderFilterDefinitions[9].Q[0], 6.3727474216);
  EXPECT_EQ(MHigherOrderFilterDefinitions[9].Q[9], 0.5015460992);
}

// A 20th-order cascade processed in fused pairs equals its ten sections run one after another.
TEST(MHigherOrderFilterDefinitions, TenSectionChainInPairsEqualsTheSectionsInSeries)
{
  MFilter chain[10], single[10];
  MFilterState chainStates[10], singleStates[10];
  for (int i = 0; i < 10; ++i)
  {
    chain[i].Initialize(MFilterType::LowPass, 0, 20000, 88200, MHigherOrderFilterDefinitions[9].Q[i]);
    single[i].Initialize(MFilterType::LowPass, 0, 20000, 88200, MHigherOrderFilterDefinitions[9].Q[i]);
  }
  chain[0].AllowOrder4 = true;
  MFilterPrepareOrder4Chain(chain, chainStates, 10);
  std::vector<float> input(1000), viaChain(1000), viaSections(1000);
  for (int i = 0; i < 1000; ++i)
    input[i] = float(std::sin(i * 0.37) + (i % 17 == 0 ? 0.5 : 0.0));
  viaSections = input;
  for (int offset = 0; offset < 1000; offset += 250)
    MFilterMultiProcessSamplesPtr(chain, chainStates, 10, input.data() + offset, viaChain.data() + offset, 250, 1);
  for (int i = 0; i < 10; ++i)
    MFilterProcessSamplesFloatPtr(single[i], singleStates[i], viaSections.data(), viaSections.data(), 1000);
  for (int i = 0; i < 1000; ++i)
    ASSERT_NEAR(viaChain[i], viaSections[i], 2e-5) << i;
  // Filtering happened: the chain is no identity.
  EXPECT_GT(std::fabs(viaChain[500] - input[500]), 1e-3);
}
