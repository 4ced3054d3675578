// Under ThreadSanitizer: MIDI-driven changes sent to the host from a real-time thread, inside its blocks, while the
// main thread edits the same parameters, runs the interface's timer (which records the queued undo steps) and
// loads state (whose update resends and takes the loaded values as sent).

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
  // Both values are atomic because the audio thread and the main thread reach the same parameter
  // without a common lock in this test.
  struct AtomicParameter : MParameterWithGUI
  {
    std::atomic<double> edited{0.0};
    std::atomic<double> processing{0.0};
    // The exchange stores the value and fetches the old one in a single step, so no other thread
    // can get between them. Setting 0.5 over 0.25 returns true, setting 0.5 again returns false.
    bool SetParameterEdited(double ratio) override { return edited.exchange(ratio) != ratio; }
    double GetParameterEdited() const override { return edited.load(); }
    void SetParameterProcessing(double ratio) override { processing.store(ratio); }
    double GetParameterProcessing() const override { return processing.load(); }
  };

  struct RacePlugin : MAudioPlugin
  {
    RacePlugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
    void AddParameters() override
    {
      // Added before the base class's own parameters, so that array positions 0 to 2 match the
      // indexes the audio thread sends.
      for (auto& p : parameters)
        AddParameter(p, MStringT<60>());
      MAudioPlugin::AddParameters();
    }
    // Serves both saving and loading: the current value goes in, and only a load writes the result
    // back. Of the three parameters, only the first is part of the state.
    void Store(MXmlStore& store) override
    {
      MAudioPlugin::Store(store);
      double value = parameters[0].edited.load();
      store.Store("V", value, 0.0);
      if (store.IsLoading())
        parameters[0].edited.store(value);
    }
    AtomicParameter parameters[3];
  };

  struct CountingInterface : MAudioPluginInterface
  {
    // Counts both ways of passing on a value, and is atomic since calls may come from either
    // thread.
    std::atomic<int> performs{0};
    void StartAutomation(int) override {}
    void PerformAutomation(int, double) override { performs.fetch_add(1); }
    void ChangeParameterValue(int, double) override { performs.fetch_add(1); }
    void FinishAutomation(int) override {}
    void GenerateMIDIEvent(int, char*) override {}
  };
}

TEST(MAudioPluginSendingRace, MIDIDrivenSendsWhileTheMainThreadEditsRecordsAndLoads)
{
  CountingInterface host;
  RacePlugin& plugin = *new RacePlugin;
  host.SetPlugin(plugin, "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  MXmlItem state("state");
  {
    MXmlStore store(MXmlStore::Saving, state);
    plugin.PerformStoreAndUpdate(store, false, false);
  }

  std::atomic<bool> stop{false};
  std::atomic<int> sends{0};
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    for (int i = 0; !stop.load(); ++i)
    {
      // As the MIDI processing inside a block does: under the processing lock, which a load holds meanwhile.
      if (!plugin.GetProcessingLock().Enter(false, 1, true))
        continue;
      // Steps through 0 to 0.98: at i = 75 it is 25 / 50 = 0.5. A failed Enter skips the send and
      // the Exit, but i still advances.
      double value = (i % 50) / 50.0;
      plugin.parameters[i % 3].SetParameterEdited(value);
      plugin.SendAutomationToHost(i % 3, value);
      plugin.GetProcessingLock().Exit(1);
      sends.fetch_add(1);
    }
  });
  // Waits until the audio thread is really sending, so that the edits below overlap with it.
  while (sends.load() < 10)
    std::this_thread::yield();
  // Runs at least 300 rounds and goes on until 300 sends are done, however slowly the audio thread
  // gets the lock. State is loaded at i = 0, 25, 50 and so on, at least 12 times.
  for (int i = 0; i < 300 || sends.load() < 300; ++i)
  {
    AtomicParameter& edited = plugin.parameters[(i + 1) % 3];
    edited.SetParameterEdited((i % 40) / 40.0);
    edited.NotifyChanged(1, 0, 0);
    host.OnTimer();
    if (i % 25 == 0)
    {
      MXmlStore store(0, state);
      plugin.PerformStoreAndUpdate(store, false, true);
    }
  }
  stop = true;
  audio.join();
  // Called after the join, so changes still queued since the last timer call are recorded with no
  // other thread sending.
  plugin.RecordPendingUndo();
  EXPECT_GT(host.performs.load(), 0);
  EXPECT_LE(plugin.GetUndoList().GetCount(), 32);
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
}
