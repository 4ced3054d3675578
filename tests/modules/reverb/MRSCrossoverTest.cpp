// The band crossovers "cross" and "crosslp": parameter texts, filled split frequencies, the slope's type, the FIR
// length per rate and its reported latency, the degenerate band counts, in-place and lock-step processing, no
// allocation per block; the summed IIR bands' flat magnitude, the FIR bands' symmetry and the latency against the
// cross-correlation peak through numpy.
#include "RSBlocks.h"
#include "RSTestProcessors.h"

#include "modules/reverb/MRSCrossover.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace RSBlocks;

namespace
{
  // The reference points into the object `p` owns and must not outlive it.
  template<class T>
  T& As(std::unique_ptr<MRS::Processor> const& p)
  {
    auto* t = dynamic_cast<T*>(p.get());
    EXPECT_NE(t, nullptr);
    return *t;
  }

  /// "cross" or "crosslp" with `bands` children `child` and an optional parameter text.
  std::string Tree(char const* token, int bands, char const* child = "s", std::string parameters = "")
  {
    // Tree("crosslp", 3, "s", "24;512") gives "crosslp(24;512)[s;s;s]". Empty parameters leave out
    // the parentheses, and 0 bands would give an empty list "[]".
    std::string text = std::string(token) + (parameters.empty() ? "" : "(" + parameters + ")") + "[";
    for (int i = 0; i < bands; ++i)
      text += std::string(i ? ";" : "") + child;
    return text + "]";
  }

  // Runs one mode of the filter script: the arguments first, then each vector as a file of raw
  // doubles. The answer is its output read as numbers separated by white space, up to the first
  // word that isn't one.
  std::vector<double> Oracle(std::vector<std::string> const& arguments, std::vector<std::vector<double>> const& files)
  {
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one.
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    MPythonOracle oracle("tests/modules/reverb/reverb_filters_oracle.py");
    for (auto const& a : arguments)
      oracle.Argument(a);
    for (auto const& f : files)
      oracle.FileArgument(MOracleFormat::RawBytes(f));
    EXPECT_TRUE(oracle.Run()) << oracle.Error();
    std::vector<double> values;
    std::istringstream lines(oracle.Output());
    for (double v; lines >> v;)
      values.push_back(v);
    // Callers read v[0] unasked. The NaN keeps that access valid, and a "less than" check against
    // it fails.
    if (values.empty())
      values.push_back(NAN);
    return values;
  }

  // Runs in place on channel 0 in a single block, so `p` must be prepared and without history. The
  // samples are widened to double, the format Oracle sends.
  std::vector<double> ImpulseResponse(MRS::Processor& p, int n)
  {
    std::vector<float> x(std::size_t(n), 0.0f);
    x[0] = 1.0f;
    p.ProcessChannel(0, x.data(), x.data(), n);
    return {x.begin(), x.end()};
  }
} // namespace

