// The parallel, serial-tap and bypass groups: normalised sums of branches and of stages, given, generated and random
// weights, the delays they report, the bypass draw and its probability, the multichannel path with 1 and 3
// channels, calls longer than a piece, and unprepared channels.
#include "modules/reverb/MRSGroups.h"

#include "RSRun.h"
#include "modules/reverb/MRSDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using RSTest::Probe;
using RSTest::Record;

namespace
{
  /// Adds a probe of gain `gain` (and delay `delay`) to `group`; the group owns it.
  Probe& AddProbe(MRS::Processor& group, std::vector<std::string>& log, float gain, int delay = 0, bool mixes = false,
                  std::string name = "probe")
  {
    auto* p = new Probe(log, std::move(name));
    p->Gain = gain;
    p->Delay = delay;
    p->MixesChannels = mixes;
    EXPECT_TRUE(group.Add(*p));
    return *p;
  }

  void ExpectScaled(std::vector<float> const& out, std::vector<float> const& in, double k)
  {
    ASSERT_EQ(out.size(), in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
      ASSERT_NEAR(out[i], in[i] * k, 1e-6 * (1 + std::fabs(in[i] * k))) << i;
  }
} // namespace

TEST(RSParallel, BranchesAreSummedAndNormalisedByTheirWeights)
{
  struct Case
  {
    char const* text;
    std::vector<float> gains; ///< one probe per branch
    double factor;            ///< output over input
  };
  double const s2 = std::sqrt(2.0);
  Case const cases[] = {
      {"p", {1}, 1.0},
      {"p", {1, 1}, s2},
      {"p", {2, 3, -1}, 4 / std::sqrt(3.0)},
      {"pw(1;1)", {1, 1}, s2},
      {"pw(1;0)", {2, 5}, 2.0},
      {"pw(0.5;-1;2)", {1, 1, 1}, 1.5 / std::sqrt(5.25)},
      {"pw(-0.5)", {3}, -3.0},
      // Weights beyond the branches are ignored.
      {"pw(1;1;7)", {1, 1}, s2},
      // All weights 0: the normaliser's floor gives 10000 times silence.
      {"pw(0;0)", {1, 1}, 0.0},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    for (float g : c.gains)
      AddProbe(*p, log, g);
    RSTest::Prepare(*p, Record({}, {}, {}));
    std::vector<float> const x = RSTest::Signal(300);
    ExpectScaled(RSTest::Run(*p, x, 64), x, c.factor);
    ExpectScaled(RSTest::Run(*p, x, 300, 0, true), x, c.factor);
  }
  std::vector<std::string> log;
  auto zero = RSTest::BuildAs<MRS::ParallelWeighted>("pw(0;0)");
  AddProbe(*zero, log, 1);
  AddProbe(*zero, log, 1);
  RSTest::Prepare(*zero, Record({}, {}, {}));
  EXPECT_FLOAT_EQ(zero->Normalizers[0], 10000.0f);
}

TEST(RSParallel, ParameterTextsGiveTheCOptionAndClampedWeights)
{
  struct Case
  {
    char const* text;
    bool generated;
    std::vector<float> weights;
  };
  Case const cases[] = {
      {"c", true, {}},
      {"c;", true, {}},
      {"c;0.5", true, {0.5f}},
      {"0.5;-1;2", false, {0.5f, -1, 2}},
      {"200;-300", false, {100, -100}},
      {";5", false, {0, 5}},
      {"1;", false, {1}},
      {"0,25;x", false, {0.25f, 0}},
      {"C", false, {0}},
      {"cc", false, {0}},
  };
  for (Case const& c : cases)
  {
    MRS::ParallelWeighted pw;
    pw.LoadParameters(MStringT<60>(c.text));
    EXPECT_EQ(pw.GeneratedWeights, c.generated) << c.text;
    EXPECT_EQ(pw.GivenWeights, c.weights) << c.text;
    MRS::Parallel p;
    p.LoadParameters(MStringT<60>(c.text));
    EXPECT_EQ(p.GeneratedWeights, c.generated) << c.text;
    EXPECT_TRUE(p.GivenWeights.empty());
  }
}

TEST(RSParallel, GeneratedWeightsAreReservedByPAndTakenByPw)
{
  std::vector<float> const a = {0.25f, -0.5f, 0.75f, 0.125f};
  for (char const* text : {"p(c)", "pw(c)", "pw(c;9;9)", "st(c)", "stw(c)"})
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    AddProbe(*p, log, 1);
    AddProbe(*p, log, 1);
    AddProbe(*p, log, 1);
    MRS::Requirements r;
    p->UpdateRequirements(Record({}, {}, {}), r);
    EXPECT_EQ(r.coefficientACount, 3) << text;
    std::vector<MRS::Settings> used = RSTest::Prepare(*p, Record({}, a, {}));
    bool const weighted = std::string(text).find('w') != std::string::npos;
    EXPECT_EQ(used[0].coefficientACursor, weighted ? 3 : 0) << text;
    auto* pw = dynamic_cast<MRS::ParallelWeighted*>(p.get());
    if (pw)
    {
      EXPECT_EQ(pw->Weights[0], (std::vector<float>{0.25f, -0.5f, 0.75f})) << text;
      EXPECT_FLOAT_EQ(pw->Normalizers[0], float(1 / std::sqrt(0.0625 + 0.25 + 0.5625)));
    }
  }
}

