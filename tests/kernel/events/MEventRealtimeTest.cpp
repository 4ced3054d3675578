#include "kernel/EventTestSupport.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MEventSynchronizer.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using EventTestSupport::Raise;

namespace
{
  class RealtimeEventTest : public testing::Test
  {
  protected:
    void SetUp() override { MEventSynchronizer::SetActive(true); }
  };

  struct Received
  {
    MEventProcessor* Processor;
    void* Sender;
    std::uintptr_t Tag;
  };

  class Recorder : public MEventTarget
  {
  public:
    std::vector<Received> Calls;
    void OnNotify(MOnNotifyParams& record) { Calls.push_back({record.Processor, record.Sender, record.Tag}); }
  };

  MOnNotifyParams Notify(std::uintptr_t sender, std::uintptr_t tag = 0)
  {
    return MOnNotifyParams{nullptr, reinterpret_cast<void*>(sender), tag};
  }
}

TEST_F(RealtimeEventTest, MarkedThreadsQueueTheSameCallsAsTheLockedPathOnceDrained)
{
  struct Case
  {
    char const* Name;
    int Form;
    std::vector<std::uintptr_t> Senders;
    std::vector<std::uintptr_t> Expected;
  };
  Case const cases[] = {
      {"Execute", MEventBase::QueueAlways, {1, 1, 2}, {1, 1, 2}},
      {"ExecuteOnceNoCheck keeps the first", MEventBase::QueueOnceNoCheck, {1, 2, 3}, {1}},
      {"ExecuteOnce drops only the repeats", MEventBase::QueueOnce, {1, 2, 1, 3, 2}, {1, 2, 3}},
      // Two calls in flight: a count masked by the mark's bit alone would read as none.
      {"Execute twice", MEventBase::QueueAlways, {1, 2}, {1, 2}},
      {"Nothing raised", MEventBase::QueueOnceNoCheck, {}, {}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    MEventProcessor processor(64);
    Recorder recorder;
    MEvent<MOnNotifyParams> event;
    event.Add(&recorder, &Recorder::OnNotify);
    {
      MRealtimeThread::Scope realtime;
      for (std::uintptr_t sender : c.Senders)
        EXPECT_TRUE(Raise(event, processor, c.Form, Notify(sender)));
    }
    EXPECT_EQ(processor.GetQueuedCount(), 0) << "real-time calls wait in the real-time queue until the drain";
    EXPECT_EQ(event.GetPendingCount(), 0);
    EXPECT_EQ(event.HasRealtimeCallInFlight(), !c.Senders.empty());
    {
      MRealtimeThread::Scope unmarked(false);
      EXPECT_FALSE(event.HasRealtimeCallInFlightHere()) << "an unmarked caller's raise would still queue";
    }
    {
      MRealtimeThread::Scope realtime;
      EXPECT_EQ(event.HasRealtimeCallInFlightHere(), !c.Senders.empty());
    }
    processor.ExecuteEvents();
    {
      MRealtimeThread::Scope realtime;
      EXPECT_FALSE(event.HasRealtimeCallInFlightHere()) << "the drain moved every call";
    }
    ASSERT_EQ(recorder.Calls.size(), c.Expected.size());
    for (std::size_t i = 0; i < c.Expected.size(); ++i)
    {
      EXPECT_EQ(recorder.Calls[i].Sender, reinterpret_cast<void*>(c.Expected[i]));
      EXPECT_EQ(recorder.Calls[i].Processor, &processor);
    }
    EXPECT_EQ(processor.GetRealtimeOverflowCount(), 0);
  }
}

TEST_F(RealtimeEventTest, OnceChecksSeeCallsQueuedBeforeByTheLockedPath)
{
  MEventProcessor processor(64);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  event.Execute(processor, Notify(1));
  {
    MRealtimeThread::Scope realtime;
    EXPECT_TRUE(event.ExecuteOnceNoCheck(processor, Notify(2)));
    EXPECT_TRUE(event.ExecuteOnce(processor, Notify(1)));
  }
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 1u);
  EXPECT_EQ(recorder.Calls[0].Sender, reinterpret_cast<void*>(1));
}

