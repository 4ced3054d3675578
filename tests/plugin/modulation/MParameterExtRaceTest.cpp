// Host automation of the oscillator and ADSR parameter sets on a real-time thread that also renders, as a
// modulator's block processing does, while the main thread edits other settings, reads processing values and
// serves the event queue; and a burst of real-time writes leaves exactly one update call.

#include "kernel/events/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/modulation/MParameterExtADSR.h"
#include "plugin/modulation/MParameterExtOscillator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
  struct Plugin : MAudioPlugin
  {
    // The flags go in from the constructor, so they are already in place when a parameter set is
    // created on this plugin.
    Plugin() : MAudioPlugin(MPluginCreateParams("ExtRacePlugin", ""))
    {
      MPluginShared::DefinitionFlags& d = GetRootRecord().Definition;
      d.OscAutomateStepSequencer = d.OscAutomateShapeHarmonics = d.OscAutomateHarmonics = 1;
    }
  };

  struct Counter : MEventTarget
  {
    // Atomic, so the count stays exact whichever thread delivers the notification.
    std::atomic<int> Calls{0};
    void On(MOnNotifyParams&) { Calls.fetch_add(1); }
  };

  constexpr int Writes = 3000;
} // namespace

TEST(MParameterExtRace, OscillatorAutomationWhileTheMainThreadEdits)
{
  MOscillator::InitializeEssentialShapes();
  Plugin plugin;
  MOscillator oscillator;
  oscillator.Assignable = true;
  MParameterExtOscillator set;
  set.Create(plugin, oscillator, MStringT<60>("Osc"), 0);
  ASSERT_NE(set.Advanced, nullptr);
  MParameterExtOscillator::MAdvanced& a = *set.Advanced;
  Counter changed;
  oscillator.OnChanged.Add(&changed, &Counter::On);
  // Delivers whatever the creation has queued, so the loop below starts from a drained queue.
  MEventProcessor::Global.ExecuteEvents();

  std::atomic<bool> done{false};
  std::thread audio(
      [&]
      {
        // The scope lives as long as the lambda, so each write and each render below happens while
        // the thread is marked as real-time.
        MRealtimeThread::Scope realtime;
        for (int i = 0; i < Writes; ++i)
        {
          // Sweeps the normalised range in 100 steps, both ends included: i = 0 gives 0, i = 99
          // gives 99 / 99.0 = 1, and i = 100 starts again at 0.
          double const r = (i % 100) / 99.0;
          set.Shape.SetParameterProcessing(r);
          a.Phase.SetParameterProcessing(r);
          a.StepValues[i % 32].SetParameterProcessing(r);
          a.HarmonicLevels[i % 64].SetParameterProcessing(r);
          a.Generator[i % 10].SetParameterProcessing(r);
          // On multiples of 16, i % 64 is 0, 16, 32 or 48, so a run of 8 ends at index 55 at the
          // latest and stays inside the 64 levels written one by one above.
          if (i % 16 == 0)
          {
            double const run[8] = {r, r, r, r, r, r, r, r};
            set.SetHarmonicLevelsProcessing(i % 64, run, 8);
          }
          // The exchange reads and clears the flag in one step. With a separate load and store, a
          // request arriving between the two would be wiped out without a render.
          if (oscillator.UpdatePending.exchange(false))
            oscillator.Initialize();
        }
        done.store(true);
      });
  double sum = 0.0;
  int edits = 0;
  // The body may run any number of times, even none if the audio thread finishes first, so no
  // check below depends on how many edits were made.
  while (!done.load())
  {
    a.Skew.SetParameterEdited((edits % 7) / 6.0);
    a.ShapeHarmonicLevels[edits % 7].SetParameterEdited(0.5);
    // Not Shape: a render writes its clamped value back into the processing copy.
    sum += a.Generator[2].GetParameterProcessing() + a.Phase.GetParameterProcessing() +
           a.HarmonicLevels[3].GetParameterProcessing();
    ++edits;
    MEventProcessor::Global.ExecuteEvents();
  }
  // The comparisons below need the thread to be finished: only then is the last automated value
  // final.
  audio.join();
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_TRUE(std::isfinite(sum));
  // The last pass is i = 2999, where 2999 % 100 = 99, so the expected value is 15.0 * 99 / 99.0 =
  // 15, the top of the shape's range. The main thread never edits Shape, so nothing else competes
  // for this value.
  EXPECT_DOUBLE_EQ(oscillator.ProcessingNormal.value, 15.0 * ((Writes - 1) % 100) / 99.0);

  // A burst on a real-time thread with nobody draining: one call is pending afterwards.
  changed.Calls.store(0);
  std::thread burst(
      [&]
      {
        MRealtimeThread::Scope realtime;
        for (int i = 0; i < Writes; ++i)
          a.StepValues[i % 32].SetParameterProcessing((i % 10) / 9.0);
      });
  burst.join();
  MEventProcessor::Global.ExecuteEvents();
  // 3000 writes have collapsed into one notification. The queue was drained and the counter reset
  // before the burst, so the single call can only come from it.
  EXPECT_EQ(changed.Calls.load(), 1);
  // The burst thread does not render and the listener only counts, so nobody has taken the request
  // for a new render.
  EXPECT_TRUE(oscillator.UpdatePending.load());
}

