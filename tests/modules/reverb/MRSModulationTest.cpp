// The tremolo and the frequency shifter: parameter texts, drawn values, the tremolo's closed form, and the shifter's
// spectrum against numpy.
#include "RSProcessorTestSupport.h"

#include "modules/reverb/MRSModulation.h"
#include "modules/reverb/MRSParameters.h"

#include "audio/kernels/MKernels.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using RSLeaf::Build;
using RSLeaf::Record;

namespace
{
  constexpr double TwoPi = 6.283185307179586;
}

TEST(MRSTremolo, FullDepthSwingsFromZeroToOneTwiceASecondInAnyBlockSize)
{
  for (int block : {1, 37, 1024, 5000})
  {
    auto t = Build<MRS::Tremolo>("tremolo(1;2)");
    MRS::Settings s = Record();
    std::uint64_t const before = s.GetRandomState();
    t->Initialize(0, s);
    EXPECT_EQ(s.GetRandomState(), before) << "given values draw nothing";
    std::vector<float> const y = RSLeaf::Run(*t, 0, std::vector<float>(48000, 1.0f), block);
    double worst = 0;
    for (int i = 0; i < 48000; ++i)
      worst = std::max(worst, std::fabs(y[std::size_t(i)] - 0.5 * (std::sin(TwoPi * 2 * i / 48000.0) + 1)));
    EXPECT_LT(worst, 2e-4) << block;
    EXPECT_NEAR(y[6000], 1.0, 1e-5);   // 0.125 s: the sine at +1
    EXPECT_NEAR(y[18000], 0.0, 1e-5);  // 0.375 s: at −1
    EXPECT_NEAR(y[30000], 1.0, 1e-5);  // one period of 0.5 s later
    EXPECT_GE(t->Phases[0], 0.0);
    EXPECT_LT(t->Phases[0], TwoPi);
  }
}

TEST(MRSTremolo, DepthZeroLeavesTheSignalAndDrawsOnlyTheRate)
{
  auto t = Build<MRS::Tremolo>("tremolo(0)");
  std::vector<MRS::Settings> records{Record(48000, 2, 1), Record(48000, 2, 99)};
  std::vector<MRS::Settings> copies = records;
  RSLeaf::InitializeAll(*t, records);
  for (int c = 0; c < 2; ++c)
  {
    double const u = copies[std::size_t(c)].NextUniform();
    EXPECT_EQ(records[std::size_t(c)].GetRandomState(), copies[std::size_t(c)].GetRandomState());
    double const rate = 10 * u * u + 0.1;
    EXPECT_GE(rate, 0.1);
    EXPECT_LT(rate, 10.1);
    EXPECT_DOUBLE_EQ(t->PhaseIncrements[std::size_t(c)], TwoPi * rate / 48000);
  }
  EXPECT_NE(t->PhaseIncrements[0], t->PhaseIncrements[1]);
  std::vector<float> const x = RSLeaf::Sine(440, 48000, 3000);
  EXPECT_EQ(RSLeaf::Run(*t, 1, x, 512), x);
}

TEST(MRSTremolo, WithoutTextDrawsRateThenDepthAndTheLastChannelSetsTheDepth)
{
  auto t = Build<MRS::Tremolo>("tremolo");
  std::vector<MRS::Settings> records{Record(44100, 2, 5), Record(44100, 2, 6)};
  std::vector<MRS::Settings> copies = records;
  RSLeaf::InitializeAll(*t, records);
  copies[1].NextUniform();
  EXPECT_FLOAT_EQ(t->Depth, float(copies[1].NextUniform()));
  EXPECT_EQ(records[1].GetRandomState(), copies[1].GetRandomState());

  // Re-initialising keeps the phase; Reset puts it back to 0.
  RSLeaf::Run(*t, 0, std::vector<float>(777, 1.0f), 777);
  double const phase = t->Phases[0];
  EXPECT_GT(phase, 0.0);
  t->Initialize(0, records[0]);
  EXPECT_EQ(t->Phases[0], phase);
  t->Reset();
  EXPECT_EQ(t->Phases[0], 0.0);
}

TEST(MRSTremolo, ParameterTextsAreLimited)
{
  struct Case
  {
    char const* text;
    double depth;
    bool rateGiven;
    double rate;
  };
  for (Case c : {Case{"tremolo(2;50000)", 1, true, 20000}, Case{"tremolo(-1;0)", 0, true, 0.00001},
                 Case{"tremolo(x)", 0, false, 0.2}, Case{"tremolo(0,25;3,5)", 0.25, true, 3.5},
                 Case{"tremolo(0.7;)", 0.7, false, 0.2}})
  {
    auto t = Build<MRS::Tremolo>(c.text);
    EXPECT_TRUE(t->DepthGiven) << c.text;
    EXPECT_DOUBLE_EQ(t->DepthValue, c.depth) << c.text;
    EXPECT_EQ(t->RateGiven, c.rateGiven) << c.text;
    EXPECT_DOUBLE_EQ(t->Rate, c.rate) << c.text;
  }
}

