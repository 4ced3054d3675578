// The multiband base's structure and crossover set-up: the band plug-ins and their default layout, the children's
// housekeeping (list, block size, set-up), the eleven crossover kinds with their latencies, sizes and limit texts,
// MIDI channel masks, tails, sleep, band alignment, the side-chain split, and the guarded rebuild (a lock that
// refuses, a design that throws, a band count loaded before the rebuild).

#include "modules/multiband/MultibandTestSupport.h"

#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
  using MultibandTest::Fixture;
  using MultibandTest::Plugin;
  using Kind = MAudioPluginMB::MCrossoverType;

  // File-level because the fatal-exception hook is installed as a plain function, which can carry
  // no state of its own. Entries outlive a test, so a test that counts them has to clear the list
  // first.
  std::vector<std::string> Reports;
  // Converts the report to UTF-8 so that a test can compare it with an ordinary string literal.
  void Collect(MStringT<60> const& report)
  {
    Reports.push_back(MStringDetail::EncodeUtf8(report));
  }

  /// A processing lock that never lets anyone in.
  struct RefusingLock : MSynchronizer
  {
    // Refuses whatever the arguments are, so a caller that honours the result must leave its
    // guarded work undone. Exit has nothing to release and stays empty.
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
  };
} // namespace

TEST(MAudioPluginMBStructure, SixBandsThreeActiveAtTheDefaultSplitsWithTheirParent)
{
  // The fixture has already run InitializePlugin and Setup at 48 kHz with two host channels, so
  // everything below reads the state after both steps.
  Fixture f;
  Plugin& p = f.p;
  ASSERT_EQ(p.GetBandPluginCount(), 6);
  EXPECT_EQ(p.FeatureFlags, 0x4168);
  EXPECT_EQ(p.BandCount, 3);
  // Limits are stored as log10 of the frequency and Hz() raises 10 to that value: 2.30103 reads
  // back as 200. Three active bands use two limits, indexes 0 and 1.
  EXPECT_NEAR(f.Hz(0), 200.0, 1e-9);
  EXPECT_NEAR(f.Hz(1), 2000.0, 1e-9);
  // Limits beyond the layout keep the class default, log10 440.
  EXPECT_NEAR(f.Hz(2), 440.0, 1e-9);
  // Gains come one per band, while a limit lies between two neighbouring bands, so six bands have
  // five limits. Both lists are sized for all six bands, not for the three active ones.
  EXPECT_EQ(p.BandGains.GetCount(), 6);
  EXPECT_EQ(p.BandLimits.GetCount(), 5);
  for (int i = 0; i < 6; ++i)
  {
    MAudioPlugin& band = p.GetBandPlugin(i);
    EXPECT_EQ(band.Parent, &p);
    EXPECT_EQ(band.BandIndex, i);
    EXPECT_TRUE(band.IsSubPlugin());
    EXPECT_TRUE(band.HasStructureFlag(MAudioPlugin::Basic)) << "a band makes no multi-parameters of its own";
    EXPECT_TRUE(band.HasHostingFlag(MAudioPluginMB::BandPluginBit));
    EXPECT_EQ(band.GetPluginFlags() & MAudioPluginMB::BandClearedPluginFlag, 0u);
    EXPECT_TRUE(band.HasPluginFlag(MPlugin::SubPlugin)) << "the band mark beside the sub-plug-in mark";
  }
  // The plug-in itself is a full plug-in; the ratio bands have a side-chain, so it has one too.
  EXPECT_FALSE(p.HasStructureFlag(MAudioPlugin::Basic));
  EXPECT_EQ(p.InputBuses, 2);
  EXPECT_TRUE(p.HasHostingFlag(MAudioPluginMB::MultibandHostBit));
  EXPECT_EQ(p.MaxMeterChannels, 2);
  // Band 0's settings right after initialisation are kept as the band defaults.
  EXPECT_GT(p.DefaultBandSettings.GetAttributeCount() + p.DefaultBandSettings.GetSubItemCount(), 0);

  MPointerList<MAudioPlugin, 0> list;
  p.GetAudioPluginList(list);
  // The list holds the plug-in itself first and then all six bands in index order, inactive ones
  // included.
  ASSERT_EQ(list.GetCount(), 7);
  EXPECT_EQ(list[0], &p);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(list[i + 1], &p.GetBandPlugin(i));
  // Going down to one active band changes the layout only: the band plug-ins stay in existence, so
  // the list still has seven entries.
  p.CreateDefaultBands(1, false);
  MPointerList<MAudioPlugin, 0> again;
  p.GetAudioPluginList(again);
  EXPECT_EQ(again.GetCount(), 7);
}

