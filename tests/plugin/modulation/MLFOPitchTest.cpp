// The "Pitch" mode of a modulator: the detected pitch on the logarithmic Min..Max frequency range against aubio's
// yin track of the same tones (numpy), the shift, the range ends, the FFT size per sample rate, silence, auto-tune,
// an engine made for new FFT settings off the audio thread and taken over by the next piece, no allocation per piece.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"
#include "support/MLFOSettingsItem.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    explicit Plugin(double rate = 48000.0) : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = rate;
      ProcessingChannels = 1;
    }
  };

  struct Detector
  {
    explicit Detector(double rate = 48000.0) : plugin(rate)
    {
      lfo().Mode = MLFOMode::Pitch;
      lfo().Pitch.MaxFrequencyRec.SetEditedAndProcessing(std::log10(2000.0));
      lfo().Initialize();
    }
    MAudioPlugin::MLFO& lfo() { return plugin.LFOs.GetItem(0); }
    void Run(std::vector<float> const& x, int piece = 512)
    {
      for (std::size_t at = 0; at < x.size(); at += std::size_t(piece))
      {
        int const n = int(std::min<std::size_t>(std::size_t(piece), x.size() - at));
        buffer.assign(x.begin() + long(at), x.begin() + long(at) + n);
        float* channel[1] = {buffer.data()};
        lfo().Process(channel, n, 1);
      }
    }
    Plugin plugin;
    std::vector<float> buffer;
  };

  /// A tone of `hz` with three harmonics (1, 1/2, 1/3), amplitude 0.5 in all.
  std::vector<float> Tone(double hz, double rate = 48000.0, double seconds = 1.0)
  {
    std::vector<float> x(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
      double const t = double(i) / rate;
      x[i] = float(0.3 * (std::sin(2 * M_PI * hz * t) + 0.5 * std::sin(4 * M_PI * hz * t) +
                          std::sin(6 * M_PI * hz * t) / 3.0));
    }
    return x;
  }

  double Expected(double hz) { return 2.0 * (std::log10(hz) - std::log10(20.0)) / 3.0 - 1.0; }
}

TEST(MLFOPitch, ValueFollowsAubiosTrackOnTheLogarithmicRange)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  for (double hz : {110.0, 220.0, 440.0, 987.77})
  {
    SCOPED_TRACE(hz);
    // The same tone made by numpy, tracked by aubio's yin; the median of the voiced second half.
    std::ostringstream code;
    code << "import numpy as np, aubio\n"
         << "sr = 48000; hz = " << hz << "\n"
         << "t = np.arange(sr) / sr\n"
         << "x = (0.3 * (np.sin(2*np.pi*hz*t) + 0.5*np.sin(4*np.pi*hz*t) + np.sin(6*np.pi*hz*t)/3)).astype(np.float32)\n"
         << "p = aubio.pitch('yin', 4096, 512, sr); p.set_unit('Hz'); p.set_tolerance(0.15)\n"
         << "track = [float(p(x[i:i+512])[0]) for i in range(0, len(x) - 512, 512)]\n"
         << "print(repr(float(np.median(track[len(track)//2:]))))\n";
    MPythonOracle oracle = MPythonOracle::Inline(code.str());
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    double const tracked = std::stod(oracle.Output());
    EXPECT_NEAR(tracked, hz, hz * 0.01) << "aubio's own reading of the tone";
    Detector d;
    d.Run(Tone(hz));
    // A quarter of a semitone on the three decades of the range is 0.0042.
    EXPECT_NEAR(d.lfo().ModulatorValue, Expected(tracked), 0.0042);
  }
}