TEST(RSCrossover, ParameterTextsGiveSlopeTypeLengthAndSplits)
{
  struct Case
  {
    char const* text;
    int slope;
    int type;
    int length;
    std::vector<double> splits;
  };
  // The table fixes the limits. Slopes of "cross" are held to 6..120 (-40 gives 6, 500 gives 120),
  // while "crosslp" starts at 12. FIR lengths are held to 64..8192 and splits to 20..20000 Hz,
  // with nan becoming 20. A decimal comma is read, so "1,5e3" is 1500, and a trailing ";" adds no
  // split.
  Case const cases[] = {
      {"cross", 24, 3, 512, {}},
      {"cross(30)", 30, 3, 512, {}},
      {"cross(6)", 6, 0, 512, {}},
      {"cross(11)", 11, 0, 512, {}},
      {"cross(12)", 12, 2, 512, {}},
      {"cross(-40)", 6, 0, 512, {}},
      {"cross(500)", 120, 7, 512, {}},
      {"cross(99999999999999)", 120, 7, 512, {}},
      {"cross(119)", 119, 6, 512, {}},
      {"crossover(48;200;5;30000;nan)", 48, 4, 512, {200, 20, 20000, 20}},
      {"cross(24;1,5e3;)", 24, 3, 512, {1500}},
      {"crosslp(6)", 12, 2, 512, {}},
      {"crosslp(13)", 13, 2, 512, {}},
      {"crosslp(24;10)", 24, 3, 64, {}},
      {"crosslp(24;65;300)", 24, 3, 65, {300}},
      {"crossoverlp(72;100000;800;400)", 72, 5, 8192, {800, 400}},
      {"crosslp(96;-99999999999)", 96, 6, 64, {}},
  };
  for (Case const& c : cases)
  {
    auto p = Build(c.text);
    int slope = 0, length = 0;
    double const* splits = nullptr;
    // "cross" builds CrossoverT<0> and "crosslp" CrossoverT<1>. They are separate types with the
    // same fields, hence the two branches.
    if (auto* iir = dynamic_cast<MRS::CrossoverT<0>*>(p.get()))
      slope = iir->Slope, length = iir->FIRLength, splits = iir->Frequencies;
    else
    {
      auto& fir = As<MRS::CrossoverT<1>>(p);
      slope = fir.Slope, length = fir.FIRLength, splits = fir.Frequencies;
    }
    EXPECT_EQ(slope, c.slope) << c.text;
    // The type steps down to the nearest slope it supports: 11 counts as 6 (type 0), 30 as 24
    // (type 3), 119 as 96 (type 6).
    EXPECT_EQ(int(MRS::CrossoverT<0>::TypeForSlope(slope)), c.type) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    // There are 32 slots, and -1 marks one the text did not set. Initialisation later fills unset
    // ones, so this check must run before Prepare.
    for (std::size_t i = 0; i < 32; ++i)
      EXPECT_EQ(splits[i], i < c.splits.size() ? c.splits[i] : -1.0) << c.text << " split " << i;
  }
}

TEST(RSCrossover, UnsetSplitsAreSpreadUpTo20kHzOnceAndKept)
{
  struct Case
  {
    std::string text;
    std::vector<double> splits;
  };
  // Unset splits are spaced evenly in log frequency from the last given one, or from 20 Hz, up to
  // 20 kHz. Four bands share 3 decades in steps of 0.75: about 112, 632 and 3557 Hz. With 200 Hz
  // given, 2 decades are left for three bands, in steps of 2/3: about 928 and 4309 Hz.
  double const l20 = std::log10(20.0);
  Case const cases[] = {
      {Tree("cross", 2), {std::pow(10.0, l20 + 1.5)}},
      {Tree("cross", 4), {std::pow(10.0, l20 + 0.75), std::pow(10.0, l20 + 1.5), std::pow(10.0, l20 + 2.25)}},
      {Tree("crosslp", 4, "s", "24;512;200"),
       {200, std::pow(10.0, std::log10(200.0) + 2.0 / 3), std::pow(10.0, std::log10(200.0) + 4.0 / 3)}},
      // Given out of order, they reach the crossover as given.
      {Tree("cross", 3, "s", "24;5000;500"), {5000, 500}},
  };
  for (Case const& c : cases)
  {
    auto p = Build(c.text.c_str());
    double const* splits = nullptr;
    MCrossoverGeneralized* crossover = nullptr;
    if (auto* iir = dynamic_cast<MRS::CrossoverT<0>*>(p.get()))
      splits = iir->Frequencies, crossover = &iir->Crossover;
    else
    {
      auto& fir = As<MRS::CrossoverT<1>>(p);
      splits = fir.Frequencies, crossover = &fir.Crossover;
    }
    // Prepares two channels: the second must find the splits already filled and leave them as they
    // are.
    Prepare(*p, 2);
    ASSERT_EQ(crossover->GetBandCount(), int(c.splits.size()) + 1) << c.text;
    for (std::size_t i = 0; i < c.splits.size(); ++i)
    {
      EXPECT_NEAR(splits[i], c.splits[i], 1e-9 * c.splits[i]) << c.text << " split " << i;
      // The crossover has to hold the same values as the fields: high-pass i sits at split i.
      EXPECT_NEAR(crossover->GetHighPass(int(i)).Filters[0].Frequency, c.splits[i], 1e-9 * c.splits[i]) << c.text;
    }
    EXPECT_EQ(splits[c.splits.size()], -1.0) << "splits beyond the bands stay unset";
  }
  // A plain number as an anchor, so that the expected values don't rest on the formula alone.
  EXPECT_NEAR(std::pow(10.0, l20 + 1.5), 632.455532, 1e-6);
}

