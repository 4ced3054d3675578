// Detector times and FFT settings of a modulator automated on the audio thread: every piece after a change runs
// without allocating, a change that fits the detector's storage takes effect in the next piece, and one that needs
// more storage (or a new pitch engine) is prepared by the main thread's event processor and then takes effect.

#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
  constexpr double Rate = 48000.0;
  constexpr int Piece = 256;

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InputBuses = 1;
      InitializePlugin();
      SampleRate = Rate;
      ProcessingChannels = 2;
    }
  };

  using Lfo = MAudioPlugin::MLFO;

  /// One automated setting: the mode it belongs to and the parameter.
  struct Case
  {
    char const* name;
    MLFOMode::Enum mode;
    std::function<MParameter&(Lfo&)> parameter;
    /// A pitch engine setting, rather than a detector time.
    bool engine = false;
  };

  struct Rig
  {
    explicit Rig(MLFOMode::Enum mode)
    {
      lfo().Mode = mode;
      lfo().Envelope.TriggerSource = MLFOEnvelopeMode::Audio;
      lfo().Initialize();
      // A custom attack curve: its evaluator must not be rebuilt by a re-prepare.
      lfo().Dynamics->FollowerSettings.AttackMode = MDynamicsProcessorFollower::MAttackReleaseProcessor::Mode::Custom;
      lfo().InitializeDetector();
      signal.resize(Piece);
      for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = float(0.5 * std::sin(0.05 * double(i)));
      Run(); // the first band-pass design of the set-up values
    }
    Lfo& lfo() { return plugin.LFOs.GetItem(0); }
    void Run()
    {
      float* channels[2] = {signal.data(), signal.data()};
      lfo().Process(channels, Piece, 2);
    }
    bool Pending() { return lfo().FollowerReinit || lfo().EnvelopeReinit; }
    Plugin plugin;
    std::vector<float> signal;
  };

  std::vector<Case> const Cases = {
      {"Attack", MLFOMode::Envelope, [](Lfo& l) -> MParameter& { return l.Follower.Attack; }},
      {"Release", MLFOMode::Envelope, [](Lfo& l) -> MParameter& { return l.Follower.Release; }},
      {"Hold", MLFOMode::Envelope, [](Lfo& l) -> MParameter& { return l.Follower.Hold; }},
      {"RMS length", MLFOMode::Envelope, [](Lfo& l) -> MParameter& { return l.Follower.RMSLength; }},
      {"Delay", MLFOMode::Envelope, [](Lfo& l) -> MParameter& { return l.Follower.Delay; }},
      {"Detector Attack", MLFOMode::MIDIEnvelope, [](Lfo& l) -> MParameter& { return l.Envelope.Attack; }},
      {"Detector Release", MLFOMode::MIDIEnvelope, [](Lfo& l) -> MParameter& { return l.Envelope.Release; }},
      {"Detector Hold", MLFOMode::MIDIEnvelope, [](Lfo& l) -> MParameter& { return l.Envelope.Hold; }},
      {"Detector RMS length", MLFOMode::MIDIEnvelope, [](Lfo& l) -> MParameter& { return l.Envelope.RMSLength; }},
      {"FFT size", MLFOMode::Pitch, [](Lfo& l) -> MParameter& { return l.Pitch.FFTSize; }, true},
      {"Accuracy", MLFOMode::Pitch, [](Lfo& l) -> MParameter& { return l.Pitch.Accuracy; }, true},
  };

  /// What a host's automation does on the audio thread: the edited value, then the processing value.
  void Automate(MParameter& p, double ratio)
  {
    p.SetParameterEdited(ratio);
    p.SetParameterProcessing(ratio);
  }

  /// The detector's prepared lengths in samples: RMS window, hold window, delay, pitch FFT.
  std::vector<long long> Lengths(Lfo& lfo)
  {
    MLFODynamics& d = *lfo.Dynamics;
    return {d.FollowerState.rms.GetWindowSize(), d.FollowerState.hold.GetWindowSize(), d.Delay.GetCount(),
            d.PitchEngine ? d.PitchEngine->Size : 0};
  }
}