TEST_F(RealtimeEventTest, WithoutHandlerNothingIsPushed)
{
  MEventProcessor processor(64);
  MEvent<MOnNotifyParams> event;
  MRealtimeThread::Scope realtime;
  EXPECT_FALSE(event.Execute(processor, Notify(1)));
  EXPECT_FALSE(event.ExecuteOnce(processor, Notify(1)));
  EXPECT_FALSE(event.ExecuteOnceNoCheck(processor, Notify(1)));
  processor.ExecuteEvents();
  EXPECT_EQ(processor.GetQueuedCount(), 0);
}

TEST_F(RealtimeEventTest, FullQueueDropsTheCallAndCountsItWithoutTheLock)
{
  // An undeclared raiser that overfills the queue loses calls rather than reach the lock or the heap.
  MEventProcessor processor(4);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  {
    MRealtimeThread::Scope realtime;
    for (std::uintptr_t tag = 0; tag < 7; ++tag)
      EXPECT_EQ(event.Execute(processor, Notify(1, tag)), tag < 4) << tag;
  }
  EXPECT_EQ(processor.GetRealtimeOverflowCount(), 3);
  EXPECT_EQ(processor.GetQueuedCount(), 0) << "nothing took the locked path";
  processor.ExecuteEvents();
  std::vector<std::uintptr_t> tags;
  for (Received const& r : recorder.Calls)
    tags.push_back(r.Tag);
  EXPECT_EQ(tags, (std::vector<std::uintptr_t>{0, 1, 2, 3}));
}

TEST_F(RealtimeEventTest, DeclaredSourcesAlwaysFindRoom)
{
  // Far more declared sources than the queue first held, each raised in bursts on a marked thread: the queue grew
  // when they were declared, so nothing is dropped, and each source's burst arrives as its first call, once.
  constexpr int Sources = 300;
  MEventProcessor processor(4);
  EXPECT_EQ(processor.GetRealtimeCapacity(), 4);
  Recorder recorder;
  std::vector<std::unique_ptr<MEvent<MOnNotifyParams>>> events;
  for (int i = 0; i < Sources; ++i)
  {
    events.push_back(std::make_unique<MEvent<MOnNotifyParams>>());
    events.back()->Add(&recorder, &Recorder::OnNotify);
    processor.AddRealtimeSource();
  }
  EXPECT_GE(processor.GetRealtimeCapacity(), Sources + 4);
  {
    MRealtimeThread::Scope realtime;
    for (std::uintptr_t tag = 1; tag <= 3; ++tag)
      for (int i = 0; i < Sources; ++i)
        EXPECT_TRUE(events[i]->ExecuteOnceNoCheck(processor, Notify(std::uintptr_t(i), tag)));
  }
  EXPECT_EQ(processor.GetRealtimeOverflowCount(), 0);
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), std::size_t(Sources));
  for (int i = 0; i < Sources; ++i)
  {
    EXPECT_EQ(recorder.Calls[i].Sender, reinterpret_cast<void*>(std::uintptr_t(i)));
    EXPECT_EQ(recorder.Calls[i].Tag, 1u);
  }
  // Withdrawn sources leave the queue as it is.
  int capacity = processor.GetRealtimeCapacity();
  for (int i = 0; i < Sources; ++i)
    processor.RemoveRealtimeSource();
  EXPECT_EQ(processor.GetRealtimeCapacity(), capacity);
}

TEST_F(RealtimeEventTest, TheQueueGrowsWhileARealtimeThreadPushes)
{
  // The main thread declares sources (replacing the queue several times) and drains while a marked thread pushes
  // numbered calls: every call arrives once and in order, none is dropped. ThreadSanitizer watches the hand-over
  // from the old queues.
  constexpr std::uintptr_t Calls = 6000;
  MEventProcessor processor{int(Calls)};
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  std::atomic<bool> done{false};
  std::thread audio([&] {
    MRealtimeThread::Scope realtime;
    for (std::uintptr_t i = 0; i < Calls; ++i)
      event.Execute(processor, Notify(1, i));
    done.store(true, std::memory_order_release);
  });
  int declared = 0;
  while (!done.load(std::memory_order_acquire))
  {
    for (int i = 0; i < 64; ++i, ++declared)
      processor.AddRealtimeSource();
    processor.ExecuteEvents();
  }
  audio.join();
  processor.ExecuteEvents();
  EXPECT_EQ(processor.GetRealtimeOverflowCount(), 0);
  EXPECT_GE(processor.GetRealtimeCapacity(), int(Calls) + declared);
  ASSERT_EQ(recorder.Calls.size(), Calls);
  for (std::uintptr_t i = 0; i < Calls; ++i)
    ASSERT_EQ(recorder.Calls[i].Tag, i);
}

