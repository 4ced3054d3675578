// Under ThreadSanitizer: an audio thread applies host automation, interpolates and records MIDI-driven changes for
// undo while the main thread records, undoes and loads settings snapshots.

#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameter.h"
#include "plugin/MAudioPluginBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
  // Runs one plug-in from two threads at once to provoke races between parameter changes and the
  // undo history. The audio thread loops over automation, undo records and interpolated blocks,
  // while the main thread drains the records, adds its own and steps back and forth. The
  // parameters hold atomics, so their values are not themselves a data race. The main thread ends
  // the run through the stop flag and joins before it checks the result.
  struct AtomicParameter : MParameterWithGUI
  {
    std::atomic<double> edited{0.0};
    std::atomic<double> processing{0.0};
    // exchange returns the old value in the same atomic step, so the result says whether this very
    // call changed anything.
    bool SetParameterEdited(double ratio) override { return edited.exchange(ratio) != ratio; }
    double GetParameterEdited() const override { return edited.load(); }
    void SetParameterProcessing(double ratio) override { processing.store(ratio); }
    double GetParameterProcessing() const override { return processing.load(); }
  };

  struct RacePlugin : MAudioPluginBase
  {
    RacePlugin() : MAudioPluginBase(MPluginCreateParams("TestModule", ""))
    {
      InitializeParameters(0);
      SetupFlags = 0;
      UndoHold = 0;
    }
    void Store(MXmlStore& store) override
    {
      double value = parameters[0].edited.load();
      store.Store("V", value, -1.0);
      // Written back only on loading; doing it on saving too could overwrite a newer value the
      // audio thread stored in the meantime.
      if (store.IsLoading())
        parameters[0].edited.store(value);
    }
    void AddParameters() override
    {
      for (auto& p : parameters)
        AddParameter(p, MStringT<60>());
    }
    AtomicParameter parameters[3];
  };
}

TEST(MAudioPluginUndoRace, RealtimeChangesWhileTheMainThreadRecordsAndLoads)
{
  RacePlugin plugin;
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    for (int i = 0; !stop.load(); ++i, ++blocks)
    {
      double value = (i % 100) / 100.0;
      plugin.ProcessHostAutomationRequest(1 + i % 200, i % 3, value);
      plugin.UndoStore(i % 3, value);
      // Enter may fail while the main thread holds the lock. The block is then skipped, and Exit
      // is called only after a successful Enter.
      if (plugin.GetProcessingLock().Enter(false, 1, true))
      {
        int step = 64;
        // A piece length of 0 ends the loop below instead of letting it spin, and the min keeps a
        // request within the 256 samples.
        int n = plugin.InterpolationPrepare(256, step, 16);
        for (int done = 0; done < 256 && n > 0; done += n)
          n = plugin.InterpolationProcess(std::min(n, 256 - done), step);
        plugin.InterpolationFinish();
        plugin.GetProcessingLock().Exit(1);
      }
    }
  });
  while (blocks.load() < 10)
    std::this_thread::yield();
  // Run until both sides have overlapped for a good while.
  for (int i = 0; i < 2000 || blocks.load() < 2000; ++i)
  {
    plugin.RecordPendingUndo();
    plugin.UndoStore(i % 3, 0.5);
    // The periods 10, 7 and 11 share no factor, so their combinations repeat only after 770
    // rounds, and 2000 rounds go through all of them.
    if (i % 10 == 0)
      plugin.UndoStoreSettings(1);
    if (i % 7 == 0)
      plugin.Undo();
    if (i % 11 == 0)
      plugin.Redo();
  }
  stop = true;
  audio.join();
  plugin.RecordPendingUndo();
  EXPECT_LE(plugin.GetUndoList().GetCount(), 32);
  EXPECT_EQ(MAudioPluginBase::UndoInProgress.load(), 0);
}
