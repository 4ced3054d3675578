// The multiband base's block processing: one band (mute, bypass), Parallel and Serial sums with input and band
// gains, dry/wet at 0 % and a moving dry/wet, band panoramas (stereo only), the level kind's closed form beside the
// level crossover, the side-chain left unsplit, a band count loaded before the rebuild, the flat sum of the analog
// bands, and no allocation per block.

#include "modules/multiband/MultibandTestSupport.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "audio/scratch/MTemp.h"
#include "kernel/events/MRealtimeThread.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
  using MultibandTest::Fixture;
  using MultibandTest::Plugin;
  using Kind = MAudioPluginMB::MCrossoverType;

  template<class P>
  void Hold(P& p, double value)
  {
    p.SetEditedAndProcessing(value);
    p.SetPreviousValue(value);
  }

  /// Main (bus 0) and side-chain (bus 1) inputs of n samples, and one stereo output; `channels` per bus.
  struct Buffers
  {
    int n;
    int channels;
    std::vector<std::vector<float>> ch;
    std::vector<std::vector<float>> o;
    std::vector<float*> in;
    std::vector<float*> out;
    Buffers(int samples, int stride, unsigned seed = 1) : n(samples), channels(stride)
    {
      std::mt19937 random(seed);
      std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
      ch.assign(std::size_t(2 * stride), std::vector<float>(std::size_t(n)));
      o.assign(std::size_t(stride), std::vector<float>(std::size_t(n), 7.0f));
      for (auto& c : ch)
        for (float& x : c)
          x = noise(random);
      for (auto& c : ch)
        in.push_back(c.data());
      for (auto& c : o)
        out.push_back(c.data());
    }
    float Main(int c, int j) const { return ch[std::size_t(c)][std::size_t(j)]; }
    float Side(int c, int j) const { return ch[std::size_t(channels + c)][std::size_t(j)]; }
    float Out(int c, int j) const { return o[std::size_t(c)][std::size_t(j)]; }
  };

  /// Every band plug-in passes its main input (ratio 0) or its side-chain (ratio 1).
  void SetRatios(Plugin& p, double ratio)
  {
    for (int i = 0; i < p.GetBandPluginCount(); ++i)
      Hold(p.band(i).Ratio, ratio);
  }

  double Db(double dB)
  {
    return std::pow(10.0, dB / 20.0);
  }
} // namespace

TEST(MAudioPluginMBProcess, OneBandWritesTheOutputAndMutesOrBypasses)
{
  Fixture f;
  Plugin& p = f.p;
  p.CreateDefaultBands(1, false);
  f.Build(Kind::Analog);
  SetRatios(p, 0.0);
  Hold(p.BandGains.GetItem(0), 6.0);
  Hold(p.InputGain, -6.0);
  Buffers b(64, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < b.n; ++j)
      ASSERT_NEAR(b.Out(c, j), b.Main(c, j), 1e-5) << c << " " << j;

  p.BandMutes.GetItem(0).SetState(1);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_EQ(b.Out(0, j), 0.0f);

  // Bypassed: the band signal (the gained input) reaches the output without the band plug-in (ratio 1 would have
  // given the side-chain).
  p.BandMutes.GetItem(0).SetState(0);
  p.BandBypasses.GetItem(0).SetState(1);
  SetRatios(p, 1.0);
  Hold(p.InputGain, 0.0);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(1, j), b.Main(1, j) * Db(6.0), 1e-5);
}