TEST(MLFOPitch, ASineOf440GivesItsPlaceOnTheFullRange)
{
  Detector d;
  std::vector<float> x(48000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / 48000.0));
  d.Run(x);
  EXPECT_NEAR(d.lfo().ModulatorValue, -0.1051, 0.002);
  EXPECT_NEAR(Expected(440.0), -0.10509, 1e-4);

  // Min frequency equal to Max frequency: the full range again.
  Detector same;
  same.lfo().Pitch.MinFrequency.SetEditedAndProcessing(std::log10(1000.0));
  same.lfo().Pitch.MaxFrequency.SetEditedAndProcessing(std::log10(1000.0));
  same.Run(x);
  EXPECT_NEAR(same.lfo().ModulatorValue, -0.1051, 0.002);
}

TEST(MLFOPitch, ShiftAndRangeEnds)
{
  std::vector<float> const x = Tone(440.0);
  struct Case
  {
    int octaves;
    int semitones;
    double minimum, maximum;
    double expected;
  } const cases[] = {
      {1, 0, std::log10(20.0), std::log10(20000.0), Expected(880.0)},
      {0, 12, std::log10(20.0), std::log10(20000.0), Expected(880.0)},
      {-1, 0, std::log10(20.0), std::log10(20000.0), Expected(220.0)},
      {0, 0, std::log10(500.0), std::log10(1000.0), -1.0}, // below Min
      {2, 0, std::log10(500.0), std::log10(1000.0), 1.0},  // above Max
      {40, 0, std::log10(20.0), std::log10(20000.0), 1.0}, // read as 10 octaves
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.octaves << " octaves, " << c.semitones << " semitones");
    Detector d;
    d.lfo().Pitch.ShiftOctaves.Value.SetValue(c.octaves); // a shift beyond its range is clamped at use
    d.lfo().Pitch.ShiftSemitones.Value.SetValue(c.semitones);
    d.lfo().Pitch.MinFrequency.SetEditedAndProcessing(c.minimum);
    d.lfo().Pitch.MaxFrequency.SetEditedAndProcessing(c.maximum);
    d.Run(x);
    EXPECT_NEAR(d.lfo().ModulatorValue, c.expected, 0.003);
  }
}

TEST(MLFOPitch, FFTSizePerSampleRate)
{
  struct Case
  {
    double rate;
    int exponent;
    int size;
  } const cases[] = {
      {96000.0, 12, 8192}, {44100.0, 12, 4096}, {48000.0, 12, 4096}, {48000.0, 8, 256},  {44100.0, 8, 256},
      {96000.0, 14, 32768}, {44100.0, 13, 8192}, {48000.0, 40, 16384}, {48000.0, -3, 256}, {1.0, 12, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, exponent " << c.exponent);
    EXPECT_EQ(MAudioPlugin::MLFO::PitchFFTSize(c.rate, c.exponent), c.size);
  }
  // h = 44100·4096/48000 = 3763 lies nearer to 4096 than to 2048.
  EXPECT_EQ(std::lrint(44100.0 * 4096.0 / 48000.0), 3763);

  // The engine of a set-up follows the stored FFT size.
  for (double rate : {44100.0, 96000.0})
  {
    Detector d(rate);
    ASSERT_TRUE(d.lfo().Dynamics && d.lfo().Dynamics->PitchEngine);
    EXPECT_EQ(d.lfo().Dynamics->PitchEngine->Size, rate > 50000 ? 8192 : 4096);
  }
}

TEST(MLFOPitch, SilenceKeepsTheLastValue)
{
  Detector d;
  d.Run(std::vector<float>(24000, 0.0f));
  EXPECT_DOUBLE_EQ(d.lfo().ModulatorValue, 0.0) << "no pitch yet: the middle of the range";
  d.Run(Tone(220.0));
  EXPECT_NEAR(d.lfo().ModulatorValue, Expected(220.0), 0.004);
  // Once the last frames holding the tone have passed, silence changes nothing.
  d.Run(std::vector<float>(12000, 0.0f));
  double const value = d.lfo().ModulatorValue;
  EXPECT_NEAR(value, Expected(220.0), 0.02);
  d.Run(std::vector<float>(48000, 0.0f));
  EXPECT_DOUBLE_EQ(d.lfo().ModulatorValue, value);
}

TEST(MLFOPitch, AutoTunePullsTowardTheNearestNote)
{
  // 452 Hz lies 47 cents above A4 (440 Hz): corrected it reads nearer to 440.
  std::vector<float> const x = Tone(452.0, 48000.0, 2.0);
  Detector plain;
  plain.Run(x);
  Detector tuned;
  tuned.lfo().Pitch.AutoTuneEnable = true;
  tuned.lfo().Pitch.AutoTuneDepth.SetEditedAndProcessing(1.0);
  tuned.lfo().Pitch.AutoTuneSpeed.SetEditedAndProcessing(1.0);
  tuned.Run(x);
  EXPECT_NEAR(plain.lfo().ModulatorValue, Expected(452.0), 0.003);
  EXPECT_LT(std::fabs(tuned.lfo().ModulatorValue - Expected(440.0)),
            0.5 * std::fabs(plain.lfo().ModulatorValue - Expected(440.0)));
}

TEST(MLFOPitch, NewFFTSettingsReachTheNextPieceWithoutAllocating)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  Detector d;
  std::vector<float> const x = Tone(330.0);
  d.Run(std::vector<float>(x.begin(), x.begin() + 8192));
  // The editor changes the size: the engine is made here, off the audio thread.
  d.lfo().Pitch.FFTSize.SetParameterEdited(5.0 / 6.0);
  d.lfo().Pitch.FFTSize.SetParameterProcessing(5.0 / 6.0);
  EXPECT_TRUE(d.lfo().Dynamics->PitchEnginePending.load());
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    d.Run(x);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(d.lfo().Dynamics->PitchEngine->Size, 8192);
  EXPECT_NEAR(d.lfo().ModulatorValue, Expected(330.0), 0.004);
}