TEST(MRSAutopan, TheSineMovesOneChannelIntoTheOtherAndKeepsTheSum)
{
  auto p = Build<MRS::Autopan>("autopan(1;1)");
  MRS::GeneratorSettings g;
  g.channelCount = 2;
  MRS::Requirements needs;
  p->UpdateRequirements(g, needs);
  EXPECT_TRUE(p->MultiChannel);
  MRS::Settings s = Record();
  p->Initialize(0, s);
  int const n = 48000;
  std::vector<float> l = RSLeaf::Sine(300, 48000, n), r = RSLeaf::Sine(470, 48000, n, 0.3), third(n, 0.125f);
  std::vector<float> ol(n), orr(n), ot(n);
  for (int done = 0; done < n; done += 1500)
  {
    float* in[] = {l.data() + done, r.data() + done, third.data() + done};
    float* out[] = {ol.data() + done, orr.data() + done, ot.data() + done};
    p->ProcessMultiChannel(in, out, 1500, 3);
  }
  for (int i = 0; i < n; ++i)
  {
    std::size_t const k = std::size_t(i);
    double const e = std::sin(TwoPi * i / 48000.0);
    double const el = e >= 0 ? (1 - e) * l[k] : l[k] - e * r[k];
    double const er = e >= 0 ? r[k] + e * l[k] : (1 + e) * r[k];
    ASSERT_NEAR(ol[k], el, 2e-5) << i;
    ASSERT_NEAR(orr[k], er, 2e-5) << i;
    ASSERT_NEAR(ol[k] + orr[k], l[k] + r[k], 1e-5) << i;
  }
  // The sine at +1: everything on the right; at −1: everything on the left.
  EXPECT_NEAR(ol[12000], 0.0, 1e-6);
  EXPECT_NEAR(orr[12000], l[12000] + r[12000], 1e-6);
  EXPECT_NEAR(orr[36000], 0.0, 1e-6);
  EXPECT_NEAR(ol[36000], l[36000] + r[36000], 1e-6);
  EXPECT_EQ(ot, third);
  EXPECT_LT(std::min(p->Phase, TwoPi - p->Phase), 1e-9) << "one full period";
}

TEST(MRSAutopan, MonoPassesAndOnlyChannelZerosRecordIsRead)
{
  auto p = Build<MRS::Autopan>("autopan");
  std::vector<MRS::Settings> records{Record(44100, 2, 3), Record(44100, 2, 4)};
  std::vector<MRS::Settings> copies = records;
  RSLeaf::InitializeAll(*p, records);
  double const u = copies[0].NextUniform();
  EXPECT_NEAR(p->PhaseIncrement, TwoPi * (10 * u * u + 0.1) / 44100, 1e-15);
  EXPECT_FLOAT_EQ(p->Depth, float(copies[0].NextUniform()));
  EXPECT_EQ(records[0].GetRandomState(), copies[0].GetRandomState());
  EXPECT_EQ(records[1].GetRandomState(), copies[1].GetRandomState());

  std::vector<float> x = RSLeaf::Sine(1000, 44100, 777), y(777);
  float* in[] = {x.data()};
  float* out[] = {y.data()};
  p->ProcessMultiChannel(in, out, 777, 1);
  EXPECT_EQ(y, x);
  EXPECT_EQ(p->Phase, 0.0);
  p->ProcessChannel(1, x.data(), y.data(), 777);
  EXPECT_EQ(y, x);

  float* both[] = {x.data(), y.data()};
  p->ProcessMultiChannel(both, both, 777, 2);
  EXPECT_GT(p->Phase, 0.0);
  p->Reset();
  EXPECT_EQ(p->Phase, 0.0);
}

TEST(MRSFreqShift, ShiftsFollowTheTextAndTheBandLimitOnlyAbove20Hz)
{
  struct Case
  {
    char const* text;
    double shift;
    bool limited;
    int type;
    double corner;
  };
  for (Case c : {Case{"freqshift(1000;5)", 5, false, 0, 0},
                 Case{"freqshift(1000;-300)", -300, true, MFilterType::HighPass, 300},
                 Case{"freqshift(500;0;2)", 1000, true, MFilterType::LowPass, 23000},
                 Case{"freqshift(1000;0;30)", 30000, true, MFilterType::LowPass, 1},
                 Case{"freqshift(1000;0;-30)", -30000, true, MFilterType::HighPass, 0.499 * 48000}})
  {
    auto f = Build<MRS::FreqShift>(c.text);
    MRS::Settings s = Record();
    std::uint64_t const before = s.GetRandomState();
    f->Initialize(0, s);
    EXPECT_EQ(s.GetRandomState(), before) << c.text;
    EXPECT_NEAR(f->PhaseIncrements[0], MRS::WrapPhase(TwoPi * c.shift / 48000), 1e-12) << c.text;
    EXPECT_GE(f->PhaseIncrements[0], 0.0);
    EXPECT_EQ(bool(f->AntiAliasOn[0]), c.limited) << c.text;
    if (c.limited)
    {
      EXPECT_EQ(f->AntiAliasFilters[0].Type, c.type) << c.text;
      EXPECT_NEAR(f->AntiAliasFilters[0].Frequency, c.corner, 1e-9) << c.text;
    }
  }
}