TEST(RSParallel, MissingWeightsAreReproducibleRandomPowersOfDraws)
{
  std::vector<float> first;
  for (int run = 0; run < 2; ++run)
  {
    std::vector<std::string> log;
    auto pw = RSTest::BuildAs<MRS::ParallelWeighted>("pw(0.5)");
    for (int i = 0; i < 4; ++i)
      AddProbe(*pw, log, 1);
    MRS::Settings record = Record({}, {}, {});
    record.SetRandomState(0x123456789ULL);
    MRS::Settings expected = record;
    RSTest::Prepare(*pw, record);
    for (int i = 0; i < 4; ++i) // the probes draw first, as children initialise first
      expected.NextUniform();
    std::vector<float> const& w = pw->Weights[0];
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], 0.5f);
    double sum = 0.25;
    for (int i = 1; i < 4; ++i)
    {
      double const x = expected.NextSymmetric();
      EXPECT_FLOAT_EQ(w[std::size_t(i)], float((x > 0 ? 1 : -1) * std::pow(std::fabs(x), 0.3))) << i;
      sum += double(w[std::size_t(i)]) * w[std::size_t(i)];
    }
    EXPECT_FLOAT_EQ(pw->Normalizers[0], float(1 / std::sqrt(sum)));
    if (run == 0)
    {
      first = w;
    }
    else
    {
      EXPECT_EQ(w, first);
    }
  }
}

TEST(RSGroups, DelaysAreTheMeanOfBranchesAndTheSumOfStages)
{
  struct Case
  {
    char const* text;
    std::vector<int> delays;
    int expected;
  };
  Case const cases[] = {
      {"p", {10, 21}, 15},    {"pw", {10, 21}, 15}, {"st", {10, 21}, 31}, {"stw", {10, 21}, 31},
      {"b(1)", {10, 21}, 31}, {"p", {}, 0},         {"st", {}, 0},        {"p", {7, 7, 8}, 7},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    for (int d : c.delays)
      AddProbe(*p, log, 1, d);
    EXPECT_EQ(p->GetDelay(0), c.expected) << c.text;
    EXPECT_EQ(p->GetLevelSqr(), 1.0) << c.text;
  }
  // With real delays compiled from text: 10 ms and 21 ms at 1 kHz.
  auto p = RSTest::Build("p[d(10);d(21)]");
  auto st = RSTest::Build("st[d(10);d(21)]");
  for (auto* g : {p.get(), st.get()})
    RSTest::Prepare(*g, Record({}, {}, {}, 1.0, 1000));
  EXPECT_EQ(p->GetDelay(0), 15);
  EXPECT_EQ(st->GetDelay(0), 31);
}

TEST(RSSerialTap, TheOutputIsTheNormalisedSumOfEveryStage)
{
  struct Case
  {
    char const* text;
    double factor; ///< stages 2x and 6x
  };
  Case const cases[] = {
      {"st", 8 / std::sqrt(2.0)},
      {"stw(0.5;1)", (0.5 * 2 + 6) / std::sqrt(1.25)},
      {"stw(1;0)", 2.0},
      {"stw(0;-2)", -6.0},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(c.text);
    AddProbe(*p, log, 2);
    AddProbe(*p, log, 3);
    RSTest::Prepare(*p, Record({}, {}, {}));
    std::vector<float> const x = RSTest::Signal(200);
    ExpectScaled(RSTest::Run(*p, x, 50, 0, true), x, c.factor);
  }
  // One stage of weight g outputs it times g / |g|.
  std::vector<std::string> log;
  auto stw = RSTest::Build("stw(-0.3)");
  AddProbe(*stw, log, 1);
  RSTest::Prepare(*stw, Record({}, {}, {}));
  std::vector<float> const x = RSTest::Signal(100);
  ExpectScaled(RSTest::Run(*stw, x, 100), x, -1.0);
}