TEST(MLFOPitch, ASecondSetUpRestartsTheEngineAsANewOneWould)
{
  // The pitch after each piece of a 220 Hz tone, from a modulator set up once.
  auto trace = [](Detector& d)
  {
    std::vector<double> pitches;
    std::vector<float> const x = Tone(220.0, 48000.0, 0.5);
    for (std::size_t at = 0; at < x.size(); at += 512)
    {
      d.Run(std::vector<float>(x.begin() + long(at), x.begin() + long(std::min(x.size(), at + 512))));
      pitches.push_back(d.lfo().Dynamics->PitchEngine->Detector.Pitch);
    }
    return pitches;
  };
  for (int exponent : {12, 13})
  {
    SCOPED_TRACE(testing::Message() << "FFT size exponent " << exponent);
    Detector fresh;
    fresh.lfo().Pitch.FFTSize.Value.SetValue(exponent);
    fresh.lfo().Initialize();
    std::vector<double> const expected = trace(fresh);

    // A tone of another pitch fills the engine, then a set-up with these settings restarts it in place.
    Detector used;
    used.Run(Tone(330.0, 48000.0, 0.5));
    MPitchDetectorFFT const* engine = used.lfo().Dynamics->PitchEngine.get();
    used.lfo().Pitch.FFTSize.Value.SetValue(exponent);
    used.lfo().Initialize();
    EXPECT_EQ(used.lfo().Dynamics->PitchEngine.get(), engine);
    EXPECT_EQ(trace(used), expected);
    EXPECT_GT(expected.back(), 200.0);
  }
}

