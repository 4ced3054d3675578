// Under ThreadSanitizer: host automation moves multi-parameter values on an audio thread, each change processed at
// once with its dependents, while the main thread edits the dependents lists; multi-parameters and modulators write
// their targets while the main thread reloads the target lists.

#include "kernel/events/MRealtimeThread.h"
#include "data/xml/MXmlStore.h"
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

TEST(MMultiParameterRace, TargetsAreWrittenWhileTheMainThreadReloadsTheLists)
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 1;
      InitializePlugin();
    }
  } plugin;
  plugin.SampleRate = 48000.0;
  MMultiParameter& multi = plugin.MultiParameters.GetItem(0);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  lfo.Frequency.SetEditedAndProcessing(5.0);
  // The lists the main thread loads again and again: two targets each.
  MXmlItem list("L");
  for (char const* id : {"Param 3", "Param 4"})
    list.AddSubItem(MStringT<60>("Parameter"))->SetAttribute("ParameterName", MVariant(MStringT<60>(id)));

  std::atomic<bool> stop{false};
  std::atomic<int> pieces{0};
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    for (int i = 0; !stop.load() || pieces.load() < 2000; ++i)
    {
      multi.Value.SetParameterProcessing((i % 100) / 100.0);
      lfo.Process(nullptr, 64, 0);
      pieces.fetch_add(1);
    }
  });
  for (int round = 0; round < 300; ++round)
  {
    MXmlStore store(0, list);
    multi.StoreParameterList(store);
    lfo.StoreParameterList(store);
    EXPECT_EQ(multi.GetTargetCount(), 2);
    if (round % 5 == 0)
    {
      multi.ClearParameters();
      lfo.ClearParameters();
    }
  }
  stop.store(true);
  audio.join();
  EXPECT_GE(pieces.load(), 2000);
}
