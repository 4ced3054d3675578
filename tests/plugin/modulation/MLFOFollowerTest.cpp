// The "Envelope" mode of a modulator: the detector's level (mean square over the channels, threshold gate, delay,
// band-pass "Direct" mid value, pitch and transient modulation), its mapping between Level min and Level max in the
// four follower modes, the lag of one piece, the meters' chunks and no allocation per piece; the steady state of a
// full-scale sine against numpy's RMS.

#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MPluginShared.h"
#include "support/MAllocationCounter.h"
#include "support/MLFOSettingsItem.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;

  struct Plugin : MAudioPlugin
  {
    explicit Plugin(int inputs = 1) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = inputs;
      InitializePlugin();
      SampleRate = Rate;
      ProcessingChannels = 2;
    }
  };

  /// A modulator in "Envelope" mode whose follower passes the level through (no attack, release, RMS or hold).
  struct Follower
  {
    explicit Follower(int mode, double levelMin = -60.0, double levelMax = 0.0)
    {
      MAudioPlugin::MLFO& f = lfo();
      f.Mode = MLFOMode::Envelope;
      f.Follower.FollowerMode = mode;
      f.Follower.Attack.SetEditedAndProcessing(0.0);
      f.Follower.Release.SetEditedAndProcessing(0.0);
      f.Follower.RMSLength.SetEditedAndProcessing(0.0);
      f.Follower.Hold.SetEditedAndProcessing(0.0);
      f.Follower.LevelMin.SetEditedAndProcessing(levelMin);
      f.Follower.LevelMax.SetEditedAndProcessing(levelMax);
    }
    MAudioPlugin::MLFO& lfo() { return plugin.LFOs.GetItem(0); }
    /// Runs pieces of `piece` samples of the same signal on both channels.
    void Run(std::vector<float> const& signal, int piece)
    {
      for (std::size_t at = 0; at < signal.size(); at += std::size_t(piece))
      {
        int const n = int(std::min<std::size_t>(std::size_t(piece), signal.size() - at));
        left.assign(signal.begin() + long(at), signal.begin() + long(at) + n);
        right = left;
        float* channels[2] = {left.data(), right.data()};
        lfo().Process(channels, n, 2);
      }
    }
    Plugin plugin;
    std::vector<float> left, right;
  };

  std::vector<float> Constant(float value, int n) { return std::vector<float>(std::size_t(n), value); }

  double FromDecibels(double db) { return std::pow(10.0, db / 20.0); }
}

TEST(MLFOFollower, ModesMapSilenceMidAndAboveTheRange)
{
  // Level range −40..0 dB; the raw level of a constant input with a pass-through follower is its magnitude.
  double const lo = FromDecibels(-40.0);
  double const mid = 0.5 * (lo + 1.0);
  struct Case
  {
    int mode;
    float input;
    double expected;
  } const cases[] = {
      {MLFOFollowerMode::Linear, 0.0f, 0.0},
      {MLFOFollowerMode::Linear, float(mid), 0.5},
      {MLFOFollowerMode::Linear, 1.5f, 1.0},
      {MLFOFollowerMode::Squared, 0.0f, 0.0},
      {MLFOFollowerMode::Squared, float(mid), std::sqrt(0.5)},
      {MLFOFollowerMode::Squared, 1.5f, 1.0},
      {MLFOFollowerMode::Logarithmic, 0.0f, 0.0},
      {MLFOFollowerMode::Logarithmic, float(FromDecibels(-20.0)), 0.5},
      {MLFOFollowerMode::Logarithmic, 1.5f, 1.0},
      // "Direct": the mid value of the samples, mapped as (f + lo) / (hi + lo).
      {MLFOFollowerMode::Direct, 0.0f, lo / (1.0 + lo)},
      {MLFOFollowerMode::Direct, 0.25f, (0.25 + lo) / (1.0 + lo)},
      {MLFOFollowerMode::Direct, 1.5f, 1.0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << MLFOFollowerMode::Names[c.mode] << " at " << c.input);
    Follower f(c.mode, -40.0, 0.0);
    f.lfo().Initialize();
    f.Run(Constant(c.input, 4096), 256);
    EXPECT_NEAR(f.lfo().FollowerValue, c.expected, 2e-5);
  }
}