TEST(RSCrossover, NoBandCopiesOneBandRunsItsChildUnsplitAndDelaysFollowTheForm)
{
  for (char const* token : {"cross", "crosslp"})
  {
    // Without children there is no band to filter or sum, and the input must come out bit for bit.
    auto none = Build(token);
    Prepare(*none, 2);
    Block in = NoiseBlock(2, 700), out(2, 700);
    RunBlock(*none, in.Get(), out.Get(), 700, 2);
    EXPECT_EQ(out.Data, in.Data) << token;
    EXPECT_EQ(none->GetDelay(0), 0) << "no FIR band: no latency";

    auto one = Build((std::string(token) + "[l(-6)]").c_str());
    Prepare(*one, 2);
    Block same = in;
    RunBlock(*one, same.Get(), same.Get(), 700, 2);
    // The factor is ln(10)/20, which turns decibels into an exponent: -6 dB gives about 0.5012. A
    // single band passes no filter, so the output must equal input times gain exactly, here in
    // place.
    float const g = float(std::exp(-6 * 0.11512925464970228));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 700; ++i)
        ASSERT_EQ(same[c][std::size_t(i)], in[c][std::size_t(i)] * g) << token;
    EXPECT_EQ(one->GetDelay(1), 0) << token;
  }
  auto iir = Build(Tree("cross", 4).c_str());
  Prepare(*iir, 1);
  EXPECT_EQ(iir->GetDelay(0), 0);
  // The FIR filters are made in Initialize, so until then there is no latency to report.
  auto fir = Build(Tree("crosslp", 4).c_str());
  EXPECT_EQ(fir->GetDelay(0), 0) << "before Initialize";
}

TEST(RSCrossover, TheFIRLengthFollowsTheRateAndTheLatencyIsThreeHalvesOfIt)
{
  struct Case
  {
    double rate;
    int length;
    int delay;
  };
  // The default 512 taps hold for 44.1 and 48 kHz, double at 88.2 and 96 kHz and halve at 32 kHz.
  // The delay follows as 3/2 of the length: 512 gives 768, 256 gives 384.
  for (Case const& c : {Case{44100, 512, 768}, Case{48000, 512, 768}, Case{88200, 1024, 1536},
                        Case{96000, 1024, 1536}, Case{32000, 256, 384}})
  {
    EXPECT_EQ(MRS::CrossoverT<1>::FIRLengthAt(c.rate, 512), c.length) << c.rate;
    auto p = Build(Tree("crosslp", 3).c_str());
    Prepare(*p, 2, c.rate);
    auto& fir = As<MRS::CrossoverT<1>>(p);
    ASSERT_EQ(fir.LinearPhase.GetFilterCount(), 3);
    EXPECT_EQ(fir.LinearPhase.GetFilter(0).GetTapCount(), c.length) << c.rate;
    // The transform is twice the number of taps: 1024 points for 512.
    EXPECT_EQ(fir.LinearPhase.GetFilter(2).GetFFTSize(), 2 * c.length) << c.rate;
    EXPECT_EQ(p->GetDelay(0), c.delay) << c.rate;
    EXPECT_EQ(p->GetDelay(1), c.delay) << c.rate;
  }
}