TEST_F(RealtimeEventTest, RealtimeExecuteOnceNoCheckKeepsOneCallInFlight)
{
  // A burst longer than the real-time queue (an audio thread refreshing a control every block while the GUI tick is
  // late) must neither fill it nor fall back to the locked path: one call in flight already answers every repeat.
  MEventProcessor processor(4);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  for (int round = 0; round < 2; ++round)
  {
    {
      MRealtimeThread::Scope realtime;
      for (std::uintptr_t tag = 1; tag <= 100; ++tag)
        EXPECT_TRUE(event.ExecuteOnceNoCheck(processor, Notify(1, tag)));
    }
    EXPECT_EQ(processor.GetRealtimeOverflowCount(), 0) << "round " << round;
    EXPECT_EQ(processor.GetQueuedCount(), 0) << "nothing took the locked path";
    processor.ExecuteEvents();
    ASSERT_EQ(recorder.Calls.size(), std::size_t(round + 1)) << "the drain frees the slot for the next burst";
    EXPECT_EQ(recorder.Calls.back().Tag, 1u) << "the first call is kept, as on the locked path";
  }
}

TEST_F(RealtimeEventTest, RealtimeExecuteOnceNoCheckAllocatesNothingAndWaitsForNoLock)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MEventProcessor processor(64);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);

  std::promise<long long> allocations;
  auto counted = allocations.get_future();
  std::thread audio;
  {
    // This thread holds the event lock for the whole raise: a raise that waited for it would never finish here.
    MEventSynchronizer held;
    audio = std::thread([&] {
      MRealtimeThread::Scope realtime;
      bool queued = false;
      long long count;
      {
        MAllocationCounter counter;
        queued = event.ExecuteOnceNoCheck(processor, Notify(9, 1));
        queued = event.ExecuteOnceNoCheck(processor, Notify(9, 2)) && queued;
        count = counter.GetCount();
      }
      allocations.set_value(queued ? count : -1);
    });
    ASSERT_EQ(counted.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the real-time raise waited for the event lock";
  }
  audio.join();
  EXPECT_EQ(counted.get(), 0);
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 1u);
  EXPECT_EQ(recorder.Calls[0].Tag, 1u);
}

TEST_F(RealtimeEventTest, DestroyedEventTakesItsRealtimeCallsWithIt)
{
  MEventProcessor processor(64);
  Recorder recorder;
  MEvent<MOnNotifyParams> survivor;
  survivor.Add(&recorder, &Recorder::OnNotify);
  {
    auto doomed = std::make_unique<MEvent<MOnNotifyParams>>();
    doomed->Add(&recorder, &Recorder::OnNotify);
    MRealtimeThread::Scope realtime;
    survivor.Execute(processor, Notify(1));
    doomed->Execute(processor, Notify(2));
    survivor.Execute(processor, Notify(3));
  }
  EXPECT_EQ(processor.GetQueuedCount(), 2) << "the destructor moved the survivor's calls and dropped its own";
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 2u);
  EXPECT_EQ(recorder.Calls[0].Sender, reinterpret_cast<void*>(1));
  EXPECT_EQ(recorder.Calls[1].Sender, reinterpret_cast<void*>(3));
}

TEST_F(RealtimeEventTest, RemovePendingEventsAlsoDropsRealtimeCalls)
{
  MEventProcessor processor(64);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  {
    MRealtimeThread::Scope realtime;
    event.Execute(processor, Notify(1));
    event.Execute(processor, Notify(2));
  }
  event.RemovePendingEvents();
  processor.ExecuteEvents();
  EXPECT_TRUE(recorder.Calls.empty());
}

TEST_F(RealtimeEventTest, DestroyedProcessorDropsRealtimeCalls)
{
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  {
    MEventProcessor processor(64);
    MRealtimeThread::Scope realtime;
    event.Execute(processor, Notify(1));
  }
  // The event forgot the dropped call: its destructor has nothing left to look for (ASan checks the processor).
  MEventProcessor next(64);
  event.Execute(next, Notify(2));
  next.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 1u);
  EXPECT_EQ(recorder.Calls[0].Sender, reinterpret_cast<void*>(2));
}

