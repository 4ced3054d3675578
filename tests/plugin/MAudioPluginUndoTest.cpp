// Undo and redo: the merging of edits by time on the test clock, the history's cursor, settings snapshots and the
// ring that real-time threads record into.

#include "AutomationTestSupport.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterStorage.h"
#include "platform/clock/MPlatformClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace AutomationTesting;

namespace
{
  using Pairs = std::vector<std::pair<int, double>>;

  /// Stores parameter 0's edited value, so snapshots have content.
  struct UndoPlugin : TestPlugin
  {
    UndoPlugin() { UndoHold = 0; }
    void Store(MXmlStore& store) override
    {
      double value = P(0).edited;
      store.Store("V", value, -1.0);
      if (store.IsLoading())
      {
        P(0).edited = value;
        loadedMarkers = RootMarkers(store.GetItem());
      }
    }
    static unsigned char RootMarkers(MXmlItem& item)
    {
      MXmlItem* root = &item;
      while (root->GetParent())
        root = root->GetParent();
      return root->GetMarkers();
    }
    void Edit(int index, double value)
    {
      double old = P(index).edited;
      P(index).edited = value;
      UndoStore(index, old);
    }
    Pairs Step(int i)
    {
      Pairs out;
      for (auto const& pair : GetUndoList().GetItem(i).pairs)
        out.emplace_back(pair.index, pair.value);
      return out;
    }
    int loadedMarkers = -1;
  };
}

TEST(MAudioPluginUndo, EditsMergeByTime)
{
  struct Edit
  {
    double afterMs;
    int index;
    double value;
  };
  struct Case
  {
    char const* name;
    std::vector<Edit> edits;
    std::vector<Pairs> steps;
  } const cases[] = {
      {"150 ms: one step, the older value kept", {{0, 0, 0.5}, {150, 1, 0.3}, {150, 0, 0.6}}, {{{0, 0.0}, {1, 0.0}}}},
      {"500 ms, another parameter: two steps, the second holding where the first parameter is now",
       {{0, 0, 0.5}, {500, 1, 0.3}},
       {{{0, 0.0}}, {{0, 0.5}, {1, 0.0}}}},
      {"500 ms, the first parameter back where it was: not in the second step",
       {{0, 0, 0.5}, {100, 0, 0.0}, {500, 1, 0.3}},
       {{{0, 0.0}}, {{1, 0.0}}}},
      {"500 ms, the same parameter: joined", {{0, 0, 0.5}, {500, 0, 0.7}}, {{{0, 0.0}}}},
      {"1999 ms after the last change still joins", {{0, 0, 0.5}, {1500, 0, 0.7}, {1999, 0, 0.9}}, {{{0, 0.0}}}},
      {"2500 ms: a new step", {{0, 0, 0.5}, {2500, 0, 0.7}}, {{{0, 0.0}}, {{0, 0.5}}}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MPlatform::MTestClock clock(5000.0);
    UndoPlugin plugin;
    for (Edit const& e : c.edits)
    {
      clock.AdvanceMilliseconds(e.afterMs);
      plugin.Edit(e.index, e.value);
    }
    ASSERT_EQ(plugin.GetUndoList().GetCount(), int(c.steps.size()));
    for (int i = 0; i < int(c.steps.size()); ++i)
      EXPECT_EQ(plugin.Step(i), c.steps[std::size_t(i)]) << i;
  }
}

TEST(MAudioPluginUndo, HistoryKeeps32Steps)
{
  MPlatform::MTestClock clock(5000.0);
  UndoPlugin plugin;
  for (int i = 1; i <= 33; ++i)
  {
    clock.AdvanceMilliseconds(2500);
    plugin.Edit(0, i / 100.0);
  }
  ASSERT_EQ(plugin.GetUndoList().GetCount(), 32);
  EXPECT_EQ(plugin.Step(0), (Pairs{{0, 0.01}})); // the oldest went
  EXPECT_EQ(plugin.GetUndoList().m_position, 32);
}

TEST(MAudioPluginUndo, UndoRecordsTheCurrentStateAndAnEditDropsLaterSteps)
{
  MPlatform::MTestClock clock(5000.0);
  UndoPlugin plugin;
  EXPECT_FALSE(plugin.IsUndoAvailable());
  plugin.Edit(0, 0.5);
  EXPECT_TRUE(plugin.IsUndoAvailable());
  clock.AdvanceMilliseconds(2500);
  plugin.Edit(0, 0.8);
  plugin.Undo();
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 3);
  EXPECT_EQ(plugin.Step(2), (Pairs{{0, 0.8}}));
  EXPECT_EQ(plugin.P(0).edited, 0.5);
  EXPECT_EQ(plugin.P(0).processing, 0.5);
  plugin.Undo();
  EXPECT_EQ(plugin.P(0).edited, 0.0);
  EXPECT_FALSE(plugin.IsUndoAvailable());
  plugin.Undo(); // nothing before the oldest step
  EXPECT_EQ(plugin.GetUndoList().m_position, 1);
  EXPECT_TRUE(plugin.IsRedoAvailable());
  plugin.Redo();
  EXPECT_EQ(plugin.P(0).edited, 0.5);
  plugin.Redo();
  EXPECT_EQ(plugin.P(0).edited, 0.8);
  EXPECT_FALSE(plugin.IsRedoAvailable());
  plugin.Redo();
  EXPECT_EQ(plugin.P(0).edited, 0.8);

  // From the newest position undo records the current values again, so the first undo restores them.
  plugin.Undo();
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 4);
  EXPECT_EQ(plugin.P(0).edited, 0.8);
  plugin.Undo();
  EXPECT_EQ(plugin.P(0).edited, 0.5);
  clock.AdvanceMilliseconds(50); // a closed step never merges
  plugin.Edit(1, 0.4);
  // The step restored last and everything after it go; parameter 0 is where that step left it.
  ASSERT_EQ(plugin.GetUndoList().GetCount(), 2);
  EXPECT_EQ(plugin.Step(0), (Pairs{{0, 0.0}}));
  EXPECT_EQ(plugin.Step(1), (Pairs{{1, 0.0}}));
  EXPECT_FALSE(plugin.IsRedoAvailable());
}