TEST(RSCrossover, InPlaceEqualsApartInPiecesAndPerChannel)
{
  for (char const* token : {"cross", "crosslp"})
  {
    // The children differ per band, one of them with a delay, so swapped bands or a shared state
    // would change the sum.
    std::string const text = std::string(token) + "(48)[l(-3);d(1);s;lc(-0,5)]";
    // A single sample, a block shorter than the 512 taps and one several times as long.
    for (int n : {1, 100, 3000})
    {
      // Three trees, because filters and the delay keep state: each way of processing has to start
      // from the same fresh one.
      auto apart = Build(text.c_str());
      auto same = Build(text.c_str());
      auto lockStep = Build(text.c_str());
      Prepare(*apart, 2);
      Prepare(*same, 2);
      Prepare(*lockStep, 2);
      lockStep->MultiChannel = true; // run the lock-step form with children that do not need it
      // The copies are made before any processing, since the in-place runs overwrite their input.
      Block in = NoiseBlock(2, n), out(2, n), work = in, locked = in;
      for (int c = 0; c < 2; ++c)
      {
        apart->ProcessChannel(c, in.Get()[c], out.Get()[c], n);
        same->ProcessChannel(c, work.Get()[c], work.Get()[c], n);
      }
      lockStep->ProcessMultiChannel(locked.Get(), locked.Get(), n, 2);
      EXPECT_EQ(work.Data, out.Data) << text << " " << n;
      EXPECT_EQ(locked.Data, out.Data) << text << " " << n;
    }
  }
}

TEST(RSCrossover, ALockStepBandMixesChannelsOfThatBandOnly)
{
  // Band 1 swapped: out[0] = band 0 of channel 0 + band 1 of channel 1.
  for (char const* token : {"cross", "crosslp"})
  {
    auto mixed = Build((std::string(token) + "[s;swap]").c_str());
    // lc(0) silences its band, so `low` yields band 0 alone and `high` band 1 alone, both with the
    // filtering that `mixed` uses.
    auto low = Build((std::string(token) + "[s;lc(0)]").c_str());
    auto high = Build((std::string(token) + "[lc(0);s]").c_str());
    Prepare(*mixed, 2);
    Prepare(*low, 2);
    Prepare(*high, 2);
    // One child that needs the channels together makes the whole crossover run in lock step.
    ASSERT_TRUE(mixed->MultiChannel);
    int const n = 2500;
    Block in = NoiseBlock(2, n), out(2, n), lows(2, n), highs(2, n);
    mixed->ProcessMultiChannel(in.Get(), out.Get(), n, 2);
    RunBlock(*low, in.Get(), lows.Get(), n, 2);
    RunBlock(*high, in.Get(), highs.Get(), n, 2);
    std::vector<float> expected0(std::size_t(n), 0.0f), expected1(std::size_t(n), 0.0f);
    for (std::size_t i = 0; i < std::size_t(n); ++i)
    {
      // Band 0 stays in its channel, band 1 comes from the other one. Had the swap reached both
      // bands, lows[1] would appear here.
      expected0[i] = lows[0][i] + highs[1][i];
      expected1[i] = lows[1][i] + highs[0][i];
    }
    EXPECT_LE(MaxDifference(out[0], expected0), 1e-6) << token;
    EXPECT_LE(MaxDifference(out[1], expected1), 1e-6) << token;
  }
}