TEST(MAudioPluginMBStructure, DefaultLayoutsByBandCountKeepWhatLiesBeyond)
{
  Fixture f;
  Plugin& p = f.p;
  // The four-band layout covers bands 0 to 3 and limits 0 to 2. Gain 4 and limit 4 therefore lie
  // beyond it and must survive, while the mute of band 1 lies inside it and must be reset.
  p.BandGains.GetItem(4).SetEditedAndProcessing(6.0);
  p.BandMutes.GetItem(1).SetState(1);
  p.BandLimits.GetItem(4).SetEditedAndProcessing(std::log10(12345.0));
  p.CreateDefaultBands(4, false);
  EXPECT_EQ(p.BandCount, 4);
  EXPECT_NEAR(f.Hz(0), 200.0, 1e-9);
  EXPECT_NEAR(f.Hz(1), 1000.0, 1e-9);
  EXPECT_NEAR(f.Hz(2), 5000.0, 1e-9);
  EXPECT_NEAR(f.Hz(4), 12345.0, 1e-6);
  EXPECT_EQ(p.BandMutes.GetItem(1).GetState(), 0);
  EXPECT_DOUBLE_EQ(p.BandGains.GetItem(4).GetProcessingValue(), 6.0);

  // A band count and the split frequencies expected for it, one fewer than the bands.
  struct Row
  {
    int bands;
    std::vector<double> hz;
  };
  for (Row const& row : {Row{2, {1000}}, Row{5, {100, 500, 2000, 8000}}, Row{6, {100, 300, 1000, 3000, 8000}}})
  {
    // The rows run on the same plug-in, so each call has to overwrite what the previous layout
    // left: limit 0 goes from 200 Hz to 1000 Hz and then to 100 Hz.
    p.CreateDefaultBands(row.bands, false);
    EXPECT_EQ(p.BandCount, row.bands);
    for (std::size_t j = 0; j < row.hz.size(); ++j)
      EXPECT_NEAR(f.Hz(int(j)), row.hz[j], 1e-9) << row.bands << " bands, limit " << j;
  }
  // Counts outside the table are brought into it.
  p.CreateDefaultBands(9, false);
  // Too large a count ends at the six existing bands, and zero ends at one band, so there is at
  // least one active band in either case.
  EXPECT_EQ(p.BandCount, 6);
  p.CreateDefaultBands(0, false);
  EXPECT_EQ(p.BandCount, 1);
}

TEST(MAudioPluginMBStructure, TheCoreCapabilityBitFollowsBandZeroBeforeFeatureInitialisationSetsIt)
{
  // The ratio band lacks the capability bit: a plug-in that had it before its bands loses it...
  Plugin p(MAudioPluginMB::InitialFeatureFlags, MAudioPluginMB::BandCapability);
  // The plug-in is made without the fixture because the fixture initialises at once, which would
  // hide this state. The constructor sets the preset bit before it creates the bands, so its
  // absence here shows that creating them cleared it.
  EXPECT_EQ(p.GetBandPlugin(0).StructureFlags & MAudioPluginMB::BandCapability, 0u);
  EXPECT_EQ(p.StructureFlags & MAudioPluginMB::BandCapability, 0u);
  // ...and feature initialisation then sets it.
  p.InitializePlugin();
  EXPECT_NE(p.StructureFlags & MAudioPluginMB::BandCapability, 0u);
}

TEST(MAudioPluginMBStructure, BlockSizeLimitLooksAtActiveBandsOnly)
{
  Fixture f;
  Plugin& p = f.p;
  // The limit is the smallest one among the active bands and is refreshed by this call, which is
  // why it follows each change below.
  p.UpdateMaxBlockSize();
  EXPECT_EQ(p.MaxBlockSize, 1024);
  // Band 4 is inactive while three bands are active, so its 16 must not pull the limit down.
  p.GetBandPlugin(4).MaxBlockSize = 16;
  p.UpdateMaxBlockSize();
  EXPECT_EQ(p.MaxBlockSize, 1024);
  p.GetBandPlugin(1).MaxBlockSize = 64;
  p.UpdateMaxBlockSize();
  EXPECT_EQ(p.MaxBlockSize, 64);
  // A band limit of 0 gives 1, not 0: the plug-in's block size never drops below one sample here.
  p.GetBandPlugin(1).MaxBlockSize = 0;
  p.UpdateMaxBlockSize();
  EXPECT_EQ(p.MaxBlockSize, 1);
}