// Every group over channels 1 and 3, flagged for multichannel processing or not, gives what channel-by-channel
// processing gives, in place or not, and leaves the caller's pointer arrays alone; calls longer than a piece equal
// short ones.
TEST(RSGroups, MultichannelPathsAndLongCallsEqualChannelByChannel)
{
  for (char const* text : {"p", "pw(0.5;2;-1)", "st", "stw(0.5;2;-1)", "b(0)", "pw"})
    for (bool mixes : {false, true})
      for (int channels : {1, 3})
      {
        std::vector<std::string> log;
        std::unique_ptr<MRS::Processor> reference = RSTest::Build(text), p = RSTest::Build(text);
        MRS::Settings const record = Record({}, {}, {}, 1.0, 1000);
        for (MRS::Processor* g : {reference.get(), p.get()})
        {
          AddProbe(*g, log, 0.5f);
          AddProbe(*g, log, -2.0f, 0, mixes);
          MRS::Processor* d = RSTest::Build("d(3)").release();
          g->Add(*d);
          RSTest::Prepare(*g, record, channels);
        }
        EXPECT_EQ(p->MultiChannel, mixes);
        std::vector<std::vector<float>> inputs;
        for (int c = 0; c < channels; ++c)
          inputs.push_back(RSTest::Signal(3000, unsigned(c + 1)));
        std::vector<std::vector<float>> const multi = RSTest::RunMulti(*p, inputs, 2500, channels == 3);
        for (int c = 0; c < channels; ++c)
          EXPECT_EQ(multi[std::size_t(c)], RSTest::Run(*reference, inputs[std::size_t(c)], 37, c))
              << text << " channel " << c << (mixes ? " multichannel" : "");
      }
}

TEST(RSGroups, EmptyGroupsCopyAndUnpreparedChannelsAreSilent)
{
  std::vector<float> const x = RSTest::Signal(100);
  for (char const* text : {"p", "pw", "st", "stw", "b(0)", "b(1)"})
  {
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    RSTest::Prepare(*p, Record({}, {}, {}));
    EXPECT_EQ(RSTest::Run(*p, x, 30), x) << text;
    EXPECT_EQ(RSTest::Run(*p, x, 30, 0, true), x) << text;
  }
  for (char const* text : {"p", "pw", "st", "stw"})
  {
    std::vector<std::string> log;
    std::unique_ptr<MRS::Processor> p = RSTest::Build(text);
    AddProbe(*p, log, 1);
    RSTest::CheckCounter checks;
    EXPECT_EQ(RSTest::Run(*p, x, 100), std::vector<float>(100, 0.0f)) << text;
    EXPECT_EQ(RSTest::CheckCounter::Failed(), VH_DEBUG_CHECKS ? 1 : 0) << text;
  }
}

TEST(RSBypass, TheDrawOfChannelZeroSwitchesTheChainOutForEveryChannel)
{
  struct Case
  {
    char const* text;
    std::uint32_t draw;
    bool bypassed;
  };
  Case const cases[] = {
      {"b(1)", 0xFFFFFFFEu, true},
      {"b(1)", 12345u, true},
      {"b(0)", 0u, true},
      {"b(0)", 0xFFFFFFFFu, true},
      {"b(0)", 1u, false},
      {"b(-3)", 0u, true},
      {"b(0.25)", 0x3FFFFFFFu, true},
      {"b(0.25)", 0x40000100u, false},
      {"b", 0x7FFFFFFFu, true},
      {"b", 0x80000100u, false},
      {"b(7)", 0xFFFFFFFEu, true},
  };
  for (Case const& c : cases)
  {
    std::vector<std::string> log;
    auto b = RSTest::BuildAs<MRS::Bypass>(c.text);
    AddProbe(*b, log, 3.0f);
    MRS::Settings record = Record({}, {}, {});
    // The probe draws first (children initialise first), the bypass second.
    record.SetRandomState(RSTest::StepBack(RSTest::StateBefore(c.draw)));
    std::vector<MRS::Settings> used = RSTest::Prepare(*b, record, 3);
    EXPECT_EQ(b->Bypassed, c.bypassed) << c.text << " " << c.draw;
    // The probe takes one draw per channel; the bypass one more, on channel 0 only.
    std::uint64_t const after = used[1].GetRandomState();
    EXPECT_EQ(used[2].GetRandomState(), after);
    EXPECT_NE(used[0].GetRandomState(), after);
    EXPECT_EQ(std::count(log.begin(), log.end(), "probe.reset"), c.bypassed ? 1 : 0);
    std::vector<float> const x = RSTest::Signal(64);
    std::vector<float> three = x;
    for (float& v : three)
      v *= 3;
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(RSTest::Run(*b, x, 64, ch), c.bypassed ? x : three) << c.text;
    EXPECT_EQ(RSTest::RunMulti(*b, {x, x, x}, 64)[2], c.bypassed ? x : three);
  }
}