TEST(MLFOFollower, RangeOfAtLeastOneDecibelAndMeanOverChannels)
{
  // Level max below Level min + 1 dB: the range is −50..−49 dB, so −49.5 dB maps to the middle.
  Follower f(MLFOFollowerMode::Logarithmic, -50.0, -60.0);
  f.lfo().Initialize();
  f.Run(Constant(float(FromDecibels(-49.5)), 2048), 512);
  EXPECT_NEAR(f.lfo().FollowerValue, 0.5, 1e-4);

  // Two channels carrying the same signal give the level of one: the mean square, not the sum.
  Follower one(MLFOFollowerMode::Linear, -120.0, 0.0);
  one.lfo().Initialize();
  std::vector<float> x = Constant(0.3f, 1024);
  float* channel[1] = {x.data()};
  one.lfo().Process(channel, 1024, 1);
  double const single = one.lfo().FollowerValue;
  Follower two(MLFOFollowerMode::Linear, -120.0, 0.0);
  two.lfo().Initialize();
  two.Run(x, 1024);
  EXPECT_NEAR(two.lfo().FollowerValue, single, 1e-7);
  EXPECT_NEAR(single, (0.3 - 1e-6) / (1.0 - 1e-6), 1e-5);
}

TEST(MLFOFollower, ARangeChangedBetweenPiecesMapsTheNextPiece)
{
  // A steady −20 dB level through one follower while the range moves (and moves back).
  Follower f(MLFOFollowerMode::Logarithmic, -40.0, 0.0);
  f.lfo().Initialize();
  struct Case
  {
    double min, max, expected;
  } const cases[] = {{-40.0, 0.0, 0.5}, {-60.0, 0.0, 40.0 / 60.0}, {-60.0, -10.0, 0.8}, {-40.0, 0.0, 0.5}};
  for (Case const& c : cases)
  {
    f.lfo().Follower.LevelMin.SetEditedAndProcessing(c.min);
    f.lfo().Follower.LevelMax.SetEditedAndProcessing(c.max);
    f.Run(Constant(float(FromDecibels(-20.0)), 512), 512);
    EXPECT_NEAR(f.lfo().FollowerValue, c.expected, 1e-4) << c.min << ".." << c.max << " dB";
  }
}

TEST(MLFOFollower, MissingChannelsAreNotRead)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().Initialize();
  std::vector<float> x = Constant(0.4f, 256);
  float* partly[2] = {x.data(), nullptr};
  f.lfo().Process(partly, 256, 2);
  EXPECT_NEAR(f.lfo().FollowerValue, (0.4 - 1e-6) / (1.0 - 1e-6), 1e-5) << "the first channel alone";
  double const kept = f.lfo().FollowerValue;
  float* none[2] = {nullptr, nullptr};
  f.lfo().Process(none, 256, 2);
  EXPECT_DOUBLE_EQ(f.lfo().FollowerValue, kept) << "no channel: the value stays";
}

TEST(MLFOFollower, MaximizeGatesAtTheThreshold)
{
  // The gate compares the sum of squares with Threshold: just below gives 0, at or above 1.
  double const threshold = 0.025;
  for (double factor : {0.999, 1.0, 1.5})
  {
    SCOPED_TRACE(factor);
    Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
    f.lfo().Follower.Maximize = true;
    f.lfo().Follower.Threshold.SetEditedAndProcessing(threshold);
    f.lfo().Initialize();
    std::vector<float> x = Constant(float(std::sqrt(threshold * factor)), 512);
    float* channel[1] = {x.data()};
    f.lfo().Process(channel, 512, 1);
    EXPECT_NEAR(f.lfo().FollowerValue, factor < 1.0 ? 0.0 : 1.0, 1e-5);
  }
}

