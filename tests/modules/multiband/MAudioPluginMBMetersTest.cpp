// The multiband base's bypassed channels and meters: a bypassed channel through both limits' all-passes (scipy's
// sosfilt over the exported sections), unchanged with one band, a first-order slope or another kind; the input and
// output meter gains; the merge of band gain reports (muted and self-bypassed bands, inactive bands, short meters)
// and the dry/wet-weighted meter handed to the parent.

#include "modules/multiband/MultibandTestSupport.h"

#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  using MultibandTest::Fixture;
  using MultibandTest::Plugin;
  using Kind = MAudioPluginMB::MCrossoverType;

  std::vector<float> Noise(int n, unsigned seed)
  {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& v : x)
      v = noise(random);
    return x;
  }

  /// The all-pass sections of every split, in cascade order, as scipy sos rows.
  std::string AllPassSos(MCrossoverGeneralized const& crossover)
  {
    std::ostringstream rows;
    rows.precision(17);
    rows << "[";
    for (int s = 0; s + 1 < crossover.GetBandCount(); ++s)
    {
      MMultiFilter<5> const& set = crossover.GetAllPass(s);
      for (int k = 0; k < set.Count; ++k)
      {
        MFilter const& f = set.Filters[k];
        rows << "[" << f.B0 << "," << f.B1 << "," << f.B2 << ",1," << -f.A1 << "," << -f.A2 << "],";
      }
    }
    rows << "]";
    return rows.str();
  }

  /// A parent that keeps the first sample of the first channel it is reported.
  struct Parent : MAudioPlugin
  {
    Parent() : MAudioPlugin(MPluginCreateParams("MultibandParent", "")) {}
    float first = -1.0f;
    int reports = 0;
    void ProcessGainReport(MAudioPlugin*, float** gains, int, int) override
    {
      ++reports;
      first = gains && gains[0] ? gains[0][0] : -2.0f;
    }
  };

  /// Gain-reduction meters of two channels for blocks of `n`.
  void EnableMeters(Plugin& p, int n)
  {
    p.HostingFlags |= std::uint64_t(1) << 45;
    p.PrepareGainReportBuffers(n);
  }

  void Report(Plugin& p, int band, float gain, int n)
  {
    std::vector<float> g(std::size_t(n), gain);
    float* gains[2] = {g.data(), g.data()};
    p.MergeGainReport(p.GetBandPlugin(band), gains, n, 2);
  }

  float Meter(Plugin& p, int c = 0, int j = 0)
  {
    return p.GainReportPointers[c][j];
  }
} // namespace

TEST(MAudioPluginMBMeters, ABypassedChannelMeetsBothLimitsAllPasses)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no Python oracle";
  Fixture f;
  Plugin& p = f.p;
  ASSERT_EQ(p.IIRCrossover.GetType(), MCrossoverGeneralizedType::Slope24);
  int const n = 4096;
  std::vector<float> x = Noise(n, 3);
  std::vector<float> y = x;
  for (int at = 0; at < n; at += 256)
    p.ProcessBypassed(y.data() + at, 256, 1);

  auto oracle = MPythonOracle::Inline("import sys, numpy, scipy.signal\n"
                                      "x = numpy.frombuffer(open(sys.argv[1], 'rb').read(), dtype='<f4').astype(float)\n"
                                      "sos = numpy.array(" +
                                      AllPassSos(p.IIRCrossover) +
                                      ")\n"
                                      "sys.stdout.buffer.write(scipy.signal.sosfilt(sos, x).astype('<f8').tobytes())\n");
  oracle.FileArgument(MOracleFormat::RawBytes(x));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<double> expected = MOracleFormat::FromRawBytes<double>(oracle.Output());
  ASSERT_EQ(int(expected.size()), n);
  double worst = 0.0;
  double change = 0.0;
  for (int j = 0; j < n; ++j)
  {
    worst = std::max(worst, std::fabs(double(y[std::size_t(j)]) - expected[std::size_t(j)]));
    change = std::max(change, std::fabs(double(y[std::size_t(j)] - x[std::size_t(j)])));
  }
  EXPECT_LT(worst, 2e-5);
  EXPECT_GT(change, 0.05);
}