TEST(MAudioPluginMBProcess, ParallelBandsEachTakeTheWholeInputAndSerialBandsTakeThePreviousOutput)
{
  Fixture f;
  Plugin& p = f.p;
  p.CreateDefaultBands(2, false);
  f.Build(Kind::Parallel);
  SetRatios(p, 0.0);
  Hold(p.BandGains.GetItem(0), 0.0);
  Hold(p.BandGains.GetItem(1), -6.0);
  Buffers b(100, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j) * (1.0 + Db(-6.0)), 1e-5) << j;

  p.CreateDefaultBands(3, false);
  f.Build(Kind::Serial);
  Hold(p.InputGain, 3.0);
  Hold(p.BandGains.GetItem(0), 2.0);
  Hold(p.BandGains.GetItem(1), -5.0);
  Hold(p.BandGains.GetItem(2), 4.0);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  // The input gain once, then every band gain in turn.
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(1, j), b.Main(1, j) * Db(3.0 + 2.0 - 5.0 + 4.0), 1e-5) << j;
  // A Serial band keeps the side-chain of the plug-in's own input: the last band at ratio 1 gives it, gained by
  // its band gain.
  Hold(p.band(2).Ratio, 1.0);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), b.Side(0, j) * Db(4.0), 1e-5) << j;
}

TEST(MAudioPluginMBProcess, DryWetAtZeroPassesTheBandSignalsAndAMovingValueRampsOverThePiece)
{
  Fixture f;
  Plugin& p = f.p;
  p.CreateDefaultBands(2, false);
  f.Build(Kind::Parallel);
  SetRatios(p, 1.0);
  Hold(p.BandGains.GetItem(0), -12.0);
  Hold(p.BandGains.GetItem(1), 5.0);
  Hold(p.DryWet, 0.0);
  Buffers b(64, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  // Each band gives its band input, and with DryWetAffectsInputGain the band gains are neutral: twice the input.
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), 2.0f * b.Main(0, j), 1e-5) << j;

  // DryWet100 wins over the parameter: the bands' own outputs (the side-chain) with their gains.
  p.DryWet100 = true;
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), b.Side(0, j) * (Db(-12.0) + Db(5.0)), 1e-5) << j;
  p.DryWet100 = false;

  // 50 % to 100 % over 64 samples: w(j) = 0.5 + j × 0.5/64 mixes the band input (the main signal) with the band's
  // output (the side-chain); one band of gain 0 dB.
  p.CreateDefaultBands(1, false);
  f.Build(Kind::Analog);
  Hold(p.BandGains.GetItem(0), 0.0);
  Hold(p.DryWet, 0.5);
  p.DryWet.SetEditedAndProcessing(1.0);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
  {
    double const w = 0.5 + j * 0.5 / 64.0;
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j) * (1.0 - w) + b.Side(0, j) * w, 1e-5) << j;
  }
  EXPECT_DOUBLE_EQ(p.DryWet.GetPreviousValue(), 1.0);
}

TEST(MAudioPluginMBProcess, ABandPanoramaMovesOneBandBetweenItsChannelsAndOnlyInStereo)
{
  Fixture f;
  Plugin& p = f.p;
  p.CreateDefaultBands(2, false);
  f.Build(Kind::Parallel);
  SetRatios(p, 0.0);
  Hold(p.BandPanoramas.GetItem(1), 1.0);
  Buffers b(64, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
  {
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j), 1e-5) << j;
    ASSERT_NEAR(b.Out(1, j), b.Main(1, j) + b.Main(1, j) + b.Main(0, j), 1e-5) << j;
  }
  Hold(p.BandPanoramas.GetItem(1), -0.25);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
  {
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j) + b.Main(0, j) + 0.25 * b.Main(1, j), 1e-5) << j;
    ASSERT_NEAR(b.Out(1, j), b.Main(1, j) + 0.75 * b.Main(1, j), 1e-5) << j;
  }

  // Four channels: no band panorama.
  Plugin q;
  q.InitializePlugin();
  q.HostSampleRate = 48000.0;
  q.HostChannels = 4;
  q.SurroundSettings.Enabled.SetCountZeroIfChanged(0);
  q.ChannelMode = MChannelMode::Surround;
  q.Setup();
  ASSERT_EQ(q.BaseChannelCount, 4);
  q.CreateDefaultBands(2, false);
  q.CrossoverTypeParameter.Value.SetIndex(Kind::Parallel);
  q.ReInitializeCrossover(false, true);
  SetRatios(q, 0.0);
  Hold(q.BandPanoramas.GetItem(1), 1.0);
  Buffers four(32, q.ChannelsPerBus);
  q.ProcessBasicPlugin(four.in.data(), four.out.data(), four.n);
  for (int c = 0; c < 4; ++c)
    for (int j = 0; j < four.n; ++j)
      ASSERT_NEAR(four.Out(c, j), 2.0f * four.Main(c, j), 1e-5) << c << " " << j;
}