TEST(MLFOFollower, DelayHoldsTheLevelBackBySamples)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().Follower.Delay.SetEditedAndProcessing(0.5);
  f.lfo().Initialize();
  EXPECT_EQ(f.lfo().Dynamics->Delay.GetCount(), 24000);
  f.Run(Constant(0.5f, 24000), 1000);
  EXPECT_NEAR(f.lfo().FollowerValue, 0.0, 1e-6) << "sample 23999 still reads before the input";
  f.Run(Constant(0.5f, 1), 1);
  EXPECT_NEAR(f.lfo().FollowerValue, 0.5, 1e-4) << "sample 24000 reads the first input sample";

  // The envelope detector's mode has no delay.
  Follower e(MLFOFollowerMode::Linear);
  e.lfo().Follower.Delay.SetEditedAndProcessing(0.5);
  e.lfo().Mode = MLFOMode::MIDIEnvelope;
  e.lfo().Initialize();
  float sample = 1.0f;
  e.lfo().Dynamics->Delay.ProcessSamples(&sample, 1);
  EXPECT_EQ(sample, 1.0f) << "the line passes its input through";
}

TEST(MLFOFollower, DirectUsesTheMidValueOfThePiece)
{
  Follower f(MLFOFollowerMode::Direct, -120.0, 0.0);
  f.lfo().Initialize();
  std::vector<float> x(300);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(-0.2 + 0.8 * double(i % 7) / 6.0); // −0.2 .. 0.6
  float* channel[1] = {x.data()};
  // Longer than one of the detector's stretches, so the minimum and maximum span stretches.
  std::vector<float> longer(3000, 0.1f);
  longer[10] = -0.2f;
  longer[2500] = 0.6f;
  float* channelLong[1] = {longer.data()};
  for (float** ch : {channel, channelLong})
  {
    f.lfo().Process(ch, ch == channel ? 300 : 3000, 1);
    double const lo = 1e-6;
    EXPECT_NEAR(f.lfo().FollowerValue, (0.2 + lo) / (1.0 + lo), 1e-6);
  }
}

TEST(MLFOFollower, TheValueLagsOnePiece)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().Initialize();
  f.Run(Constant(1.0f, 256), 256);
  EXPECT_DOUBLE_EQ(f.lfo().ModulatorValue, -1.0) << "the first piece sends the value mapped before it";
  EXPECT_NEAR(f.lfo().FollowerValue, 1.0, 1e-6);
  f.Run(Constant(0.0f, 256), 256);
  EXPECT_NEAR(f.lfo().ModulatorValue, 1.0, 1e-6) << "the second piece sends the loud piece's value";

  // LFO modulation 1 sends the LFO alone.
  f.lfo().Follower.LFOModulation.SetEditedAndProcessing(1.0);
  double const lfo = MAudioPlugin::MLFO::LookupShape(f.lfo().Signal.Interpolator.Table,
                                                     f.lfo().OscillatorPhase - std::floor(f.lfo().OscillatorPhase));
  f.Run(Constant(0.0f, 256), 256);
  EXPECT_NEAR(f.lfo().ModulatorValue, lfo, 1e-9);
}

TEST(MLFOFollower, LFOModulationBlendsTheShapeIntoThePreviousValue)
{
  // The value sent is m + k·(lfo − m), bit for bit, with m = 2u − 1 from the previous piece's value u (a zero m
  // included, whose sign the product can set) and lfo the shape at the piece's position.
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().Frequency.SetEditedAndProcessing(3.0);
  f.lfo().Initialize();
  for (double k : {0.0, 0.25, 1.0})
    for (double u : {0.5, 0.8, 0.1})
    {
      f.lfo().Follower.LFOModulation.SetEditedAndProcessing(k);
      f.lfo().FollowerValue = u;
      double const phase = f.lfo().OscillatorPhase - std::floor(f.lfo().OscillatorPhase);
      double const lfo = MAudioPlugin::MLFO::LookupShape(f.lfo().Signal.Interpolator.Table, phase);
      double const m = std::clamp(2.0 * u - 1.0, -1.0, 1.0);
      double const expected = m + double(f.lfo().Follower.LFOModulation.GetProcessingValue()) * (lfo - m);
      f.Run(Constant(0.25f, 256), 256);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(f.lfo().ModulatorValue), std::bit_cast<std::uint64_t>(expected))
          << "k " << k << ", u " << u << ": " << f.lfo().ModulatorValue << " against " << expected;
    }
}