TEST(MAudioPluginMBMeters, ABypassedChannelPassesUnchangedWithoutAnAnalogSplit)
{
  Fixture f;
  Plugin& p = f.p;
  std::vector<float> const x = Noise(256, 4);
  auto unchanged = [&](char const* what) {
    std::vector<float> y = x;
    p.ProcessBypassed(y.data(), int(y.size()), 1);
    EXPECT_EQ(y, x) << what;
  };
  f.Build(Kind::Analog, MCrossoverGeneralizedType::FirstOrderA);
  unchanged("6dB/oct A");
  f.Build(Kind::LinearPhase);
  unchanged("linear phase");
  f.Build(Kind::Parallel);
  unchanged("parallel");
  p.CreateDefaultBands(1, false);
  f.Build(Kind::Analog);
  unchanged("one band");
  // A channel beyond the states is left alone.
  p.CreateDefaultBands(3, false);
  f.Build(Kind::Analog);
  std::vector<float> y = x;
  p.ProcessBypassed(y.data(), int(y.size()), 1000);
  EXPECT_EQ(y, x);
}

TEST(MAudioPluginMBMeters, MeterGainsAreTheCurrentInputAndOutputGains)
{
  Fixture f;
  Plugin& p = f.p;
  p.InputGain.Value.SetValue(-6.0);
  p.OutputGain.Value.SetValue(3.0);
  EXPECT_NEAR(p.GetMeterInputGain(), 0.501187, 1e-5);
  EXPECT_NEAR(p.GetMeterOutputGain(), 1.412538, 1e-5);
  Fixture none(48000.0, MAudioPluginMB::InitialFeatureFlags & ~(MAudioPluginMB::HasInputGain |
                                                                MAudioPluginMB::HasOutputGain));
  none.p.InputGain.Value.SetValue(-6.0);
  EXPECT_EQ(none.p.GetMeterInputGain(), 1.0f);
  EXPECT_EQ(none.p.GetMeterOutputGain(), 1.0f);
}

TEST(MAudioPluginMBMeters, BandReportsMergeToTheStrongestReduction)
{
  Fixture f;
  Plugin& p = f.p;
  int const n = 64;
  // Without gain-reduction meters nothing is written.
  p.PrepareGainReportBuffers(n);
  ASSERT_GE(p.GainReportPointers.GetCount(), 2);
  p.GainReportPointers[0][0] = 9.0f;
  Report(p, 0, 0.5f, n);
  EXPECT_EQ(Meter(p), 9.0f);

  EnableMeters(p, n);
  Report(p, 0, 0.5f, n);
  Report(p, 1, 0.8f, n);
  EXPECT_EQ(Meter(p), 0.5f);
  EXPECT_EQ(Meter(p, 1, n - 1), 0.5f);
  // Band 1 muted: it starts the meter at 1.0 and band 2 narrows it.
  p.BandMutes.GetItem(0).SetState(1);
  Report(p, 0, 0.5f, n);
  Report(p, 1, 0.8f, n);
  EXPECT_EQ(Meter(p), 0.8f);
  p.BandMutes.GetItem(0).SetState(0);
  // A band bypassed by its own switch reports 1.0 when first and nothing when later.
  p.GetBandPlugin(0).Bypass.SetState(1);
  Report(p, 0, 0.5f, n);
  EXPECT_EQ(Meter(p), 1.0f);
  p.GetBandPlugin(0).Bypass.SetState(0);
  p.GetBandPlugin(1).Bypass.SetState(1);
  Report(p, 0, 0.6f, n);
  Report(p, 1, 0.1f, n);
  EXPECT_EQ(Meter(p), 0.6f);
  p.GetBandPlugin(1).Bypass.SetState(0);
  // An inactive band changes nothing; nor does a report longer than the meters.
  Report(p, 3, 0.1f, n);
  EXPECT_EQ(Meter(p), 0.6f);
  Report(p, 0, 0.2f, 4 * n);
  EXPECT_EQ(Meter(p), 0.6f);
}

TEST(MAudioPluginMBMeters, TheParentReceivesTheMeterWeightedByDryWet)
{
  Fixture f;
  Plugin& p = f.p;
  Parent parent;
  int const n = 32;
  EnableMeters(p, n);
  p.Parent = &parent;
  struct Case
  {
    double dryWet;
    bool force0;
    bool force100;
    float expected;
  };
  for (Case c : {Case{0.5, false, false, 0.75f}, Case{1.0, false, false, 0.5f}, Case{0.0, false, false, 1.0f},
                 Case{0.5, true, false, 1.0f}, Case{0.5, true, true, 0.5f}})
  {
    p.DryWet.SetEditedAndProcessing(c.dryWet);
    p.DryWet0 = c.force0;
    p.DryWet100 = c.force100;
    Report(p, 0, 0.5f, n);
    p.ProcessMeterGainReduction(2, n);
    EXPECT_FLOAT_EQ(parent.first, c.expected) << c.dryWet << c.force0 << c.force100;
  }
  EXPECT_EQ(parent.reports, 5);
  p.Parent = nullptr;
}