TEST(MAudioPluginMBProcess, TheLevelKindsClosedFormMatchesTheLevelCrossover)
{
  Fixture f;
  Plugin& p = f.p;
  p.CreateDefaultBands(2, false);
  Hold(p.BandLimits.GetItem(0), std::log10(200.0));
  f.Build(Kind::Level);
  // "Level crossover value" 0.5 is −12.04 dB; the limit at 200 Hz a threshold of −19.08 dB, slope 1.35.
  float const level = float(20.0 * std::log10(0.25));
  EXPECT_NEAR(p.LevelBandGainDB(0, level), 1.35 * ((-19.0849 - 6.0 / 1.35) - level), 0.01);
  EXPECT_FLOAT_EQ(p.LevelBandGainDB(1, level), 0.0f);
  for (float v : {-60.0f, -25.0f, -19.08f, -12.04f, -3.0f, 0.0f})
    for (int band = 0; band < 2; ++band)
    {
      float const levels[2] = {v, v};
      float const one = 1.0f;
      float got = 0.0f;
      p.LevelCrossover.Process(band, &one, &got, 1, levels);
      EXPECT_NEAR(std::exp(double(p.LevelBandGainDB(band, v)) * 0.11512925464970228), got, 1e-5) << v << " " << band;
    }

  // Processed: band 1 attenuated, band 2 passes.
  SetRatios(p, 0.0);
  Hold(p.LevelCrossoverValue, 0.5);
  p.BandMutes.GetItem(1).SetState(1);
  Buffers b(32, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  double const g0 = std::exp(double(p.LevelBandGainDB(0, level)) * 0.11512925464970228);
  EXPECT_LT(g0, 0.2);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j) * g0, 1e-5);
  p.BandMutes.GetItem(1).SetState(0);
  p.BandMutes.GetItem(0).SetState(1);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), b.Main(0, j), 1e-5);
}

TEST(MAudioPluginMBProcess, WithoutFilterSideChainEveryBandSeesTheWholeSideChain)
{
  Fixture f;
  Plugin& p = f.p;
  SetRatios(p, 1.0);
  Buffers b(256, 2);
  p.PreProcessAudioInitial(b.n);
  ASSERT_TRUE(p.SplitSideChain); // the ratio bands listen to their side-chain
  p.FilterSideChain = false;
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  for (int j = 0; j < b.n; ++j)
    ASSERT_NEAR(b.Out(0, j), 3.0f * b.Side(0, j), 1e-5) << j;
  // Split, the three bands of the side-chain add up to its all-pass, not to three times it.
  p.FilterSideChain = true;
  f.Build(Kind::Analog);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  double error = 0.0;
  for (int j = 0; j < b.n; ++j)
    error = std::max(error, double(std::fabs(b.Out(0, j) - 3.0f * b.Side(0, j))));
  EXPECT_GT(error, 0.1);
}

TEST(MAudioPluginMBProcess, AnalogBandsAtRatioZeroSumToAFlatAllPass)
{
  Fixture f;
  Plugin& p = f.p;
  SetRatios(p, 0.0);
  // An impulse through the three bands; the sum's magnitude at every FFT bin.
  int const n = 8192;
  std::vector<float> response;
  for (int block = 0; block < n / 256; ++block)
  {
    Buffers b(256, 2);
    for (auto& c : b.ch)
      std::fill(c.begin(), c.end(), 0.0f);
    if (block == 0)
      b.ch[0][0] = 1.0f;
    p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    response.insert(response.end(), b.o[0].begin(), b.o[0].end());
  }
  double worst = 0.0;
  for (int k = 1; k < n / 2; k += 7)
  {
    std::complex<double> x = 0.0;
    for (int j = 0; j < n; ++j)
      x += double(response[std::size_t(j)]) * std::polar(1.0, -2.0 * M_PI * k * j / n);
    worst = std::max(worst, std::fabs(20.0 * std::log10(std::abs(x))));
  }
  EXPECT_LT(worst, 0.05);
}