TEST(MLFOFollower, SteadyStateOfAFullScaleSineMatchesNumpy)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MPythonOracle oracle = MPythonOracle::Inline(
      "import numpy as np\n"
      "t = np.arange(48000) / 48000.0\n"
      "x = np.sin(2 * np.pi * 1000 * t)\n"
      "print(repr(float(20 * np.log10(np.sqrt(np.mean(x * x))))))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  double const rmsDb = std::stod(oracle.Output());
  EXPECT_NEAR(rmsDb, -3.0103, 1e-4);

  // A true-RMS window of 10 ms (ten periods) and the logarithmic mapping over −60..0 dB.
  Follower f(MLFOFollowerMode::Logarithmic, -60.0, 0.0);
  f.lfo().Follower.RMSLength.SetEditedAndProcessing(0.01);
  f.lfo().Initialize();
  std::vector<float> x(48000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(std::sin(2.0 * M_PI * 1000.0 * double(i) / Rate));
  f.Run(x, 480);
  EXPECT_NEAR(f.lfo().FollowerValue, (rmsDb + 60.0) / 60.0, 2e-3);
}

TEST(MLFOFollower, PitchModulationOneReplacesTheLevelByThePitchPosition)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().PitchModulation.SetEditedAndProcessing(1.0);
  f.lfo().Initialize();
  // Before a first pitch the position is 0, and so is the level, whatever the input.
  f.Run(Constant(0.8f, 256), 256);
  EXPECT_NEAR(f.lfo().FollowerValue, 0.0, 1e-5);

  std::vector<float> x(48000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(2.0 * M_PI * 440.0 * double(i) / Rate));
  f.Run(x, 512);
  // c: the linear position of 440 Hz on 20 Hz..20 kHz; the follower turns the power c² back into the magnitude c.
  double const c = (440.0 - 20.0) * 0.9998999834060669 / (20000.0 - 20.0) + 9.999999747378752e-05;
  EXPECT_NEAR(f.lfo().FollowerValue, c, 2e-3);
}

TEST(MLFOFollower, TransientModulationBasicFollowsTheDetection)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  f.lfo().TransientModulation.SetEditedAndProcessing(1.0);
  f.lfo().TransientMode = MLFOTransientMode::Basic;
  f.lfo().Initialize();
  // A steady level has no transient: the floor of 1e-4, squared after the follower.
  f.Run(Constant(0.5f, 9600), 480);
  double const steady = f.lfo().FollowerValue;
  EXPECT_LT(steady, 1e-3);
  // A jump of the level is a transient: the detection rises toward 1.
  f.Run(Constant(1.0f, 480), 480);
  EXPECT_GT(f.lfo().FollowerValue, 100.0 * steady + 1e-3);
}