TEST(MParameterExtRace, ADSRAutomationWhileTheMainThreadEdits)
{
  Plugin plugin;
  MADSR adsr;
  adsr.SetSampleRate(48000.0);
  adsr.Initialize();
  MParameterExtADSR set;
  // Set ahead of Create, which is the call that sets up the parameters on the plugin.
  set.HostVisible = true;
  set.Create(plugin, adsr, MStringT<60>("Envelope"), 0, nullptr);
  Counter changed;
  adsr.Events[MADSR::ParameterChangedEvent].Add(&changed, &Counter::On);
  MEventProcessor::Global.ExecuteEvents();

  std::atomic<bool> done{false};
  std::thread audio(
      [&]
      {
        MRealtimeThread::Scope realtime;
        for (int i = 0; i < Writes; ++i)
        {
          // A sweep of 50 steps from 0 to 1: i = 49 gives 49 / 49.0 = 1, and i = 50 starts again
          // at 0.
          double const r = (i % 50) / 49.0;
          set.Attack.SetParameterProcessing(r);
          set.Sustain.SetParameterProcessing(r);
          set.ReleaseShape.SetParameterProcessing(r);
          set.TremoloRate.SetParameterProcessing(r);
          // Same handshake as with the oscillator: the flag is taken before the work starts, so a
          // change made during Initialize leaves a new request for the next pass.
          if (adsr.NeedsInitialize.exchange(false))
            adsr.Initialize();
        }
        done.store(true);
      });
  double sum = 0.0;
  int edits = 0;
  while (!done.load())
  {
    set.Decay.SetParameterEdited((edits % 5) / 4.0);
    set.Smoothing.SetParameterEdited(0.25);
    // Reads the attack in two ways while the audio thread keeps writing it. The sum depends on the
    // interleaving, so finiteness is the only thing checked about it.
    sum += set.GetProcessingValue(MADSR::AttackIndex) + set.Attack.GetParameterProcessing();
    ++edits;
    MEventProcessor::Global.ExecuteEvents();
  }
  audio.join();
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_TRUE(std::isfinite(sum));
  // The last pass has 2999 % 50 = 49, so the expected attack is 10 * 1^4 = 10. The fourth power
  // gives short times most of the travel: half way up would be 10 * 0.0625 = 0.625.
  EXPECT_DOUBLE_EQ(adsr.ProcessingParameters.Attack, 10.0 * std::pow(((Writes - 1) % 50) / 49.0, 4));

  changed.Calls.store(0);
  std::thread burst(
      [&]
      {
        MRealtimeThread::Scope realtime;
        for (int i = 0; i < Writes; ++i)
          set.Hold.SetParameterProcessing((i % 10) / 9.0);
      });
  burst.join();
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(changed.Calls.load(), 1);
  EXPECT_TRUE(adsr.NeedsInitialize.load());
}