TEST_F(RealtimeEventTest, ItemRecordsCrossTheRealtimeQueueIntact)
{
  struct ItemRecorder : MEventTarget
  {
    std::vector<double> Values;
    void OnItem(MOnItemParams<double>& record) { Values.push_back(record.Value); }
  } recorder;
  MEventProcessor processor(64);
  MEvent<MOnItemParams<double>> event;
  event.Add(&recorder, &ItemRecorder::OnItem);
  {
    MRealtimeThread::Scope realtime;
    for (double v : {0.25, -1e300, 3.5})
    {
      MOnItemParams<double> record;
      record.Value = v;
      event.Execute(processor, record);
    }
  }
  processor.ExecuteEvents();
  EXPECT_EQ(recorder.Values, (std::vector<double>{0.25, -1e300, 3.5}));
}

TEST_F(RealtimeEventTest, TwoThreadsRaiseWhileTheMainThreadDrains)
{
  // One real-time and one ordinary raiser, each numbering its calls; every call must arrive once, in each raiser's
  // order, while the drains run concurrently. ThreadSanitizer watches the hand-over.
  constexpr std::uintptr_t PerRaiser = 4000;
  MEventProcessor processor{int(PerRaiser)}; // room for every real-time call: none is dropped
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  std::atomic<int> finished{0};
  auto raiser = [&](bool realtime, std::uintptr_t sender) {
    MRealtimeThread::Scope mark(realtime);
    for (std::uintptr_t i = 0; i < PerRaiser; ++i)
      event.Execute(processor, Notify(sender, i));
    finished.fetch_add(1);
  };
  std::thread audio(raiser, true, 1);
  std::thread worker(raiser, false, 2);
  while (finished.load() < 2)
    processor.ExecuteEvents();
  audio.join();
  worker.join();
  processor.ExecuteEvents();

  // Every call arrives once, in each raiser's order.
  std::vector<std::uintptr_t> tags[3];
  for (Received const& r : recorder.Calls)
  {
    auto sender = reinterpret_cast<std::uintptr_t>(r.Sender);
    ASSERT_TRUE(sender == 1 || sender == 2);
    tags[sender].push_back(r.Tag);
  }
  std::vector<std::uintptr_t> expected(PerRaiser);
  for (std::uintptr_t i = 0; i < PerRaiser; ++i)
    expected[i] = i;
  EXPECT_EQ(tags[2], expected) << "the ordinary raiser's calls, in order";
  EXPECT_EQ(tags[1], expected) << "the real-time raiser's calls, in order";
  EXPECT_EQ(processor.GetRealtimeOverflowCount(), 0);
  EXPECT_EQ(processor.GetQueuedCount(), 0);
}

// Events without handlers (most of a parameter's) hold no heap block: making, raising in every form (on a marked
// thread too) and destroying them allocates nothing; the first handler makes the block, and the allocation-free
// real-time raise is kept with it.
TEST_F(RealtimeEventTest, EventsWithoutHandlersAllocateNothingUntilTheFirstHandler)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MEventProcessor processor(64);
  Recorder recorder;
  long long withoutHandlers = 0;
  long long marked = 0;
  {
    MAllocationCounter counter;
    {
      auto events = std::make_unique<MEvent<MOnNotifyParams>[]>(6);
      long long const made = counter.GetCount();
      for (int i = 0; i < 6; ++i)
      {
        events[std::size_t(i)].Execute(processor, Notify(1));
        events[std::size_t(i)].ExecuteOnce(processor, Notify(1));
        events[std::size_t(i)].ExecuteOnceNoCheck(processor, Notify(1));
        events[std::size_t(i)].ExecuteImmediately(Notify(1));
        events[std::size_t(i)].RemovePendingEvents();
        events[std::size_t(i)].Delete(&recorder);
      }
      {
        MRealtimeThread::Scope realtime;
        long long const before = counter.GetCount();
        for (int i = 0; i < 6; ++i)
        {
          events[std::size_t(i)].ExecuteOnceNoCheck(processor, Notify(2));
          events[std::size_t(i)].ExecuteImmediately(Notify(2));
        }
        marked = counter.GetCount() - before;
      }
      withoutHandlers = counter.GetCount() - made;
    }
  }
  EXPECT_EQ(withoutHandlers, 0);
  EXPECT_EQ(marked, 0);
  EXPECT_EQ(processor.GetQueuedCount(), 0);

  // The first handler takes the block (from the events' slabs, so not necessarily a heap call of its own).
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  long long raised = -1;
  {
    MRealtimeThread::Scope realtime;
    MAllocationCounter counter;
    event.ExecuteOnceNoCheck(processor, Notify(3));
    event.Execute(processor, Notify(4));
    raised = counter.GetCount();
  }
  EXPECT_EQ(raised, 0);
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 2u);
  EXPECT_EQ(recorder.Calls[1].Sender, reinterpret_cast<void*>(4));
}