TEST(MLFOFollower, AFeedbackBusReplacesTheInput)
{
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  MAudioPlugin::MLFO& lfo = f.lfo();
  lfo.HasFeedbackChannels = true;
  lfo.FeedbackChannel = 3;
  f.plugin.GetRootRecord().Feedback = std::make_unique<MPluginFeedbackState>();
  MPluginFeedbackState::Channel& bus = f.plugin.GetRootRecord().Feedback->GetChannel(2);
  lfo.Initialize();
  // The bus holds 256 samples of one channel; the piece is longer and its own input silent.
  ASSERT_TRUE(bus.Initialize(256, 1));
  std::fill(bus.GetRow(0), bus.GetRow(0) + 256, 0.5f);
  f.Run(Constant(0.0f, 512), 512);
  EXPECT_NEAR(lfo.FollowerValue, (0.5 - 1e-6) / (1.0 - 1e-6), 1e-5);
  EXPECT_EQ(bus.SampleCount, 0) << "read once";
  EXPECT_EQ(bus.RecordedChannels, 0);
  // Nothing pending: the mapped value stays as it is.
  double const kept = lfo.FollowerValue;
  f.Run(Constant(1.0f, 512), 512);
  EXPECT_DOUBLE_EQ(lfo.FollowerValue, kept);
  // Bus 0 (none) and numbers past either end of the buses: the input again, with the bus left untouched.
  ASSERT_TRUE(bus.Initialize(256, 1));
  std::fill(bus.GetRow(0), bus.GetRow(0) + 256, 0.75f);
  float level = 0.25f;
  for (int channel : {0, -1, MPluginFeedbackState::ChannelCount + 1, std::numeric_limits<int>::max(),
                      std::numeric_limits<int>::min()})
  {
    SCOPED_TRACE(channel);
    lfo.FeedbackChannel = channel;
    f.Run(Constant(level, 512), 512);
    EXPECT_NEAR(lfo.FollowerValue, (level - 1e-6) / (1.0 - 1e-6), 1e-5);
    EXPECT_EQ(bus.SampleCount, 256) << "a bus the number does not name is not read";
    level = level == 0.25f ? 0.125f : 0.25f;
  }
}

TEST(MLFOFollower, ANewDetectorTimeIsPreparedOffTheAudioThread)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Follower f(MLFOFollowerMode::Linear, -120.0, 0.0);
  MAudioPlugin::MLFO& lfo = f.lfo();
  lfo.Initialize();
  // The editor lengthens the RMS window: the window grows here, not in the next piece.
  lfo.Follower.RMSLength.SetParameterProcessing(lfo.Follower.RMSLength.Value.ValueToRatio(0.05));
  EXPECT_FALSE(lfo.FollowerReinit);
  EXPECT_NEAR(lfo.Dynamics->Follower.rmsLengthSamples, 0.05 * Rate, 1.0);
  std::vector<float> x = Constant(0.5f, 512);
  float* channels[2] = {x.data(), x.data()};
  MRealtimeThread::Scope realtime;
  MAllocationCounter counter;
  for (int piece = 0; piece < 10; ++piece)
    lfo.Process(channels, 512, 2);
  EXPECT_EQ(counter.GetCount(), 0);
  // On the audio thread a change only marks the detector for the next piece.
  lfo.Follower.Attack.SetParameterProcessing(0.5);
  EXPECT_TRUE(lfo.FollowerReinit);
  lfo.Process(channels, 512, 2);
  EXPECT_FALSE(lfo.FollowerReinit);
}

namespace
{
  /// A meter set that is always visible and records the sizes of the pushed chunks.
  struct Recording : MModulatorMeters
  {
    static inline std::vector<int> Chunks[2];
    static inline int GraphSamples = 0;
    void SetSynchronizer(MSynchronizer*) override {}
    void Initialize(int, double) override {}
    void Reset() override {}
    void Update() override {}
    bool IsActive() const noexcept override { return true; }
    bool IsMeterVisible(int) const noexcept override { return true; }
    bool IsTimeGraphVisible(int) const noexcept override { return true; }
    void PushValues(int meter, float const*, int count) noexcept override { Chunks[meter & 1].push_back(count); }
    void PushGraph(int, float const* const*, int count, int channels) noexcept override
    {
      GraphSamples += count * channels;
    }
    void SetLevelLines(double const*, MStringT<60> const&, double const*, MStringT<60> const&) override {}
    void Store(MXmlStore&) override {}
    static std::unique_ptr<MModulatorMeters> Make() { return std::make_unique<Recording>(); }
  };
}

