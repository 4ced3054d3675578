// MIDI mappings against the main thread: an audio thread queues controller messages and notes and runs blocks
// (marked real-time) while the main thread loads the plug-in's state, mappings included, again and again. A load
// holds the busy and processing locks, so no block sees a half-loaded mapping; the audio thread never waits. Run
// under ThreadSanitizer (label "threads").

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
  // Alpha scales the output, which makes a mapped value audible; Beta has no effect on the sound
  // and serves purely as a target.
  struct GainPlugin : MAudioPlugin
  {
    GainPlugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      gain.SetD(this, "Alpha", "Alpha", "");
      other.SetD(this, "Beta", "Beta", "");
    }
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      // Read once, so the whole block has one gain even if the value moves meanwhile.
      float const g = float(gain.GetParameterProcessing());
      for (int c = 0; c < BaseChannelCount; ++c)
        for (int i = 0; i < n; ++i)
          out[c][i] = (in ? in[c][i] : 0.0f) * g;
    }
    MParameterDoubleT<MValuePercents> gain;
    MParameterDoubleT<MValuePercents> other;
  };

  void Map(MAudioPlugin::MController& c, char const* target, int source, bool trigger)
  {
    c.ParameterName = MStringT<60>(target);
    // Looks up the name set just before and fills TargetIndex, so the name has to come first.
    c.ResolveTarget();
    c.Enabled.SetParameterEdited(1.0);
    // The index equals the controller number in the messages below: 20 for Alpha and 21 for Beta.
    c.Controller.Value.SetIndex(source);
    c.Trigger = trigger;
  }
} // namespace

TEST(MAudioPluginMIDIControlRace, StateLoadsWhileBlocksDeliverMIDIToTheMappings)
{
  MAudioPluginNullInterface iface;
  GainPlugin& plugin = *new GainPlugin; // owned by the interface
  iface.SetPlugin(plugin, "Test");
  iface.SetSampleRate(48000.0);
  iface.SetChannels(2, 2);
  iface.Setup(false);
  plugin.Sleeping = 0;
  plugin.ControllersEnabled = true;
  plugin.NoteControllersEnabled = true;
  Map(plugin.Controllers.GetItem(0), "Alpha", 20, false);
  Map(plugin.Controllers.GetItem(1), "Beta", 21, true); // a momentary button: its release comes through the queue
  MAudioPlugin::MNoteController& n = plugin.NoteControllers.GetItem(0);
  n.ParameterName = MStringT<60>("Beta");
  n.ResolveTarget();
  n.Enabled.SetParameterEdited(1.0);
  n.Mode = MNoteControllerMode::Linear;
  // Taken once after the mappings are complete and before the audio thread starts. Every load
  // reads this same tree, so the final checks have fixed values to expect.
  MXmlItem state("state");
  {
    MXmlStore store(MXmlStore::Saving, state);
    plugin.PerformStoreAndUpdate(store, false, false);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  // A baseline from before the thread starts; the thread subtracts it, so earlier waits don't
  // count.
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::atomic<std::uint64_t> audioWaits{0};
  std::thread audio(
      [&]
      {
        MRealtimeThread::Scope marked;
        int const n = 256;
        std::vector<float> l(n, 1.0f), r(n, 1.0f), ol(n), orr(n);
        for (int round = 0; !stop.load(std::memory_order_acquire); ++round)
        {
          float* in[2] = {l.data(), r.data()};
          float* out[2] = {ol.data(), orr.data()};
          // Data bytes must stay below 128, hence the mask. Values 0 to 127 give gains from 0 to
          // 1.
          char cc[4] = {char(0xB0), 20, char(round & 127), 0};
          char press[4] = {char(0xB1), 21, 127, 0};
          // The notes run from 40 to 79, and the note-off uses the same number, so each pair
          // matches within one block of 256 samples.
          char noteOn[4] = {char(0x90), char(40 + round % 40), 100, 0};
          char bend[4] = {char(0xE0), 0, char(round & 127), 0};
          char noteOff[4] = {char(0x80), char(40 + round % 40), 0, 0};
          plugin.ScheduleMIDIEvent(10, cc);
          plugin.ScheduleMIDIEvent(20, press);
          plugin.ScheduleMIDIEvent(30, noteOn);
          plugin.ScheduleMIDIEvent(100, bend);
          plugin.ScheduleMIDIEvent(200, noteOff);
          iface.ProcessAudio(in, out, n);
          // The input is 1.0 throughout, so the output equals the gain and must be finite and at
          // most 1 in magnitude.
          for (int i = 0; i < n; ++i)
            if (!std::isfinite(ol[std::size_t(i)]) || std::fabs(ol[std::size_t(i)]) > 1.0f)
              ADD_FAILURE() << "unexpected output " << ol[std::size_t(i)];
          blocks.fetch_add(1, std::memory_order_relaxed);
        }
        audioWaits = MRealtimeThread::GetWaits() - waits;
      });
  for (int round = 0; round < 40; ++round)
  {
    // Mode 0 loads, in contrast to the Saving mode used for the snapshot.
    MXmlStore store(0, state);
    plugin.PerformStoreAndUpdate(store, false, false);
  }
  // Asks for at least five blocks after the last load and 50 in all: with 12 blocks done the wait
  // runs to 50, with 90 done it runs to 95.
  int const quiet = blocks.load(std::memory_order_relaxed) + 5;
  while (blocks.load(std::memory_order_relaxed) < std::max(50, quiet))
    std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  audio.join();
  // Stored by the thread just before it ends, so it is valid only after the join.
  EXPECT_EQ(audioWaits.load(), 0u) << "the audio thread never waited on a lock";
  // The loaded mappings are the saved ones, and the blocks after the last load drove them.
  EXPECT_EQ(plugin.Controllers.GetItem(0).TargetIndex, plugin.GetParameterByIDIfExists(MStringT<60>("Alpha")));
  EXPECT_TRUE(plugin.Controllers.GetItem(1).Trigger);
  EXPECT_EQ(plugin.NoteControllers.GetItem(0).Mode, MNoteControllerMode::Linear);
  // Every block queues five messages, so blocks that couldn't deliver them must not let the queue
  // grow beyond its limit.
  EXPECT_LE(plugin.GetMIDIQueue().GetCount(), MAudioPlugin::MIDIQueueLimit);
  // A load may fall between a note-on and its note-off, and the count still must not drop below
  // zero.
  EXPECT_GE(plugin.HeldNoteCount, 0);
  // And they still drive their targets.
  {
    MRealtimeThread::Scope marked;
    std::vector<float> l(64, 1.0f), r(64, 1.0f), ol(64), orr(64);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    // 127 is the top of the controller's range and so must set Alpha to exactly 1.0, a fixed value
    // whatever the thread sent last.
    char cc[4] = {char(0xB0), 20, 127, 0};
    plugin.ScheduleMIDIEvent(0, cc);
    iface.ProcessAudio(in, out, 64);
  }
  EXPECT_DOUBLE_EQ(plugin.gain.GetParameterEdited(), 1.0);
}