// A real-time call pushed while the event had a handler reaches the drain after the last handler went and took the
// block with it: the drain queues nothing, and the event takes handlers again.
TEST_F(RealtimeEventTest, ARealtimeCallOutlivingTheLastHandlerQueuesNothing)
{
  MEventProcessor processor(64);
  Recorder recorder;
  MEvent<MOnNotifyParams> event;
  event.Add(&recorder, &Recorder::OnNotify);
  {
    MRealtimeThread::Scope realtime;
    EXPECT_TRUE(event.ExecuteOnceNoCheck(processor, Notify(1)));
  }
  event.Delete(&recorder);
  processor.ExecuteEvents();
  EXPECT_EQ(processor.GetQueuedCount(), 0);
  EXPECT_EQ(event.GetPendingCount(), 0);
  EXPECT_TRUE(recorder.Calls.empty());

  event.Add(&recorder, &Recorder::OnNotify);
  {
    MRealtimeThread::Scope realtime;
    EXPECT_TRUE(event.ExecuteOnceNoCheck(processor, Notify(2))) << "the in-flight count was given back";
  }
  processor.ExecuteEvents();
  ASSERT_EQ(recorder.Calls.size(), 1u);
  EXPECT_EQ(recorder.Calls[0].Sender, reinterpret_cast<void*>(2));
}

// Creating the product gives tens of thousands of events one to four handlers each and as many targets a list of two
// to four events: their blocks come from slabs, far fewer heap calls than blocks, and every handler is still called.
TEST_F(RealtimeEventTest, HandlerBlocksAndTargetListsOfManyEventsTakeFewHeapCalls)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  constexpr int Count = 2000;
  auto recorders = std::make_unique<Recorder[]>(std::size_t{Count});
  auto first = std::make_unique<MEvent<MOnNotifyParams>[]>(std::size_t{Count});
  auto second = std::make_unique<MEvent<MOnNotifyParams>[]>(std::size_t{Count});
  long long calls = 0;
  {
    MAllocationCounter counter;
    for (std::size_t i = 0; i < std::size_t(Count); ++i)
    {
      // One handler on the first event, three on the second (its block grows twice), so each recorder's list
      // holds two events.
      first[i].Add(&recorders[i], &Recorder::OnNotify);
      for (int k = 0; k < 3; ++k)
        second[i].Add(&recorders[i], &Recorder::OnNotify);
    }
    calls = counter.GetCount();
  }
  EXPECT_LT(calls, Count / 10) << "blocks made: " << 4 * Count;
  for (std::size_t i = 0; i < std::size_t(Count); ++i)
  {
    first[i].ExecuteImmediately(Notify(i));
    second[i].ExecuteImmediately(Notify(i));
  }
  for (std::size_t i = 0; i < std::size_t(Count); i += 97)
  {
    ASSERT_EQ(recorders[i].Calls.size(), 4u);
    EXPECT_EQ(recorders[i].Calls[3].Sender, reinterpret_cast<void*>(i));
    EXPECT_EQ(recorders[i].GetRegisteredEventCount(), 2);
  }
  // Every other recorder leaves both events: the blocks go back while the others' stay intact.
  for (std::size_t i = 0; i < std::size_t(Count); i += 2)
    recorders[i].Clear();
  for (std::size_t i = 0; i < std::size_t(Count); ++i)
    second[i].ExecuteImmediately(Notify(i, 1));
  for (std::size_t i = 0; i < std::size_t(Count); i += 97)
  {
    EXPECT_EQ(recorders[i].Calls.size(), i % 2 == 0 ? 4u : 7u);
    EXPECT_EQ(first[i].GetHandlerCount(), i % 2 == 0 ? 0 : 1);
  }
}