TEST(MLFOFollower, MetersGetChunksOfAtMost64)
{
  MModulatorMeters::Maker const previous = MModulatorMeters::Install(&Recording::Make);
  {
    Follower f(MLFOFollowerMode::Linear);
    // The set-up in the follower mode makes the set.
    f.lfo().Initialize();
    MModulatorMeters::Install(previous);
    ASSERT_NE(dynamic_cast<Recording*>(f.lfo().Follower.Meters2.get()), nullptr);
    Recording::Chunks[0].clear();
    Recording::Chunks[1].clear();
    Recording::GraphSamples = 0;
    f.Run(Constant(0.5f, 200), 200);
    for (std::vector<int> const& chunks : Recording::Chunks)
    {
      EXPECT_EQ(chunks, (std::vector<int>{64, 64, 64, 8}));
    }
    EXPECT_EQ(Recording::GraphSamples, 200) << "one channel of the detector's input";
  }
}

TEST(MLFOFollower, NoAllocationPerPiece)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Follower f(MLFOFollowerMode::Logarithmic);
  MAudioPlugin::MLFO& lfo = f.lfo();
  lfo.Follower.BandPassMin.SetEditedAndProcessing(200.0);
  lfo.Follower.RMSLength.SetEditedAndProcessing(0.01);
  lfo.PitchModulation.SetEditedAndProcessing(0.5);
  lfo.TransientModulation.SetEditedAndProcessing(0.5);
  lfo.Initialize();
  std::vector<float> x(2048);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(0.05 * double(i)));
  float* channels[2] = {x.data(), x.data()};
  lfo.Process(channels, 2048, 2); // the first band-pass design of the set-up values
  MRealtimeThread::Scope realtime;
  MAllocationCounter counter;
  for (int piece = 0; piece < 50; ++piece)
    lfo.Process(channels, piece % 2 ? 2048 : 100, 2);
  EXPECT_EQ(counter.GetCount(), 0);
}

namespace
{
  /// A level that moves: a decaying tone with bursts, so that attack, release, hold and thresholds all act.
  std::vector<float> MovingLevel(int n)
  {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
    {
      double const burst = (i / 2400) % 3 == 0 ? 0.9 : 0.02;
      x[std::size_t(i)] = float(burst * std::sin(0.05 * i) * std::exp(-1e-4 * (i % 2400)));
    }
    return x;
  }
}