TEST(RSCrossover, ThirtyTwoBandsAt32kHzStayFiniteAndFurtherChildrenNeverRun)
{
  for (char const* token : {"cross", "crosslp"})
  {
    // The probe writes into `log`, so `log` is declared before the tree and outlives it.
    std::vector<std::string> log;
    // The parameter sets the slope alone, so the 31 splits are filled in. They lie 3/32 of a
    // decade apart, and the last is about 16117 Hz, above half of the 32 kHz rate: the filters
    // must stay finite there too.
    auto p = Build(Tree(token, 32, "s", "120").c_str());
    auto* probe = new RSTest::Probe(log, "extra");
    // The probe becomes child 33, one more than the 32 bands. The tree takes it over, so no delete
    // follows.
    ASSERT_TRUE(p->Add(*probe));
    Prepare(*p, 2, 32000);
    // The extra child is left out of processing, yet it still gets Initialize for channel 1
    // exactly once, and Reset further down.
    EXPECT_EQ(std::count(log.begin(), log.end(), "extra.initialize 1"), 1);
    Block in = NoiseBlock(2, 2048), out(2, 2048);
    RunBlock(*p, in.Get(), out.Get(), 2048, 2);
    for (int c = 0; c < 2; ++c)
      for (float x : out[c])
        ASSERT_TRUE(std::isfinite(x)) << token;
    EXPECT_TRUE(probe->Inputs.empty() && probe->InputArrays.empty()) << "the 33rd child never runs";
    p->Reset();
    EXPECT_EQ(std::count(log.begin(), log.end(), "extra.reset"), 1);
  }
}

TEST(RSCrossover, NoAllocationPerBlockAfterInitializeAlsoAt32BandsAndAfterReset)
{
  // If the counter did not work, a count of zero below would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (char const* token : {"cross", "crosslp"})
    for (int bands : {4, 32})
    {
      auto p = Build(Tree(token, bands).c_str());
      // "swap" children force the lock-step path, so `p` covers the per-channel code and `q` the
      // multichannel code.
      auto q = Build((Tree(token, bands, "swap")).c_str());
      Prepare(*p, 2);
      Prepare(*q, 2);
      Block in = NoiseBlock(2, 2500), out(2, 2500);
      long long count = 0;
      // Round 0 has the first blocks after Initialize, round 1 the steady state, round 2 the first
      // blocks after Reset.
      for (int round = 0; round < 3; ++round)
      {
        if (round == 2)
        {
          p->Reset();
          q->Reset();
        }
        // Created after the Reset calls, so that what Reset may allocate is not counted.
        MAllocationCounter counter;
        for (int c = 0; c < 2; ++c)
          p->ProcessChannel(c, in.Get()[c], out.Get()[c], 2500);
        q->ProcessMultiChannel(in.Get(), out.Get(), 2500, 2);
        // In place and with another block size, in case a buffer is sized by the first block seen.
        q->ProcessMultiChannel(out.Get(), out.Get(), 700, 2);
        count += counter.GetCount();
      }
      EXPECT_EQ(count, 0) << token << " " << bands;
    }
}

TEST(RSCrossoverOracle, SummedIIRBandsHaveAFlatMagnitude)
{
  for (int slope : {6, 12, 24, 48, 120})
    for (int bands : {2, 4, 7})
    {
      auto p = Build(Tree("cross", bands, "s", std::to_string(slope)).c_str());
      Prepare(*p, 1);
      // With "s" in each band the output is the plain sum of the bands. The response is cut at
      // 16384 samples, long enough for the filters to die away.
      std::vector<double> const v = Oracle({"flatness"}, {ImpulseResponse(*p, 16384)});
      EXPECT_LT(v[0], 0.01) << "dB, slope " << slope << ", " << bands << " bands";
    }
}