TEST(MAudioPluginMBStructure, SetUpSetsUpEveryBandAndBuildsTheCrossoverWithClearedState)
{
  Fixture f(44100.0);
  Plugin& p = f.p;
  // Runs over all six bands, so the three inactive ones must have received the rate as well. The
  // rate differs from the fixture's default of 48 kHz.
  for (int i = 0; i < 6; ++i)
    EXPECT_DOUBLE_EQ(p.GetBandPlugin(i).SampleRate, 44100.0) << i;
  EXPECT_FALSE(p.SplitSideChain);
  EXPECT_EQ(p.CurrentCrossoverType, Kind::Analog);
  EXPECT_EQ(p.BuiltBandCount, 3);
  EXPECT_EQ(p.IIRCrossover.GetBandCount(), 3);
  EXPECT_EQ(p.IIRCrossover.GetType(), MCrossoverGeneralizedType::Slope24);
  // One state per input bus × stride slot, laid out for the bands.
  ASSERT_EQ(p.IIRStates.GetCount(), p.InputBuses * p.ChannelsPerBus);
  for (int s = 0; s < p.IIRStates.GetCount(); ++s)
    EXPECT_EQ(p.IIRStates.GetItem(s).BandCount, 3);
}

TEST(MAudioPluginMBCrossover, LimitConversionsSizesAndPowersOfTwo)
{
  // The position runs over the three decades from 20 Hz to 20 kHz: (log10 200 − log10 20) / 3 =
  // 1/3. The expected thresholds fit 40 × log10(position): 1/3 gives −19.08 dB and 2/3 gives −7.04
  // dB. At 20 Hz the position is 0, whose logarithm is not finite, and the threshold is expected
  // at −80 dB.
  double const l200 = std::log10(200.0);
  double const l2000 = std::log10(2000.0);
  EXPECT_NEAR(MAudioPluginMB::LimitPosition(l200), 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(MAudioPluginMB::LimitThreshold(l200), -19.08, 0.005);
  EXPECT_NEAR(MAudioPluginMB::LimitPosition(l2000), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(MAudioPluginMB::LimitThreshold(l2000), -7.04, 0.005);
  EXPECT_NEAR(MAudioPluginMB::LimitThreshold(std::log10(20.0)), -80.0, 1e-4);
  // Values outside the range are clamped: 10^0 would be 1 Hz and 10^5 would be 100 kHz, but the
  // results are 20 Hz and 20 kHz.
  EXPECT_DOUBLE_EQ(MAudioPluginMB::LimitFrequency(0.0), 20.0);
  EXPECT_DOUBLE_EQ(MAudioPluginMB::LimitFrequency(5.0), 20000.0);

  struct Size
  {
    double x;
    int expected;
  };
  // Nearest is meant by plain distance, not by octaves, and a tie goes to the lower power. 6144
  // lies exactly between 4096 and 8192 and gives 4096; 1536 gives 1024, while 1537 already gives
  // 2048.
  for (Size s : {Size{1881.6, 2048}, Size{6144, 4096}, Size{1536, 1024}, Size{1537, 2048}, Size{2.4, 2},
                 Size{2.5, 2}, Size{3.5, 4}, Size{12, 8}})
    EXPECT_EQ(MAudioPluginMB::NearestPowerOfTwo(s.x), s.expected) << s.x;

  // The expected lengths fit 2048 × rate / 48000 taken to the nearest power of two: 44100 Hz gives
  // 1881.6 and so 2048, 88200 Hz gives 3763.2 and so 4096.
  EXPECT_EQ(MAudioPluginMB::LinearPhaseLength(44100.0), 2048);
  EXPECT_EQ(MAudioPluginMB::LinearPhaseLength(48000.0), 2048);
  EXPECT_EQ(MAudioPluginMB::LinearPhaseLength(88200.0), 4096);
  EXPECT_EQ(MAudioPluginMB::LinearPhaseLength(96000.0), 4096);
  struct Slope
  {
    int index;
    int length;
  };
  // The length depends on the slope index as well as on the rate: at 48 kHz it doubles from index
  // 4 to 5 and again from 6 to 7.
  for (Slope s : {Slope{2, 2048}, Slope{3, 2048}, Slope{4, 2048}, Slope{5, 4096}, Slope{6, 4096}, Slope{7, 8192}})
    EXPECT_EQ(MAudioPluginMB::AnalogLPLength(s.index, 48000.0), s.length) << s.index;
  EXPECT_EQ(MAudioPluginMB::AnalogLPLength(2, 44100.0), 2048);

  // The expected sizes fit 512 × 2^k, where k is four times the resolution, rounded with halves
  // going to the even number. 0.125 gives 0.5, so k = 0 and 512; 0.375 gives 1.5, so k = 2 and
  // 2048, the same as 0.5.
  EXPECT_EQ(MAudioPluginMB::SpectralFFTSize(0.125, 48000.0), 512);
  EXPECT_EQ(MAudioPluginMB::SpectralFFTSize(0.375, 48000.0), 2048);
  EXPECT_EQ(MAudioPluginMB::SpectralFFTSize(0.5, 48000.0), 2048);
  EXPECT_EQ(MAudioPluginMB::SpectralFFTSize(0.0, 48000.0), 512);
  EXPECT_EQ(MAudioPluginMB::SpectralFFTSize(1.0, 48000.0), 8192);
}

TEST(MAudioPluginMBCrossover, EveryKindBuildsItsCrossoverWithItsLatencyTailAndLimitTexts)
{
  Fixture f;
  Plugin& p = f.p;
  // Which text provider the limits must carry for a kind; Frequency stands for having none.
  enum Shown
  {
    Frequency,
    LevelText,
    PanoramaText,
    Percent
  };
  // `index` is the kind asked for and `built` the one that must be current afterwards. They differ
  // for the reserved kinds, which end up as kind 10.
  struct Row
  {
    int index;
    int built;
    Shown shown;
    bool latent;
    int tailAddition; // −1: twice the latency
  };
  std::vector<Row> const rows = {
      {Kind::Analog, 0, Frequency, false, 4096},       {Kind::AnalogLP, 1, Frequency, true, -1},
      {Kind::LinearPhase, 2, Frequency, true, -1},     {Kind::Hybrid, 3, Frequency, true, -1},
      {Kind::Level, 4, LevelText, false, 0},           {Kind::Panorama, 5, PanoramaText, false, 0},
      {Kind::MidSide, 6, Percent, false, 0},           {Kind::Parallel, 7, Percent, false, 0},
      {Kind::Spectrum, 8, LevelText, true, -1},        {Kind::TonalTransient, 9, Percent, true, -1},
      {Kind::Serial, 10, Percent, false, 0},           {Kind::Reserved2, 10, Percent, false, 0},
      {Kind::Reserved3, 10, Percent, false, 0},        {Kind::Reserved4, 10, Percent, false, 0}};
  for (Row const& row : rows)
  {
    // One plug-in goes through all the rows, so each build must also drop the states of the kind
    // before it. The checks on state counts below depend on that.
    f.Build(row.index);
    SCOPED_TRACE(MAudioPluginMB::MCrossoverType::Names[row.index]);
    EXPECT_EQ(p.CurrentCrossoverType, row.built);
    EXPECT_EQ(p.BuiltBandCount, 3);
    EXPECT_EQ(p.CrossoverLatency > 0, row.latent);
    // The test bands report zero latency and zero tail by default, so both totals here come from
    // the crossover alone.
    EXPECT_EQ(p.GetLatency(), p.CrossoverLatency);
    EXPECT_EQ(p.GetTailSamples(), row.tailAddition < 0 ? 2 * p.CrossoverLatency : row.tailAddition);
    MValue* provider = p.BandLimits.GetItem(0).Value.TextProvider;
    MValue* expected = row.shown == Frequency      ? nullptr
                       : row.shown == LevelText    ? static_cast<MValue*>(&p.LimitLevelValue)
                       : row.shown == PanoramaText ? static_cast<MValue*>(&p.LimitPanoramaValue)
                                                   : static_cast<MValue*>(&p.LimitPercentValue);
    EXPECT_EQ(provider, expected);
    // Limit 4 lies beyond the two limits in use, yet it must carry the same provider as limit 0.
    EXPECT_EQ(p.BandLimits.GetItem(4).Value.TextProvider, expected);
    // Only the states of the built kind are kept.
    EXPECT_EQ(p.IIRStates.GetCount() > 0, row.built == 0);
    EXPECT_EQ(p.FIRStates.GetCount() > 0, row.built >= 1 && row.built <= 3);
    // Kind 10 is left out because the `>= 8` test below would wrongly expect spectral crossovers
    // from it.
    if (row.built <= 9)
    {
      EXPECT_EQ(p.SpectralCrossovers.GetCount(), row.built >= 8 ? p.InputBuses : 0);
    }
  }
  // The FIR kinds' latency: half of the first band filter's taps plus FFT size.
  f.Build(Kind::LinearPhase);
  // Ends the test if no FIR crossover was built, since the next line dereferences it.
  ASSERT_TRUE(p.FIRCrossover);
  MFIRFFT<float>& filter = p.FIRCrossover->GetFilter(0);
  EXPECT_EQ(p.CrossoverLatency, (filter.GetTapCount() + filter.GetFFTSize()) / 2);
  EXPECT_EQ(p.FIRCrossover->GetFilterCount(), 3);
  // The spectral kinds' settings at the defaults: an FFT of 2048 at 48 kHz.
  f.Build(Kind::Spectrum);
  EXPECT_EQ(p.CrossoverLatency, p.SpectralCrossovers.GetItem(0).GetLatency());
  // The level kind's edges around its thresholds: 200 Hz → −19.08 dB, slope 10 × 0.5³ + 0.1 = 1.35.
  f.Build(Kind::Level);
  EXPECT_NEAR(p.LevelCrossover.GetSteepness(), 1.35, 1e-12);
  // The edges lie 6 / 1.35 = 4.44 dB to either side of the threshold, at about −14.64 dB and
  // −23.52 dB.
  EXPECT_NEAR(p.LevelCrossover.GetUpper()[0], -19.08 + 6.0 / 1.35, 0.005);
  EXPECT_NEAR(p.LevelCrossover.GetLower()[0], -19.08 - 6.0 / 1.35, 0.005);
  // The panorama kind's positions: 1/3 and 2/3.
  f.Build(Kind::Panorama);
  // Dividing by the sum of the three gains cancels any common scale, so only the proportions
  // count: (1/3) / (1/3 + 2/3 + 1) = 1/6.
  EXPECT_NEAR(p.PanoramaCrossover.GetSecondGain(0) / (p.PanoramaCrossover.GetSecondGain(0) +
                                                      p.PanoramaCrossover.GetSecondGain(1) +
                                                      p.PanoramaCrossover.GetSecondGain(2)),
              (1.0 / 3.0) / (1.0 / 3.0 + 2.0 / 3.0 + 1.0), 1e-9);
}

TEST(MAudioPluginMBCrossover, AnalogLPWithAFirstOrderSlopeIsBuiltAndReportedAsAnalog)
{
  Fixture f(44100.0);
  Plugin& p = f.p;
  for (int slope : {MCrossoverGeneralizedType::FirstOrderA, MCrossoverGeneralizedType::FirstOrderB})
  {
    // The parameter asks for AnalogLP, but with a first-order slope the plain analog crossover
    // must result, with its zero latency and its tail addition of 4096.
    f.Build(Kind::AnalogLP, slope);
    EXPECT_EQ(p.CurrentCrossoverType, Kind::Analog);
    EXPECT_EQ(p.CrossoverLatency, 0);
    EXPECT_EQ(p.GetTailSamples(), 4096);
  }
  f.Build(Kind::AnalogLP, MCrossoverGeneralizedType::Slope12);
  EXPECT_EQ(p.CurrentCrossoverType, Kind::AnalogLP);
  EXPECT_EQ(p.FIRCrossover->GetFilter(0).GetTapCount(), 2048);
  EXPECT_EQ(p.CrossoverLatency, p.FIRCrossover->GetLatency());
}

TEST(MAudioPluginMBCrossover, BandsTakeTheirMIDIChannelsAndOneBandTakesThemAll)
{
  Fixture f;
  Plugin& p = f.p;
  // Tests one bit of the band's channel mask; the shift binds tighter than the `&`, so this reads
  // (mask >> channel) & 1.
  auto reaches = [&](int band, int channel) { return (p.GetBandPlugin(band).channelMask >> channel & 1u) != 0; };
  // Three bands: channel 1 (0-based) only band 1; channel 6 every band; channel 3 no active band.
  for (int b = 0; b < 3; ++b)
  {
    EXPECT_EQ(reaches(b, 1), b == 1) << b;
    EXPECT_TRUE(reaches(b, 6)) << b;
    EXPECT_TRUE(reaches(b, 15)) << b;
    EXPECT_FALSE(reaches(b, 3)) << b;
  }
  p.CreateDefaultBands(1, false);
  f.Build(Kind::LinearPhase);
  EXPECT_EQ(p.GetBandPlugin(0).channelMask, 0xFFFFFFFFu);
  // One band: nothing is built, the kind is the one asked for, no latency and no tail addition.
  EXPECT_EQ(p.CurrentCrossoverType, Kind::LinearPhase);
  EXPECT_EQ(p.CrossoverLatency, 0);
  EXPECT_EQ(p.FIRStates.GetCount(), 0);
  p.band(0).latency = 100;
  p.band(0).tail = 50;
  // Band 1 is inactive now, so its 1000 must not show in the plug-in's latency.
  p.band(1).latency = 1000;
  EXPECT_EQ(p.GetLatency(), 100);
  EXPECT_EQ(p.GetTailSamples(), 50);
}

TEST(MAudioPluginMBCrossover, LatencyTailSilenceAndSleepFollowTheActiveBands)
{
  Fixture f;
  Plugin& p = f.p;
  p.band(0).latency = 10;
  p.band(1).latency = 30;
  p.band(2).latency = 20;
  p.band(3).latency = 500; // inactive
  p.band(0).tail = 100;
  p.band(1).tail = 300;
  p.band(4).tail = -1; // inactive
  p.band(2).silence = 7;
  // The analog crossover runs its bands side by side, so the largest active latency counts: 30 out
  // of 10, 30 and 20. Band 3's 500 is ignored.
  EXPECT_EQ(p.GetLatency(), 30);
  // The largest active tail plus the analog kind's addition. Band 4's −1 has no effect while that
  // band is inactive.
  EXPECT_EQ(p.GetTailSamples(), 300 + 4096);
  EXPECT_EQ(p.GetSilenceDetectionSamples(), 7);
  // In the serial kind the bands follow one another, so their values add up: 10 + 30 + 20 = 60 for
  // the latency and 100 + 300 + 0 = 400 for the tail, with no addition from the crossover.
  f.Build(Kind::Serial);
  EXPECT_EQ(p.GetLatency(), 60);
  EXPECT_EQ(p.GetTailSamples(), 400);
  f.Build(Kind::Analog);
  // A tail of −1 from an active band is passed on as it is; it is neither outvoted by the 300 nor
  // added to 4096.
  p.band(2).tail = -1;
  EXPECT_EQ(p.GetTailSamples(), -1);

  p.PerformDetectSleepOnSilenceAvailable();
  EXPECT_TRUE(p.HasFeatureSwitch(MAudioPlugin::SleepOnSilenceAvailable));
  p.band(4).sleepless = true; // inactive: does not count
  p.PerformDetectSleepOnSilenceAvailable();
  EXPECT_TRUE(p.HasFeatureSwitch(MAudioPlugin::SleepOnSilenceAvailable));
  // The test band clears the bit in its own switches, and one active band doing so is enough for
  // the plug-in to lose its bit too.
  p.band(2).sleepless = true;
  p.PerformDetectSleepOnSilenceAvailable();
  EXPECT_FALSE(p.HasFeatureSwitch(MAudioPlugin::SleepOnSilenceAvailable));
}

TEST(MAudioPluginMBCrossover, BandAlignmentDelaysEveryBandToTheLargestLatency)
{
  // The fixture's steps are written out here because band 1's latency has to be in place before
  // Setup runs. The feature word goes through the constructor, which stores it before the bands
  // are created.
  std::uint16_t const features = MAudioPluginMB::InitialFeatureFlags | MAudioPluginMB::BandAlignment;
  Plugin p(features);
  p.InitializePlugin();
  p.band(1).latency = 64;
  p.HostSampleRate = 48000.0;
  p.HostChannels = 2;
  p.Setup();
  p.InitMultiBandLatencyCompensation();
  ASSERT_TRUE(p.BandDelaysActive);
  ASSERT_TRUE(p.DryDelaysActive);
  // A band's delay is the largest latency minus its own, and its dry delay equals its own latency.
  // Band 0 gives 64 − 0 = 64 and dry 0; band 1 gives 64 − 64 = 0 and dry 64.
  int const expectBand[3] = {64, 0, 64};
  int const expectDry[3] = {0, 64, 0};
  for (int i = 0; i < 3; ++i)
  {
    auto& band = p.BandDelays.GetItem(i);
    auto& dry = p.DryDelaysMB.GetItem(i);
    ASSERT_EQ(band.GetCount(), p.InputBuses * p.BaseChannelCount);
    for (int s = 0; s < band.GetCount(); ++s)
    {
      EXPECT_EQ(band.GetItem(s).GetRequested(), expectBand[i]) << i;
      EXPECT_EQ(dry.GetItem(s).GetRequested(), expectDry[i]) << i;
    }
  }
  // A bypassed band counts as no latency: all equal, no band delay.
  p.BandBypasses.GetItem(1).SetState(1);
  p.InitMultiBandLatencyCompensation();
  EXPECT_FALSE(p.BandDelaysActive);
  EXPECT_FALSE(p.DryDelaysActive);
  // Without the feature bit nothing is made.
  Fixture plain;
  EXPECT_EQ(plain.p.BandDelays.GetCount(), 0);
}

TEST(MAudioPluginMBCrossover, TheSideChainIsSplitOnlyWhenSomethingListensToIt)
{
  Fixture f;
  Plugin& p = f.p;
  // Starts with no listener: every band, active or not, is cut down to its main input, since these
  // ratio bands otherwise have a side-chain.
  for (int i = 0; i < 6; ++i)
    p.GetBandPlugin(i).CurrentInputBuses = 1;
  p.PreProcessAudioInitial(64);
  EXPECT_FALSE(p.SplitSideChain);
  p.GetBandPlugin(5).CurrentInputBuses = 2; // inactive
  p.PreProcessAudioInitial(64);
  EXPECT_FALSE(p.SplitSideChain);
  p.GetBandPlugin(2).CurrentInputBuses = 2;
  p.PreProcessAudioInitial(64);
  EXPECT_TRUE(p.SplitSideChain);
  // Takes the last listening band away again, so that the modulator below is the only possible
  // reason for a split.
  p.GetBandPlugin(2).CurrentInputBuses = 1;
  // A modulator that analyses the side-chain, while the modulators run.
  p.modulatorSideChain = true;
  p.LFOActive = false;
  p.ModulatorsCreated = false;
  p.PreProcessAudioInitial(64);
  // The expected value is read after the call, because PreProcessAudioInitial may change
  // LFOActive: the split has to agree with whether the modulators run.
  bool const running = p.LFOActive;
  EXPECT_EQ(p.SplitSideChain, running);
}

TEST(MAudioPluginMBCrossover, RequestsAndRebuildsByTheChangeHandlers)
{
  Fixture f;
  Plugin& p = f.p;
  MOnNotifyParams none;
  // Cleared by hand so that the flag seen next can only come from the handler.
  p.CrossoverReinitRequest = false;
  p.OnCrossoverChange(none);
  EXPECT_TRUE(p.CrossoverReinitRequest);
  p.ReInitializeCrossover(false, false);
  EXPECT_FALSE(p.CrossoverReinitRequest);
  // With the analog kind current this handler leaves a rebuild request; once the level kind is
  // built, the same handler leaves none.
  p.OnCrossoverLevelSlopeChange(none);
  EXPECT_TRUE(p.CrossoverReinitRequest);
  f.Build(Kind::Level);
  p.CrossoverReinitRequest = false;
  p.OnCrossoverLevelSlopeChange(none);
  EXPECT_FALSE(p.CrossoverReinitRequest);
  // A new kind is built at once and the plug-in set up again.
  p.CrossoverTypeParameter.Value.SetIndex(Kind::LinearPhase);
  p.OnCrossoverTypeChange(none);
  // The test makes no rebuild call of its own here, so the new kind proves that the handler did
  // it.
  EXPECT_EQ(p.CurrentCrossoverType, Kind::LinearPhase);
  EXPECT_GT(p.GetLatency(), 0);
  // The spectral resolution rebuilds on the spot and starts the quarter-second latency check.
  f.Build(Kind::Spectrum);
  p.CrossoverSpectralResolution.SetEditedAndProcessing(0.125);
  p.OnCrossoverAccuracyChange(none);
  EXPECT_EQ(p.CrossoverLatency, p.SpectralCrossovers.GetItem(0).GetLatency());
  // A quarter of a second at the fixture's 48 kHz: 48000 / 4 = 12000 samples.
  EXPECT_EQ(p.LatencyReportCountdown.load(), 12000);
}

TEST(MAudioPluginMBCrossover, ALockThatRefusesKeepsCrossoverAndRequest)
{
  Fixture f;
  Plugin& p = f.p;
  MSynchronizer& busy = p.GetBusyLock();
  MSynchronizer& processing = p.GetProcessingLock();
  RefusingLock refusing;
  // Only the processing lock is replaced. The real one must be back before the test ends, because
  // `refusing` is destroyed before the fixture's plug-in.
  p.UseLocks(busy, refusing);
  p.CrossoverReinitRequest = true;
  p.CrossoverTypeParameter.Value.SetIndex(Kind::Parallel);
  p.ReInitializeCrossover(false, false);
  // The request must outlive the refusal, otherwise the change to Parallel would be lost. The
  // parameter already holds the new kind while the analog crossover stays current.
  EXPECT_TRUE(p.CrossoverReinitRequest);
  EXPECT_EQ(p.CurrentCrossoverType, Kind::Analog);
  p.UseLocks(busy, processing);
  // The same call with the request still pending now gets the lock, builds the chosen kind and
  // clears the request.
  p.ReInitializeCrossover(false, false);
  EXPECT_FALSE(p.CrossoverReinitRequest);
  EXPECT_EQ(p.CurrentCrossoverType, Kind::Parallel);
}

TEST(MAudioPluginMBCrossover, AFailedBuildRunsAsOneBandUntilTheNextGoodOne)
{
  Fixture f;
  Plugin& p = f.p;
  Reports.clear();
  MFatalExceptionHook previous = MSetFatalExceptionHook(Collect);
  p.ThrowInCrossoverBuild = true;
  f.Build(Kind::Analog);
  // The previous hook goes back before the first ASSERT, which may leave the test early and would
  // otherwise keep Collect installed for later tests.
  MSetFatalExceptionHook(previous);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MAudioPluginMB::ReInitializeCrossover");
  // The failed build falls back to one band without latency. The chosen band count is not lost, as
  // the next good build returns to three.
  EXPECT_EQ(p.BuiltBandCount, 1);
  EXPECT_EQ(p.CrossoverLatency, 0);
  p.ThrowInCrossoverBuild = false;
  f.Build(Kind::Analog);
  EXPECT_EQ(p.BuiltBandCount, 3);
}

TEST(MAudioPluginMBCrossover, ABandCountLoadedBeforeTheRebuildKeepsTheBuiltCount)
{
  Fixture f;
  Plugin& p = f.p;
  // Writes the count directly, without a rebuild. Until ReInitializeCrossover runs, the built
  // count and the crossover must still agree on three bands.
  p.BandCount = 6;
  EXPECT_EQ(p.BuiltBandCount, 3);
  EXPECT_EQ(p.IIRCrossover.GetBandCount(), 3);
  p.ReInitializeCrossover(false, false);
  EXPECT_EQ(p.BuiltBandCount, 6);
  EXPECT_EQ(p.IIRCrossover.GetBandCount(), 6);
  // A deactivated band keeps its state and place; reactivated it is built again.
  p.BandCount = 2;
  p.ReInitializeCrossover(false, false);
  EXPECT_EQ(p.BuiltBandCount, 2);
  EXPECT_EQ(p.GetBandPlugin(4).Parent, &p);
}

// Feature initialisation gives the analyzer the input and the side-chain as its signals (the test bands take a
// side-chain), the levels on the second axis and its opacity; set-up hands it the processing lock and its rate.
TEST(MAudioPluginMBStructure, TheCrossoverAnalyzerIsSetUpForTheInputBesideTheOutput)
{
  using Analyzer = MSpectralAnalyzerT<float, 1024>;
  Fixture f(44100.0);
  Plugin& p = f.p;
  ASSERT_EQ(p.InputBuses, 2);
  // Stops here if the analyzer is null, since it is dereferenced on the next line.
  ASSERT_NE(p.CrossoverAnalyzer.Get(), nullptr) << "the set-up makes the analyzer";
  MModuleAnalyzer::Analyzer const& made = *p.CrossoverAnalyzer.Get();
  EXPECT_EQ(made.Source, 3);
  // Gathers the four feature bits that are checked exactly. Comparing under this mask requires
  // LevelAxisFirst to be clear and the other three to be set, and leaves the remaining bits out of
  // the comparison.
  unsigned char const touched =
      Analyzer::SideChainCapability | Analyzer::InputCapability | Analyzer::LevelAxisFirst | Analyzer::LevelAxisSecond;
  EXPECT_EQ(made.Features & touched,
            Analyzer::SideChainCapability | Analyzer::InputCapability | Analyzer::LevelAxisSecond);
  EXPECT_NE(made.Features & Analyzer::LogFrequencyAxis, 0) << "bits outside the four are kept";
  EXPECT_FLOAT_EQ(made.Alpha, 0.3f);
  EXPECT_FLOAT_EQ(made.DefaultAlpha, 0.3f);
  // Compared by address: the analyzer must refer to the plug-in's own processing lock and not to
  // another lock.
  EXPECT_EQ(made.OwnerLock, &p.GetProcessingLock());
  EXPECT_DOUBLE_EQ(made.GetInputRate(), 44100.0);
  EXPECT_TRUE(made.States[0].IsInitialized());
}