TEST(MRSFreqShift, ShiftsASineAndTheImageIsWellDownAgainstNumpy)
{
  struct Case
  {
    char const* text;
    double expected;
    double image;
  };
  for (Case c : {Case{"freqshift(1000;300)", 1300, 700}, Case{"freqshift(1000;-300)", 700, 1300},
                 Case{"freqshift(500;0;2)", 2000, 1}})
  {
    auto f = Build<MRS::FreqShift>(c.text);
    MRS::Settings s = Record();
    f->Initialize(0, s);
    std::vector<float> const y = RSLeaf::Run(*f, 0, RSLeaf::Sine(1000, 48000, 48000), 333);
    // Past the filters' settling.
    std::vector<float> const tail(y.begin() + 8000, y.end());
    std::vector<double> const answer = RSLeaf::Peak(tail, 48000, {1000, c.image});
    EXPECT_NEAR(answer[0], c.expected, 1.0) << c.text;
    EXPECT_LT(answer[1], -40) << c.text << ": the input left";
    if (c.image > 1)
    {
      EXPECT_LT(answer[2], -40) << c.text << ": the image";
    }
  }
}

TEST(MRSFreqShift, AFreshChannelWithoutShiftGivesTheFirstChainsAllPassCopy)
{
  auto f = Build<MRS::FreqShift>("freqshift(1000;0)");
  MRS::Settings s = Record();
  f->Initialize(0, s);
  std::vector<float> const x = RSLeaf::Sine(3000, 48000, 4096);
  std::vector<float> const y = RSLeaf::Run(*f, 0, x, 4096);

  MPhaseShifter reference;
  reference.Initialize(MPhaseShifterCharacter::Character0);
  MPhaseShifter::State state{};
  std::vector<float> u(x.size()), v(x.size());
  reference.Process(state, x.data(), u.data(), v.data(), int(x.size()));
  EXPECT_EQ(y, u);
  EXPECT_NE(y, x);
}

TEST(MRSFreqShift, InitializingAnyChannelClearsEveryChannelsFilterStatesAndKeepsPhases)
{
  auto f = Build<MRS::FreqShift>("freqshift(1000;-500)");
  std::vector<MRS::Settings> records{Record(), Record()};
  RSLeaf::InitializeAll(*f, records);
  std::vector<float> x = RSLeaf::Sine(2000, 48000, 1000);
  RSLeaf::Run(*f, 0, x, 1000);
  RSLeaf::Run(*f, 1, x, 1000);
  double const phase = f->Phases[0];
  ASSERT_NE(f->PhaseShifterStates[0].Sections[0].X1, 0.0);
  ASSERT_NE(f->AntiAliasStates[3][0].Y1, 0.0);
  f->Initialize(1, records[1]);
  for (int c = 0; c < 2; ++c)
  {
    for (MFilterState const& st : f->PhaseShifterStates[std::size_t(c)].Sections)
      EXPECT_EQ(st.X1 + st.Y1 + st.X2 + st.Y2, 0.0);
    for (auto const& list : f->AntiAliasStates)
      EXPECT_EQ(list[std::size_t(c)].Y1, 0.0);
  }
  EXPECT_EQ(f->Phases[0], phase);
  f->Reset();
  EXPECT_EQ(f->Phases[0], 0.0);
  EXPECT_EQ(f->PhaseIncrements[1], 0.0);
}

TEST(MRSFreqShift, DrawnShiftsLieWithinTheRangeAndExtremeFactorsStayFinite)
{
  auto f = Build<MRS::FreqShift>("freqshift(800)");
  MRS::Settings s = Record(48000, 1, 777);
  MRS::Settings copy = s;
  f->Initialize(0, s);
  double const v = copy.NextSymmetric();
  double const expected = 800 * (v > 0 ? 1 : -1) * v * v * v * v;
  EXPECT_NEAR(f->PhaseIncrements[0], MRS::WrapPhase(TwoPi * expected / 48000), 1e-12);

  auto huge = Build<MRS::FreqShift>("freqshift(10000;0;1e12)");
  MRS::Settings h = Record();
  huge->Initialize(0, h);
  EXPECT_GE(huge->PhaseIncrements[0], 0.0);
  EXPECT_LT(huge->PhaseIncrements[0], TwoPi);
  for (float y : RSLeaf::Run(*huge, 0, RSLeaf::Sine(1000, 48000, 20000), 512))
    ASSERT_TRUE(std::isfinite(y));
}

TEST(MRSModulation, ProcessingAllocatesNothingAfterInitialize)
{
  auto t = Build<MRS::Tremolo>("tremolo");
  auto f = Build<MRS::FreqShift>("freqshift(1000;-300)");
  MRS::Settings s = Record();
  t->Initialize(0, s);
  f->Initialize(0, s);
  std::vector<float> x = RSLeaf::Sine(500, 48000, 4096);
  MAllocationCounter counter;
  t->ProcessChannel(0, x.data(), x.data(), 4096);
  f->ProcessChannel(0, x.data(), x.data(), 4096);
  EXPECT_EQ(counter.GetCount(), 0);
}
