// Host automation on the audio thread: edits and processing values set on a thread marked real-time queue their
// editor refresh without a lock or an allocation, and the GUI side receives it when it drains the global queue,
// also while the two threads run at once.

#include "runtime/MGlobals.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MPlugin.h"
#include "support/MAllocationCounter.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

using namespace MParameterTesting;

namespace
{
  struct CountingEditor : MEventTarget
  {
    std::atomic<int> refreshes{0};
    void OnRefresh(MOnNotifyParams&) { refreshes.fetch_add(1, std::memory_order_relaxed); }
  };
}

TEST(MParameterRealtime, AutomationOnAMarkedThreadAllocatesNothing)
{
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  DrainGlobal();
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterDoubleT<MValuePercents> p;
  p.SetD(&plugin, "Mix", "", "");
  CountingEditor editor;
  p.OnEditedDeferred.Add(&editor, &CountingEditor::OnRefresh);
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    for (int i = 0; i < 64; ++i)
    {
      double r = i / 64.0;
      if (p.SetParameterEdited(r))
        p.NotifyChanged(0, 1, 1);
      p.SetParameterProcessing(r);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(editor.refreshes.load(), 0) << "nothing runs before the GUI drains";
  DrainGlobal();
  EXPECT_EQ(editor.refreshes.load(), 1) << "queued once: one refresh for the whole burst";
  EXPECT_TRUE(plugin.IsChanged());
}

TEST(MParameterRealtime, LongBurstsBeforeTheGuiTickTakeNoLock)
{
  // Host automation on the audio thread while the GUI tick is late (or the editor closed): more edits than the
  // real-time queue holds must still give one refresh and never reach the event lock or the heap.
  if (!MAllocationCounter::IsAvailable())
    GTEST_SKIP() << "no allocation hook";
  MGlobalsInstance.Initialize();
  DrainGlobal();
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterDoubleT<MValuePercents> p;
  p.SetD(&plugin, "Mix", "", "");
  CountingEditor editor;
  p.OnEditedDeferred.Add(&editor, &CountingEditor::OnRefresh);
  long long overflows = MEventProcessor::Global.GetRealtimeOverflowCount();
  int const edits = 3 * MEventProcessor::DefaultRealtimeCapacity;
  {
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    for (int i = 0; i < edits; ++i)
    {
      double r = (i % 97) / 96.0;
      if (p.SetParameterEdited(r))
        p.NotifyChanged(0, 1, 1);
    }
    EXPECT_EQ(counter.GetCount(), 0);
  }
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeOverflowCount(), overflows) << "the real-time queue overflowed";
  DrainGlobal();
  EXPECT_EQ(editor.refreshes.load(), 1);
}

TEST(MParameterRealtime, ThousandsOfParametersChangedInOneTickTakeNoLockAndArriveOnce)
{
  // More automated parameters than the real-time queue's default capacity, each changed three times on the audio
  // thread before the GUI tick: every parameter declared its refresh, so the queue has room for all of them. The
  // main thread holds the event lock meanwhile: a raise that waited for it would never finish.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MGlobalsInstance.Initialize();
  DrainGlobal();
  constexpr int Count = 5000;
  struct SenderCounter : MEventTarget
  {
    std::unordered_map<void*, int> Refreshes;
    void OnRefresh(MOnNotifyParams& record) { ++Refreshes[record.Sender]; }
  } editor;
  std::vector<std::unique_ptr<MParameterDoubleT<MValuePercents>>> parameters;
  for (int i = 0; i < Count; ++i)
  {
    parameters.push_back(std::make_unique<MParameterDoubleT<MValuePercents>>());
    parameters.back()->OnEditedDeferred.Add(&editor, &SenderCounter::OnRefresh);
  }
  ASSERT_GT(Count, MEventProcessor::DefaultRealtimeCapacity);
  EXPECT_GE(MEventProcessor::Global.GetRealtimeCapacity(), Count);
  long long const overflows = MEventProcessor::Global.GetRealtimeOverflowCount();

  std::promise<long long> allocations;
  std::future<long long> counted = allocations.get_future();
  std::thread audio;
  bool finished;
  {
    MEventSynchronizer held;
    audio = std::thread([&] {
      MRealtimeThread::Scope mark;
      MAllocationCounter counter;
      for (int round = 1; round <= 3; ++round)
        for (auto& p : parameters)
          if (p->SetParameterEdited(round / 4.0))
            p->NotifyChanged(0, 1, 1);
      allocations.set_value(counter.GetCount());
    });
    finished = counted.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
  audio.join();
  ASSERT_TRUE(finished) << "a raise on the audio thread waited for the event lock";
  EXPECT_EQ(counted.get(), 0) << "allocations on the audio thread";
  EXPECT_EQ(MEventProcessor::Global.GetRealtimeOverflowCount(), overflows) << "the real-time queue overflowed";
  EXPECT_TRUE(editor.Refreshes.empty()) << "nothing runs before the GUI drains";

  MEventProcessor::Global.ExecuteEvents();
  ASSERT_EQ(editor.Refreshes.size(), std::size_t(Count)) << "every parameter's change arrives at the next drain";
  for (auto const& p : parameters)
    EXPECT_EQ(editor.Refreshes[p.get()], 1);
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
}

TEST(MParameterRealtime, AudioThreadEditsWhileTheGuiDrains)
{
  // The GUI side drains under the event lock, which exists only once the globals are set up.
  MGlobalsInstance.Initialize();
  DrainGlobal();
  MParameterDoubleT<MValuePercents> p;
  CountingEditor editor;
  p.OnEditedDeferred.Add(&editor, &CountingEditor::OnRefresh);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    MRealtimeThread::Scope mark;
    for (int i = 0; i < 20000; ++i)
    {
      p.SetParameterEdited((i % 100) / 100.0);
      p.SetParameterProcessing((i % 50) / 50.0);
    }
    done.store(true, std::memory_order_release);
  });
  while (!done.load(std::memory_order_acquire))
    MEventProcessor::Global.ExecuteEvents();
  audio.join();
  DrainGlobal();
  EXPECT_GE(editor.refreshes.load(), 1);
  EXPECT_EQ(MEventProcessor::Global.GetQueuedCount(), 0);
}

TEST(MParameterRealtime, ChangeMarkSwitchedWhileTheAudioThreadSetsValues)
{
  // The main thread switches the owner's change mark on and off (MarkOwnerChanged) while automation sets processing
  // values on the audio thread, which reads that flag: a race unless both sides reach the flag word atomically.
  MPlugin plugin{MPluginCreateParams("TestModule", "")};
  MParameterDoubleT<MValuePercents> p;
  p.SetD(&plugin, "Mix", "", "");
  std::atomic<bool> done{false};
  std::thread audio([&] {
    MRealtimeThread::Scope mark;
    for (int i = 0; i < 20000; ++i)
      p.SetParameterProcessing((i % 50) / 50.0);
    done.store(true, std::memory_order_release);
  });
  for (int i = 0; !done.load(std::memory_order_acquire); ++i)
    plugin.SetAnyChangeNotifyToAll(char(i & 1));
  audio.join();
  plugin.SetAnyChangeNotifyToAll(1);
  plugin.TakeChanged();
  p.SetParameterProcessing(0.5);
  EXPECT_TRUE(plugin.IsChanged());
  EXPECT_TRUE(p.HasFlag(MParameter::MarkOwnerChanged));
}