TEST(MAudioPluginUndo, SettingsSnapshots)
{
  UndoPlugin plugin;
  plugin.P(0).edited = 0.25;
  plugin.UndoStoreSettings(0);
  plugin.UndoStoreSettings(0); // equal to the newest: dropped
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 1);
  plugin.P(0).edited = 0.75;
  plugin.Undo(); // records 0.75 first, then restores 0.25
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 2);
  EXPECT_EQ(plugin.P(0).edited, 0.25);
  EXPECT_EQ(plugin.loadedMarkers & MParameterStorage::PresetMark, MParameterStorage::PresetMark);
  plugin.Redo();
  EXPECT_EQ(plugin.P(0).edited, 0.75);
  EXPECT_EQ(MAudioPluginBase::UndoInProgress.load(), 0);
  plugin.ResetUndo();
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 0);
}

TEST(MAudioPluginUndo, ModulesAndHeldPluginsNeverRecord)
{
  // The full plug-in's InitializePlugin opens a root's history and keeps a module's held
  // (MAudioPluginFeaturesTest); here the top is open and the module held as they leave them.
  UndoPlugin top;
  UndoPlugin module;
  module.UndoHold = 1;
  module.SetPluginFlag(MPlugin::SubPlugin, true);
  module.InitializePlugin();
  module.Edit(0, 0.5);
  module.UndoStoreSettings(1);
  EXPECT_EQ(module.GetUndoList().GetCount(), 0);
  MAudioPluginBase::UndoInProgress = 1;
  top.Edit(0, 0.5);
  MAudioPluginBase::UndoInProgress = 0;
  EXPECT_EQ(top.GetUndoList().GetCount(), 0);
}

TEST(MAudioPluginUndo, RealtimeChangesWaitForTheMainThread)
{
  MPlatform::MTestClock clock(5000.0);
  UndoPlugin plugin;
  std::thread([&] {
    MRealtimeThread::Scope realtime;
    plugin.UndoStore(0, 0.1);
    plugin.UndoStore(1, 0.2);
  }).join();
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 0);
  clock.AdvanceMilliseconds(1000); // the stamps decide the merging, not the time of recording
  plugin.RecordPendingUndo();
  ASSERT_EQ(plugin.GetUndoList().GetCount(), 1);
  EXPECT_EQ(plugin.Step(0), (Pairs{{0, 0.1}, {1, 0.2}}));

  std::thread([&] {
    MRealtimeThread::Scope realtime;
    for (int i = 0; i < MAudioPluginBase::UndoRingSize + 44; ++i)
      plugin.UndoStore(2, 0.3);
  }).join();
  EXPECT_EQ(plugin.GetDroppedUndoCount(), 44u);
  plugin.UndoStore(0, 0.9); // a main-thread record takes the queued ones first
  ASSERT_EQ(plugin.GetUndoList().GetCount(), 2);
  EXPECT_EQ(plugin.Step(1), (Pairs{{0, 0.0}, {1, 0.0}, {2, 0.3}}));
}