// A load into a detector mode after a set-up makes the machinery there, off the audio thread, and prepares it for
// everything the item holds: the mode's times ("MIDI Envelope" loads its envelope's times after the follower's block)
// and the follower's "Advanced" settings, which load after both. Blocks then allocate nothing and give the values of
// a set-up after the load bit for bit; the loaded item saves again as it was.
TEST(MLFOFollower, ALoadIntoADetectorModeMakesWhatASetUpMakes)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (MLFOMode::Enum mode : {MLFOMode::Envelope, MLFOMode::MIDIEnvelope})
  {
    SCOPED_TRACE(MLFOMode::Names[mode]);
    Plugin sourcePlugin;
    MAudioPlugin::MLFO& source = sourcePlugin.LFOs.GetItem(0);
    source.Mode = mode;
    source.Follower.Attack.SetEditedAndProcessing(0.003);
    source.Follower.Release.SetEditedAndProcessing(0.04);
    source.Follower.Delay.SetEditedAndProcessing(0.01);
    source.Follower.FollowerMode = MLFOFollowerMode::Linear;
    source.Envelope.TriggerSource = MLFOEnvelopeMode::Audio;
    source.Envelope.Attack.SetEditedAndProcessing(0.002);
    source.Envelope.Release.SetEditedAndProcessing(0.03);
    source.Envelope.ThresholdOn.SetEditedAndProcessing(-12.0);
    source.Envelope.ThresholdOff.SetEditedAndProcessing(-30.0);
    // "Advanced" settings away from their defaults, each changing the level the follower reports.
    source.Initialize();
    ASSERT_TRUE(source.Dynamics);
    MDynamicsProcessorFollower::Settings& advanced = source.Dynamics->FollowerSettings;
    advanced.TrueRMS = false;
    advanced.AttackMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Slow;
    advanced.ReleaseMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Medium;
    MLFOSettingsItem item(source);

    Plugin loadedLater;
    MAudioPlugin::MLFO& lfo = loadedLater.LFOs.GetItem(0);
    lfo.Initialize();
    EXPECT_FALSE(lfo.Dynamics) << "the plain LFO holds no detector";
    EXPECT_FALSE(lfo.Follower.Meters2);
    item.LoadInto(lfo);
    ASSERT_EQ(lfo.Mode, mode);
    ASSERT_TRUE(lfo.Dynamics);
    EXPECT_TRUE(mode == MLFOMode::Envelope ? lfo.Follower.Meters2 : lfo.Envelope.Meters2) << "the mode's meters";

    Plugin setUpLater;
    MAudioPlugin::MLFO& reference = setUpLater.LFOs.GetItem(0);
    item.LoadInto(reference);
    reference.Initialize();

    std::vector<float> const x = MovingLevel(24000);
    std::vector<float> left(256), right(256);
    long long allocations = 0;
    for (std::size_t at = 0; at + left.size() <= x.size(); at += left.size())
    {
      double values[2][3];
      int k = 0;
      for (MAudioPlugin::MLFO* m : {&reference, &lfo})
      {
        std::copy_n(x.begin() + long(at), left.size(), left.begin());
        right = left;
        float* channels[2] = {left.data(), right.data()};
        MRealtimeThread::Scope audio;
        MAllocationCounter counter;
        m->Process(channels, int(left.size()), 2);
        if (m == &lfo)
          allocations += counter.GetCount();
        values[k][0] = m->ModulatorValue;
        values[k][1] = m->FollowerValue;
        values[k][2] = m->EnvelopeValue;
        ++k;
      }
      ASSERT_EQ(std::memcmp(values[0], values[1], sizeof values[0]), 0) << "at sample " << at;
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(reference.FollowerValue, 0.0) << "the detector ran";
    EXPECT_GT(lfo.FollowerValue, 0.0);

    Plugin savedAfterLoad;
    MAudioPlugin::MLFO& resaved = savedAfterLoad.LFOs.GetItem(0);
    resaved.Initialize();
    item.LoadInto(resaved);
    MLFOSettingsItem again(resaved);
    EXPECT_EQ(again.Item.CompareTheEntireXML(item.Item), 0) << "a load after a set-up saves the item it loaded";
  }
}

// A detector mode written directly after set-up: the block allocates nothing and asks the main thread, which makes
// the machinery; later blocks run the detector.
TEST(MLFOFollower, AModeWrittenAfterSetUpGetsTheDetectorFromTheMainThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Follower f(MLFOFollowerMode::Linear);
  MAudioPlugin::MLFO& lfo = f.lfo();
  lfo.Mode = MLFOMode::Normal;
  lfo.Initialize();
  ASSERT_FALSE(lfo.Dynamics);
  lfo.Mode = MLFOMode::Envelope;
  std::vector<float> x = Constant(0.5f, 512);
  float* channels[2] = {x.data(), x.data()};
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    lfo.Process(channels, 512, 2);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_FALSE(lfo.Dynamics);
  EXPECT_DOUBLE_EQ(lfo.FollowerValue, 0.0) << "no detector yet: the value holds";
  MEventProcessor::Global.ExecuteEvents();
  ASSERT_TRUE(lfo.Dynamics) << "made off the audio thread";
  f.Run(Constant(0.5f, 2048), 512);
  double const lo = FromDecibels(-60.0);
  EXPECT_NEAR(lfo.FollowerValue, (0.5 - lo) / (1.0 - lo), 1e-4) << "the detector runs from the next block";
}