TEST(MAudioPluginMBProcess, ALoadedBandCountRunsTheBuiltBandsUntilTheRebuild)
{
  Fixture f;
  Plugin& p = f.p;
  SetRatios(p, 0.0);
  Buffers b(128, 2);
  p.BandCount = 6; // as a load leaves it, before the rebuild
  p.CrossoverReinitRequest = false;
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  EXPECT_EQ(p.BuiltBandCount, 3);
  // The next request rebuilds for six bands at the start of a block.
  p.CrossoverReinitRequest = true;
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  EXPECT_EQ(p.BuiltBandCount, 6);
  EXPECT_FALSE(p.CrossoverReinitRequest);
}

namespace
{
  std::vector<std::string> Reports;
  void Collect(MStringT<60> const& report)
  {
    Reports.push_back(MStringDetail::EncodeUtf8(report));
  }
} // namespace

TEST(MAudioPluginMBProcess, AFailedPieceEndsInSilenceAndABandsFailureStaysWithTheBand)
{
  Fixture f;
  Plugin& p = f.p;
  SetRatios(p, 0.0);
  Buffers b(64, 2);
  // The level kind rebuilds inside the piece: a design that throws ends the piece, reported, with silence out.
  f.Build(MAudioPluginMB::MCrossoverType::Level);
  p.ThrowInCrossoverBuild = true;
  int const before = p.band(0).processed;
  Reports.clear();
  MFatalExceptionHook previous = MSetFatalExceptionHook(Collect);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MAudioPluginMB::ProcessBasicPlugin");
  EXPECT_EQ(p.band(0).processed, before);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < b.n; ++j)
      ASSERT_EQ(b.Out(c, j), 0.0f);
  p.ThrowInCrossoverBuild = false;

  // A band plug-in's own failure is caught and reported by its core's piece: the other bands still run.
  f.Build(MAudioPluginMB::MCrossoverType::Parallel);
  p.band(1).throwStandard = true;
  Reports.clear();
  int const third = p.band(2).processed;
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  MSetFatalExceptionHook(previous);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MAudioPlugin::ProcessAudio");
  EXPECT_EQ(p.band(2).processed, third + 1);
  for (int j = 0; j < b.n; ++j)
    ASSERT_TRUE(std::isfinite(b.Out(0, j)));
}

TEST(MAudioPluginMBProcess, ABandDeactivatedAndReactivatedContinuesFromItsState)
{
  Fixture f;
  Plugin& p = f.p;
  SetRatios(p, 0.0);
  Buffers b(64, 2);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  int const processed = p.band(2).processed;
  int const setups = p.band(2).setups;
  // Two bands: band 3 is neither processed nor set up again.
  p.CreateDefaultBands(2, false);
  p.ReInitializeCrossover(false, false);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  EXPECT_EQ(p.band(2).processed, processed);
  // Back to three: it runs on, from the settings and state it kept.
  Hold(p.band(2).Gain, 3.0);
  p.CreateDefaultBands(3, false);
  p.ReInitializeCrossover(false, false);
  p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
  EXPECT_EQ(p.band(2).processed, processed + 1);
  EXPECT_EQ(p.band(2).setups, setups);
  EXPECT_DOUBLE_EQ(p.band(2).Gain.GetProcessingValue(), 3.0);
}

TEST(MAudioPluginMBProcess, BlocksAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  for (int kind : {int(Kind::Analog), int(Kind::Parallel), int(Kind::Serial), int(Kind::Panorama), int(Kind::Level),
                   int(Kind::LinearPhase), int(Kind::Spectrum), int(Kind::TonalTransient)})
  {
    Fixture f;
    Plugin& p = f.p;
    f.Build(kind);
    Buffers b(256, 2);
    for (int i = 0; i < 4; ++i)
      p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    MAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
    {
      Hold(p.BandGains.GetItem(1), double(i % 7));
      p.BandGains.GetItem(1).SetEditedAndProcessing(double(i % 5));
      p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    }
    EXPECT_EQ(counter.GetCount(), 0) << MAudioPluginMB::MCrossoverType::Names[kind];
  }
}