TEST(MLFODetectorAutomation, TimesSweptOverTheirRangesNeverAllocateOnTheAudioThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  for (Case const& c : Cases)
  {
    SCOPED_TRACE(c.name);
    Rig rig(c.mode);
    MParameter& p = c.parameter(rig.lfo());
    long long allocations = 0;
    int trips[3] = {0, 0, 0};
    bool pending = false;
    // Up over the whole range, down again and up again, 40 steps each; the main thread's timer runs every fourth
    // step.
    for (int step = 0; step <= 120; ++step)
    {
      int const phase = step <= 40 ? 0 : (step <= 80 ? 1 : 2);
      double const ratio = phase == 1 ? (80 - step) / 40.0 : (phase == 0 ? step : step - 80) / 40.0;
      {
        MRealtimeThread::Scope realtime;
        MAllocationCounter counter;
        Automate(p, ratio);
        rig.Run();
        rig.Run();
        allocations += counter.GetCount();
      }
      if (rig.Pending() && !pending)
        ++trips[phase];
      pending = rig.Pending();
      if (step % 4 == 3)
        MEventProcessor::Global.ExecuteEvents();
    }
    EXPECT_EQ(allocations, 0);
    // Storage grows with room to spare: a handful of trips to the main thread for the first sweep up, and none
    // later, since shorter windows keep their storage. A new FFT size always needs a new engine.
    EXPECT_LE(trips[0], 8);
    if (!c.engine)
    {
      EXPECT_EQ(trips[1] + trips[2], 0);
    }
    // After the last timer the detector holds what a set-up with the final value prepares.
    MEventProcessor::Global.ExecuteEvents();
    rig.Run();
    EXPECT_FALSE(rig.Pending());
    std::vector<long long> const automated = Lengths(rig.lfo());
    rig.lfo().Initialize();
    EXPECT_EQ(automated, Lengths(rig.lfo()));
  }
}

TEST(MLFODetectorAutomation, ShrinkingAppliesInTheNextPieceAndGrowingAfterTheMainThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Rig rig(MLFOMode::Envelope);
  Lfo& lfo = rig.lfo();
  lfo.Follower.Delay.SetEditedAndProcessing(0.5);
  lfo.Follower.Hold.SetEditedAndProcessing(0.2);
  lfo.Initialize();
  ASSERT_EQ(lfo.Dynamics->Delay.GetCount(), 24000);
  ASSERT_EQ(lfo.Dynamics->FollowerState.hold.GetWindowSize(), 9601);
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    // Shorter: prepared by the next piece in the storage there is.
    Automate(lfo.Follower.Delay, lfo.Follower.Delay.Value.ValueToRatio(0.1));
    Automate(lfo.Follower.Hold, lfo.Follower.Hold.Value.ValueToRatio(0.05));
    rig.Run();
    EXPECT_FALSE(lfo.FollowerReinit);
    EXPECT_EQ(lfo.Dynamics->Delay.GetCount(), 4800);
    EXPECT_EQ(lfo.Dynamics->FollowerState.hold.GetWindowSize(), 2401);
    // Back up to the lengths the storage was made for: in place too.
    Automate(lfo.Follower.Delay, lfo.Follower.Delay.Value.ValueToRatio(0.5));
    rig.Run();
    EXPECT_FALSE(lfo.FollowerReinit);
    EXPECT_EQ(lfo.Dynamics->Delay.GetCount(), 24000);
    // Far longer: the pieces keep the old lengths until the main thread has grown the storage.
    Automate(lfo.Follower.Delay, lfo.Follower.Delay.Value.ValueToRatio(8.0));
    rig.Run();
    rig.Run();
    EXPECT_TRUE(lfo.FollowerReinit);
    EXPECT_EQ(lfo.Dynamics->Delay.GetCount(), 24000);
    EXPECT_EQ(counter.GetCount(), 0);
  }
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_FALSE(lfo.FollowerReinit);
  EXPECT_EQ(lfo.Dynamics->Delay.GetCount(), 384000);
  EXPECT_EQ(lfo.Dynamics->FollowerState.hold.GetWindowSize(), 2401);
}

TEST(MLFODetectorAutomation, AnFFTSizeAutomatedOnTheAudioThreadGetsItsEngineFromTheMainThread)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  Rig rig(MLFOMode::Pitch);
  Lfo& lfo = rig.lfo();
  ASSERT_EQ(lfo.Dynamics->PitchEngine->Size, 4096);
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    Automate(lfo.Pitch.FFTSize, 1.0);
    rig.Run();
    EXPECT_EQ(lfo.Dynamics->PitchEngine->Size, 4096) << "no planning on the audio thread";
    EXPECT_EQ(counter.GetCount(), 0);
  }
  MEventProcessor::Global.ExecuteEvents();
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    rig.Run();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(lfo.Dynamics->PitchEngine->Size, 16384);
}
