// Under ThreadSanitizer: host automation moves multi-parameter values on an audio thread, each change processed at
// once with its dependents, while the main thread edits the dependents lists.

#include "kernel/MRealtimeThread.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(MMultiParameterRace, AutomationProcessesWhileTheMainThreadEditsDependents)
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { CreateMultiParameters(4); }
  } plugin;
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    for (int i = 0; !stop.load() || changes.load() < 2000; ++i)
    {
      plugin.MultiParameters.GetItem(i % 4).Value.SetParameterProcessing((i % 100) / 100.0);
      changes.fetch_add(1);
    }
  });
  for (int round = 0; round < 500; ++round)
  {
    MMultiParameter& m = plugin.MultiParameters.GetItem(round % 4);
    m.AddDependent((round + 1) % 4);
    m.AddDependent((round + 2) % 4);
    EXPECT_LE(m.GetDependentCount(), 3);
    if (round % 3 == 0)
      m.ClearDependents();
  }
  stop.store(true);
  audio.join();
  EXPECT_GE(changes.load(), 2000);
  for (int i = 0; i < 4; ++i)
    plugin.MultiParameters.GetItem(i).ClearDependents();
}