// The first blocks after a set-up, with no warm-up, on a thread marked real-time: the spectral crossovers reach
// their first frames (whose scratch the set-up prepared) while the plug-in holds its own block scratch.
TEST(MAudioPluginMBProcess, TheFirstBlocksAfterSetUpAllocateNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (int kind : {int(Kind::Spectrum), int(Kind::TonalTransient), int(Kind::Analog), int(Kind::LinearPhase)})
    for (double resolution : {0.0, 0.5, 1.0})
    {
      // Empty pools, so that no block left by an earlier case hides an allocation.
      MTemp::Close();
      Fixture f;
      Plugin& p = f.p;
      Hold(p.CrossoverSpectralResolution, resolution);
      f.Build(kind);
      Buffers b(256, 2);
      long long allocations = 0;
      {
        MRealtimeThread::Scope audio;
        MAllocationCounter counter;
        for (int i = 0; i < 40; ++i)
          p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
        allocations = counter.GetCount();
      }
      EXPECT_EQ(allocations, 0) << MAudioPluginMB::MCrossoverType::Names[kind] << " at resolution " << resolution;
    }
}

// The crossover analyzer takes the input (its state 0) and the output (state 1) only while the editor is open or
// its EnableWhenHidden is on, never with the fixed band layout; feeding it allocates nothing from the first block on.
TEST(MAudioPluginMBProcess, TheAnalyzerIsFedOnlyWithTheEditorOpenOrWhenHidden)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  struct Case
  {
    char const* what;
    bool editorOpen;
    bool whenHidden;
    bool fixedLayout;
    bool fed;
  };
  Case const cases[] = {
      {"closed", false, false, false, false},
      {"open", true, false, false, true},
      {"closed, fed when hidden", false, true, false, true},
      {"fixed layout", true, true, true, false},
  };
  for (Case const& k : cases)
  {
    MTemp::Close();
    std::uint16_t const features =
        std::uint16_t(MAudioPluginMB::InitialFeatureFlags | (k.fixedLayout ? MAudioPluginMB::FixedBandLayout : 0));
    Fixture f(48000.0, features);
    Plugin& p = f.p;
    f.Build(Kind::Analog);
    ASSERT_NE(p.CrossoverAnalyzer.Get(), nullptr);
    auto& a = *p.CrossoverAnalyzer.Get();
    a.DisplayFlags = MSpectralAnalyzerSlot::FirstDisplay;
    a.EnableWhenHidden = k.whenHidden;
    a.SetAttachedEditorCount(k.editorOpen ? 1 : 0);
    a.Initialize(p.SampleRate, 1);
    p.SetPluginWindowDisplayed(k.editorOpen ? 1 : 0);
    Buffers b(256, 2);
    long long allocations = 0;
    {
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      for (int i = 0; i < 60; ++i)
        p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
      allocations = counter.GetCount();
    }
    EXPECT_EQ(allocations, 0) << k.what;
    EXPECT_EQ(a.States[0].FrameCounts[0] > 0, k.fed) << k.what;
    EXPECT_EQ(a.States[1].FrameCounts[0] > 0, k.fed) << k.what;
  }
}