// The speed limit's step is scaled by the stabilisation count: a stabilisation changed while the modulator runs
// forms the step again, as a modulator set up with the new value has it.
TEST(MLFOPitch, AStabilizationChangeReachesTheSpeedStep)
{
  std::vector<float> const x = Tone(220.0, 48000.0, 0.1);
  Detector fresh;
  fresh.lfo().Pitch.Speed.SetEditedAndProcessing(0.5);
  fresh.lfo().Pitch.Stabilization.SetEditedAndProcessing(0.1);
  fresh.lfo().Initialize();
  fresh.Run(x);

  Detector changed;
  changed.lfo().Pitch.Speed.SetEditedAndProcessing(0.5);
  changed.lfo().Initialize();
  changed.Run(x);
  changed.lfo().Pitch.Stabilization.SetEditedAndProcessing(0.1);
  changed.Run(x);

  MPitchFFTBase const& a = fresh.lfo().Dynamics->PitchEngine->Detector;
  MPitchFFTBase const& b = changed.lfo().Dynamics->PitchEngine->Detector;
  ASSERT_TRUE(a.SpeedLimiting);
  EXPECT_GT(a.StabilizationCount, 1);
  EXPECT_EQ(b.StabilizationCount, a.StabilizationCount);
  EXPECT_EQ(b.SpeedStep, a.SpeedStep);
}

// A modulator set up in a mode that never runs the pitch engine holds none; a load that switches it to "Pitch" makes
// one off the audio thread, and its pieces then give what a modulator set up after the same load gives, bit for bit,
// without allocating.
TEST(MLFOPitch, ALoadIntoPitchModeMakesTheEngineASetUpMakes)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Detector source;
  source.lfo().Pitch.Stabilization.SetEditedAndProcessing(0.02);
  source.lfo().Pitch.Speed.SetEditedAndProcessing(0.6);
  MLFOSettingsItem item(source.lfo());

  Plugin loadedLater;
  MAudioPlugin::MLFO& lfo = loadedLater.LFOs.GetItem(0);
  lfo.Initialize();
  EXPECT_FALSE(lfo.Dynamics) << "the plain LFO holds no detector";
  item.LoadInto(lfo);
  ASSERT_EQ(lfo.Mode, MLFOMode::Pitch);
  ASSERT_TRUE(lfo.Dynamics);
  EXPECT_TRUE(lfo.Dynamics->PitchEngine || lfo.Dynamics->PitchEnginePending.load());

  Plugin setUpLater;
  MAudioPlugin::MLFO& reference = setUpLater.LFOs.GetItem(0);
  item.LoadInto(reference);
  reference.Initialize();
  ASSERT_TRUE(reference.Dynamics && reference.Dynamics->PitchEngine);

  std::vector<float> const x = Tone(220.0, 48000.0, 0.5);
  std::vector<float> piece(512);
  long long allocations = 0;
  for (std::size_t at = 0; at + piece.size() <= x.size(); at += piece.size())
  {
    double values[2][2];
    int k = 0;
    for (MAudioPlugin::MLFO* m : {&reference, &lfo})
    {
      std::copy_n(x.begin() + long(at), piece.size(), piece.begin());
      float* channel[1] = {piece.data()};
      MRealtimeThread::Scope audio;
      MAllocationCounter counter;
      m->Process(channel, int(piece.size()), 1);
      if (m == &lfo)
        allocations += counter.GetCount();
      values[k][0] = m->ModulatorValue;
      values[k][1] = m->Pitch.LastValue;
      ++k;
    }
    ASSERT_EQ(std::memcmp(values[0], values[1], sizeof values[0]), 0) << "at sample " << at;
  }
  EXPECT_EQ(allocations, 0);
  EXPECT_GT(reference.Dynamics->PitchEngine->Detector.Pitch, 200.0);

  // A mode written without a load or a set-up: the block runs without the detector and asks the main thread for it.
  Plugin direct;
  MAudioPlugin::MLFO& switched = direct.LFOs.GetItem(0);
  switched.Initialize();
  switched.Mode = MLFOMode::Pitch;
  std::copy_n(x.begin(), piece.size(), piece.begin());
  float* channel[1] = {piece.data()};
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    switched.Process(channel, int(piece.size()), 1);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_FALSE(switched.Dynamics);
  MEventProcessor::Global.ExecuteEvents();
  ASSERT_TRUE(switched.Dynamics) << "made off the audio thread";
  EXPECT_TRUE(switched.Dynamics->PitchEnginePending.load()) << "the engine for the next block";
}
