// Under ThreadSanitizer: host automation moves multi-parameter values on an audio thread, each change processed at
// once with its dependents, while the main thread edits the dependents lists; multi-parameters and modulators write
// their targets while the main thread reloads the target lists; an editor's change with dependents runs while a
// state load clears the lists under the plug-in's locks; real blocks glide a multi-parameter without waiting.

#include "kernel/events/MRealtimeThread.h"
#include "data/xml/MXmlStore.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
  /// Waits for `done` to become true; a run that does not finish within a minute is a deadlock, which no join would
  /// ever end: the program stops with the reason.
  void FinishWithin(std::atomic<int> const& done, int wanted, char const* what)
  {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done.load() < wanted)
    {
      if (std::chrono::steady_clock::now() > deadline)
      {
        std::fprintf(stderr, "%s did not finish within a minute: deadlock\n", what);
        std::_Exit(3);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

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

// An editor's change processes the dependents after their list's spin lock is released: a state load on another
// thread that holds the plug-in's locks and clears the list never waits for a dependent that waits for those locks.
TEST(MMultiParameterRace, EditorChangeWithDependentsWhileAStateLoadClearsThem)
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { CreateMultiParameters(4); }
  } plugin;
  MMultiParameter& a = plugin.MultiParameters.GetItem(0);
  a.AddDependent(1);
  a.AddDependent(2);
  std::atomic<int> done{0};
  std::thread editor([&] {
    for (int i = 0; i < 3000; ++i)
      a.Value.SetParameterProcessing((i % 100) / 100.0);
    done.fetch_add(1);
  });
  std::thread load([&] {
    for (int round = 0; round < 3000; ++round)
    {
      MLockerT<1> own(plugin.GetOwnLock(), true, 1);
      MLockerT<1> busy(plugin.GetBusyLock(), true, 1);
      MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
      a.ClearDependents();
      a.AddDependent(1);
      a.AddDependent(2);
    }
    done.fetch_add(1);
  });
  FinishWithin(done, 2, "the editor's change against the state load");
  editor.join();
  load.join();
  EXPECT_EQ(a.GetDependentCount(), 2);
}

// Real blocks: the per-block hook glides a multi-parameter and writes its target from the audio thread, which holds
// the processing lock for the block and enters it again at once; it never waits.
TEST(MMultiParameterRace, BlocksDriveTargetsWithoutWaiting)
{
  struct Probe : MParameterDoubleT<MValuePercents>
  {
    MSynchronizer* processing = nullptr;
    std::atomic<int> writes{0};
    std::atomic<int> unheld{0};
    void SetParameterProcessing(double ratio) override
    {
      auto* lock = dynamic_cast<MLock*>(processing);
      if (!lock || !lock->IsHeldByCurrentThread())
        unheld.fetch_add(1);
      writes.fetch_add(1);
      MParameterDoubleT::SetParameterProcessing(ratio);
    }
  };
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      probe.SetD(this, MStringT<60>("Probe"), MStringT<60>("Probe"), "");
    }
    Probe probe;
  };
  MAudioPluginNullInterface host;
  auto& plugin = *new Plugin;
  host.SetPlugin(plugin, "Test");
  host.SetSampleRate(48000.0);
  host.SetChannels(2, 2);
  host.Setup(false);
  plugin.probe.processing = &plugin.GetProcessingLock();
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  auto* target = new MPluginMultiParameterItem(&plugin);
  target->ParameterName = MStringT<60>("Probe");
  target->UpdateParameterAssociation();
  target->FullRange = 4;
  target->MaxValue.SetEditedAndProcessing(1.0);
  m.AddTarget(target);
  ASSERT_EQ(target->GetTargetParameter(), &plugin.probe);
  m.Speed.SetEditedAndProcessing(0.1);
  m.Value.SetEditedAndProcessing(0.0);
  m.Process(false, true);
  plugin.UpdateAnyMultiParameterProcessing();
  ASSERT_TRUE(plugin.AnyMultiParameterProcessing.load());
  m.Value.SetEditedAndProcessing(1.0); // a glide of 0.1 s starts

  std::uint64_t const waits = MRealtimeThread::GetWaits();
  int const before = plugin.probe.writes.load();
  std::atomic<int> done{0};
  std::thread audio([&] {
    std::vector<float> l(256, 0.1f), r(256, 0.1f), ol(256), orr(256);
    for (int block = 0; block < 40; ++block)
    {
      float* in[2] = {l.data(), r.data()};
      float* out[2] = {ol.data(), orr.data()};
      host.ProcessAudio(in, out, 256);
    }
    done.fetch_add(1);
  });
  FinishWithin(done, 1, "the blocks");
  audio.join();
  EXPECT_GT(plugin.probe.writes.load(), before + 10) << "the glide wrote the target block by block";
  EXPECT_EQ(plugin.probe.unheld.load(), 0) << "every write under the processing lock, held by the writer";
  EXPECT_NEAR(plugin.probe.GetParameterEdited(), 1.0, 1e-9) << "the glide arrived";
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << "the audio thread waited on a lock";
}

// A host shows an "Expression" multi-parameter's texts on one thread while another parses typed texts: each side
// has its own variables, so every text and every ratio is the one a single thread would get.
TEST(MMultiParameterRace, ExpressionTextsAndParsingOnTwoThreads)
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  } plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.ValueMode = MMultiParameterValueMode::Expression;
  m.VMExpression = MStringT<60>("Gain {x*24-12;1} dB");
  m.VMExpressionToValue = MStringT<60>("(x+12)/24");
  MStringT<60> const expected = m.GetRatioText(0.75);
  double const expectedRatio = m.ParseRatioText(MStringT<60>("6"));
  ASSERT_DOUBLE_EQ(expectedRatio, 0.75);
  std::atomic<int> done{0}, wrongTexts{0}, wrongRatios{0};
  std::thread shower([&] {
    for (int i = 0; i < 20000; ++i)
      if (!(m.GetRatioText(0.75) == expected))
        ++wrongTexts;
    ++done;
  });
  std::thread parser([&] {
    for (int i = 0; i < 20000; ++i)
      if (m.ParseRatioText(MStringT<60>("6")) != expectedRatio)
        ++wrongRatios;
    ++done;
  });
  FinishWithin(done, 2, "texts and parsing");
  shower.join();
  parser.join();
  EXPECT_EQ(wrongTexts.load(), 0);
  EXPECT_EQ(wrongRatios.load(), 0);
}