TEST(RSCrossoverOracle, FIRBandsAreSymmetricAndTheLatencyIsTheCorrelationPeak)
{
  for (double rate : {32000.0, 48000.0, 96000.0})
  {
    auto p = Build(Tree("crosslp", 4, "s", "48").c_str());
    Prepare(*p, 1, rate);
    auto& fir = As<MRS::CrossoverT<1>>(p);
    int const taps = fir.LinearPhase.GetFilter(0).GetTapCount();
    for (int b = 0; b < 4; ++b)
    {
      MFIRFFT<double>& f = fir.LinearPhase.GetFilter(b);
      // Copied out of the filter as doubles, so the symmetry bound of 1e-9 is not limited by float
      // rounding.
      std::vector<double> h(f.GetTaps(), f.GetTaps() + f.GetTapCount());
      std::vector<double> const v = Oracle({"symmetry"}, {h});
      EXPECT_LT(v[0], 1e-9) << rate << " band " << b;
      // The second number is the centre of symmetry, expected at half the taps: 256 of 512 at 48
      // kHz. If the script gave fewer than two numbers, -1 makes the check fail.
      EXPECT_EQ(v.size() > 1 ? int(v[1]) : -1, taps / 2) << rate << " band " << b;
    }
    // Noise through the summed bands: the output follows the input by the reported delay.
    int const n = 16384;
    std::vector<float> x = Noise(n, 5), y(std::size_t(n), 0.0f);
    p->ProcessChannel(0, x.data(), y.data(), n);
    std::vector<double> const v =
        Oracle({"lag"}, {std::vector<double>(x.begin(), x.end()), std::vector<double>(y.begin(), y.end())});
    // Measured against the real signal: of the 768 samples at 48 kHz, 256 are the taps' centre and
    // the remaining 512 one further filter length.
    EXPECT_EQ(int(v[0]), p->GetDelay(0)) << rate;
    EXPECT_EQ(p->GetDelay(0), 3 * taps / 2);
  }
}

TEST(RSCrossover, ATreeOfFiltersLevelsAndChannelProcessorsGeneratesAndRunsInPlaceAsApart)
{
  char const* const text = "s[fa;l(in);cross(24;300;3000)[fl(1;1);f(900;Peak;1;4);fh];crosslp[mul[lrtoms;mstolr];"
                           "widening];fam;swap;mono]";
  MRS::GeneratorSettings g;
  g.channelCount = 2;
  g.sampleRate = 44100;
  // Both damping switches are on, with unequal values for low and high, so that filters which take
  // their settings from the record have something to work with.
  g.dampLow = g.dampHigh = 1;
  g.dampLowFrequency = 250;
  g.dampLowQ = 0.7;
  g.dampLowGain = -6;
  g.dampHighFrequency = 5000;
  g.dampHighQ = 0.7;
  g.dampHighGain = -3;
  std::unique_ptr<MRS::Processor> trees[2] = {Build(text), Build(text)};
  std::vector<MRS::Settings> records[2] = {std::vector<MRS::Settings>(2), std::vector<MRS::Settings>(2)};
  for (int t = 0; t < 2; ++t)
    for (int c = 0; c < 2; ++c)
    {
      auto& r = records[t][std::size_t(c)];
      // Channel 0 comes first, because the second channel's record is generated with the first
      // one's as a reference.
      r.Generate(*trees[t], g, 1024 * c, c ? &records[t][0] : nullptr);
      trees[t]->Initialize(c, r);
    }
  EXPECT_TRUE(trees[0]->MultiChannel);
  EXPECT_EQ(records[0][0].requirements.coefficientACount, 3 + 1 + 3);
  // The tree asks for 7 values in its requirements, but Initialize moves the cursor by just 1.
  EXPECT_EQ(records[0][0].coefficientACursor, 1) << "only the level takes a value";
  EXPECT_EQ(trees[0]->GetDelay(0), 768) << "the FIR crossover's latency at 44.1 kHz (L = 512)";
  int const n = 4000;
  Block in = NoiseBlock(2, n), out(2, n), work = in;
  trees[0]->ProcessMultiChannel(in.Get(), out.Get(), n, 2);
  trees[1]->ProcessMultiChannel(work.Get(), work.Get(), n, 2);
  // Exact equality is fair here: both trees were generated from the same settings and see the same
  // block once.
  EXPECT_EQ(work.Data, out.Data);
  double energy = 0;
  for (float x : out[0])
  {
    ASSERT_TRUE(std::isfinite(x));
    energy += double(x) * x;
  }
  // Guards against a silent output, which would pass the finite and equality checks as well.
  EXPECT_GT(energy, 1.0);
  EXPECT_EQ(out[0], out[1]) << "mono last";
}