TEST(MAudioPluginMBProcess, RebuildsAtTheStartOfABlockAllocateNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  // A moving band limit asks for a rebuild every block; the kinds whose sizes stay rebuild in place.
  for (int kind : {int(Kind::Analog), int(Kind::Panorama), int(Kind::MidSide), int(Kind::Level), int(Kind::Serial),
                   int(Kind::LinearPhase), int(Kind::Spectrum)})
  {
    Fixture f;
    Plugin& p = f.p;
    f.Build(kind);
    Buffers b(256, 2);
    // The spectral crossovers take a few blocks to their first frame.
    for (int i = 0; i < 4; ++i)
      p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    MAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
    {
      p.BandLimits.GetItem(0).SetProcessingValue(std::log10(150.0 + 2.0 * i));
      p.CrossoverReinitRequest = true;
      p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    }
    EXPECT_EQ(counter.GetCount(), 0) << MAudioPluginMB::MCrossoverType::Names[kind];
    EXPECT_FALSE(p.CrossoverReinitRequest.load());
    if (kind == Kind::Spectrum)
    {
      // Handed to the main thread, which the host interface's timer serves.
      EXPECT_TRUE(p.MainThreadRebuildRequest.load());
      EXPECT_TRUE(p.IsDeferredLatencyReportRequested());
      EXPECT_TRUE(p.UpdateLatencyCompensation());
      EXPECT_FALSE(p.MainThreadRebuildRequest.load());
    }
  }
}

// A "Crossover type" set without its edit handler (as a host's random automation may), then a rebuild request: the
// block does not design the new kind (a spectral or FIR design allocates) but hands it to the main thread, which
// builds it; the block runs the kind it has until then.
TEST(MAudioPluginMBProcess, ANewKindReachingABlockIsBuiltOnTheMainThread)
{
  for (int kind : {int(Kind::Spectrum), int(Kind::TonalTransient), int(Kind::LinearPhase), int(Kind::Panorama)})
  {
    Fixture f;
    Plugin& p = f.p;
    f.Build(Kind::Analog);
    Buffers b(256, 2);
    p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    p.CrossoverTypeParameter.Value.SetIndex(kind);
    p.CrossoverReinitRequest = true;
    {
      MAllocationCounter counter;
      p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
      if (MAllocationCounter::IsAvailable())
      {
        EXPECT_EQ(counter.GetCount(), 0) << Kind::Names[kind];
      }
    }
    EXPECT_EQ(p.CurrentCrossoverType, Kind::Analog) << Kind::Names[kind];
    EXPECT_TRUE(p.MainThreadRebuildRequest.load()) << Kind::Names[kind];
    EXPECT_TRUE(p.UpdateLatencyCompensation());
    EXPECT_EQ(p.CurrentCrossoverType, kind) << Kind::Names[kind];
    EXPECT_FALSE(p.MainThreadRebuildRequest.load());
  }
}

// The analog bands' tail covers their ring: a 20 Hz split of 120 dB/oct at 192 kHz rings well past 4096 samples,
// and past the reported tail an impulse has died away below 1e-7. At 48 kHz and the default splits 4096 stays.
TEST(MAudioPluginMBProcess, TheAnalogTailCoversTheRingOfALowSplitAtAHighRate)
{
  {
    Fixture f(48000.0);
    f.Build(Kind::Analog);
    EXPECT_EQ(f.p.GetTailSamples(), 4096);
  }
  Fixture f(192000.0);
  Plugin& p = f.p;
  SetRatios(p, 0.0);
  p.BandLimits.GetItem(0).SetProcessingValue(std::log10(20.0));
  f.Build(Kind::Analog, MCrossoverGeneralizedType::Slope120);
  int const tail = p.GetTailSamples();
  EXPECT_GT(tail, 4096);
  Buffers b(4096, 2);
  for (auto& c : b.ch)
    std::fill(c.begin(), c.end(), 0.0f);
  b.ch[0][0] = b.ch[1][0] = 1.0f;
  float past4096 = 0.0f;
  float pastTail = 0.0f;
  for (int done = 0; done < tail + 2 * 4096; done += 4096)
  {
    p.ProcessBasicPlugin(b.in.data(), b.out.data(), b.n);
    b.ch[0][0] = b.ch[1][0] = 0.0f;
    for (int j = 0; j < b.n; ++j)
    {
      float const y = std::fabs(b.Out(0, j));
      if (done + j >= 4096)
        past4096 = std::max(past4096, y);
      if (done + j >= tail)
        pastTail = std::max(pastTail, y);
    }
  }
  EXPECT_GT(past4096, 1e-5f) << "rings past 4096 samples";
  EXPECT_LT(pastTail, 1e-7f);
}
