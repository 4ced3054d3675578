// The plug-in's MIDI queue: positions in processing samples, the overflow rule, the thru path and no allocation.

#include "AutomationTestSupport.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MException.h"
#include "kernel/events/MRealtimeThread.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

using namespace AutomationTesting;

namespace
{
  // Plays the host's side of the thru path: an output call is recorded in sent, or fails as
  // throwKind asks, 1 with an MException and 2 with a plain int. The throws come first, so a
  // failed output leaves no record.
  struct ThruPlugin : TestPlugin
  {
    ThruPlugin() : TestPlugin(0) {}
    std::vector<std::pair<int, int>> sent; // offset, status
    int throwKind = 0;
    void GenerateMIDIEvent(int offset, char* data) override
    {
      if (throwKind == 1)
        throw MException(MStringT<60>(), MStringT<60>("Output refused."), 0);
      if (throwKind == 2)
        throw 42;
      // The unsigned cast matters where char is signed: the byte 0x90 would otherwise widen to
      // -112 and not compare equal to 0x90.
      sent.emplace_back(offset, std::uint8_t(data[0]));
    }
  };

  char NoteOn[4] = {char(0x90), 60, 100, 7};
}

TEST(MAudioPluginMIDI, PositionsScaleWithOversampling)
{
  // A position is offset × factor + shift. In the fourth row 1073741823 × 16 does not fit in 32
  // bits and ends at INT_MAX - 1, while the negative offset in the last row passes through
  // unclamped.
  struct Case
  {
    int factor, shift, offset, position;
  } const cases[] = {
      {1, 0, 10, 10},
      {4, 16, 10, 56}, // factor 4, latency 8: 10 × 4 + 8 × 4 / 2
      {4, 16, 0, 16},
      {16, 0, INT_MAX / 2, INT_MAX - 1}, // beyond 32 bits: limited below the end-of-block marker
      {1, 0, -3, -3},
  };
  for (Case const& c : cases)
  {
    TestPlugin plugin(0);
    plugin.SchedulingFactor = c.factor;
    plugin.SchedulingOffset = c.shift;
    plugin.ScheduleMIDIEvent(c.offset, NoteOn);
    ASSERT_EQ(plugin.GetMIDIQueue().GetCount(), 1);
    MAudioPluginBase::MIDIEvent const& event = plugin.GetMIDIQueue()[0];
    EXPECT_EQ(event.position, c.position) << c.factor << " " << c.offset;
    EXPECT_EQ(event.status, 0x90);
    EXPECT_EQ(event.data1, 60);
    EXPECT_EQ(event.data2, 100);
    EXPECT_EQ(event.extra, 7);
  }
  // A four-byte position and four message bytes fill eight bytes without padding. The sorting
  // tests compare whole events with memcmp, which would read padding bytes too.
  static_assert(sizeof(MAudioPluginBase::MIDIEvent) == 8);
}

TEST(MAudioPluginMIDI, AnOverflowingQueueStartsAgainWithoutAllocating)
{
  TestPlugin plugin(0);
  int capacity = plugin.GetMIDIQueue().GetCapacity();
  EXPECT_GE(capacity, 1025);
  auto* storage = plugin.GetMIDIQueue().GetData();
  // The bound is 1025 events even if the capacity is larger. Offsets 0 to 1024 fill it exactly;
  // the next event finds it full, so the 1025 are dropped and it is queued alone.
  for (int i = 0; i < 1025; ++i)
    plugin.ScheduleMIDIEvent(i, NoteOn);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 1025);
  EXPECT_EQ(plugin.GetDroppedMIDIEventCount(), 0u);
  plugin.ScheduleMIDIEvent(4000, NoteOn); // the 1026th
  ASSERT_EQ(plugin.GetMIDIQueue().GetCount(), 1);
  EXPECT_EQ(plugin.GetDroppedMIDIEventCount(), 1025u); // counted, not lost unseen
  EXPECT_EQ(plugin.GetMIDIQueue()[0].position, 4000);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCapacity(), capacity);
  EXPECT_EQ(plugin.GetMIDIQueue().GetData(), storage);
  plugin.Setup_Locked();
  // Nothing is queued or sorted since the set-up, so a read through GetMIDIQueue alone must
  // already show the queue empty.
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 0);
  EXPECT_EQ(plugin.GetMIDIQueue().GetData(), storage);
}

// A plug-in a host places holds its queue's storage off until its first set-up, which empties the queue: until then
// it counts what it would hold, for the bound and the dropped count, as a queue with storage does; from the set-up
// on it queues as any plug-in, without allocating.
TEST(MAudioPluginMIDI, AQueueHeldOffUntilSetUpCountsAsAQueueAndHoldsNoStorage)
{
  // One event is queued before the hold, so each total is one more than the number here: 1024
  // fills the bound of 1025 exactly and 1025 goes over it once. With 2100 there are 2101 events
  // and two restarts, which leaves 2050 dropped and 51 counted.
  for (int before : {0, 3, 1024, 1025, 1026, 2100})
  {
    SCOPED_TRACE(before);
    TestPlugin plain(0), held(0);
    held.ScheduleMIDIEvent(1, NoteOn); // queued before the hold: counted from then on
    plain.ScheduleMIDIEvent(1, NoteOn);
    held.HoldMIDIQueueUntilSetUp();
    EXPECT_EQ(held.GetMIDIQueue().GetCapacity(), 0) << "no storage";
    for (int i = 0; i < before; ++i)
    {
      plain.ScheduleMIDIEvent(i, NoteOn);
      held.ScheduleMIDIEvent(i, NoteOn);
    }
    EXPECT_EQ(held.GetHeldMIDIEventCount(), plain.GetHeldMIDIEventCount());
    // Ties the counted number to the real length of a queue with storage, so that the comparison
    // above is not merely between two counters.
    EXPECT_EQ(plain.GetHeldMIDIEventCount(), plain.GetMIDIQueue().GetCount());
    EXPECT_EQ(held.GetDroppedMIDIEventCount(), plain.GetDroppedMIDIEventCount());
    EXPECT_EQ(held.GetMIDIQueue().GetCount(), 0) << "nothing to read before the set-up";

    plain.Setup_Locked();
    held.Setup_Locked();
    // A hold that still acted here would take the storage away again, and the capacity check below
    // would fail.
    held.HoldMIDIQueueUntilSetUp(); // after a set-up: nothing
    ASSERT_GE(held.GetMIDIQueue().GetCapacity(), 1025);
    EXPECT_EQ(held.GetHeldMIDIEventCount(), 0) << "the set-up empties the counted events too";
    // Counting starts only after both set-ups, so storage they may allocate is not charged to
    // queueing and sorting.
    MAllocationCounter counter;
    for (int offset : {9, 2, 5})
    {
      plain.ScheduleMIDIEvent(offset, NoteOn);
      held.ScheduleMIDIEvent(offset, NoteOn);
    }
    held.SortMIDIQueue();
    if (MAllocationCounter::IsAvailable())
    {
      EXPECT_EQ(counter.GetCount(), 0);
    }
    plain.SortMIDIQueue();
    ASSERT_EQ(held.GetMIDIQueue().GetCount(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(held.GetMIDIQueue()[i].position, plain.GetMIDIQueue()[i].position);
  }
}

TEST(MAudioPluginMIDI, SetupEmptiesTheQueueThroughItsUser)
{
  // Set-up runs on the main thread while the audio thread may be queueing: it only asks, and the queue's next use
  // on the audio thread empties it, so events queued after set-up survive.
  TestPlugin plugin(0);
  plugin.ScheduleMIDIEvent(5, NoteOn);
  plugin.ScheduleMIDIEvent(6, NoteOn);
  plugin.Setup_Locked();
  plugin.ScheduleMIDIEvent(7, NoteOn);
  // Events 5 and 6 are gone and 7 is kept, so the pending request is served before the new event
  // is appended. Served afterwards, it would take event 7 with it.
  ASSERT_EQ(plugin.GetMIDIQueue().GetCount(), 1);
  EXPECT_EQ(plugin.GetMIDIQueue()[0].position, 7);

  plugin.Setup_Locked();
  plugin.SortMIDIQueue();
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 0) << "sorting serves the request too";
  plugin.ScheduleMIDIEvent(8, NoteOn);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 1) << "a served request empties once";
}

TEST(MAudioPluginMIDI, ThruSendsToTheHostFirst)
{
  ThruPlugin plugin;
  plugin.SchedulingFactor = 2;
  plugin.ScheduleMIDIEvent(5, NoteOn);
  EXPECT_TRUE(plugin.sent.empty());
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 1);

  plugin.MIDIThru = 1;
  // With thru on, one call has two results: the output gets offset 5 as given, and the queue gets
  // 5 × 2 = 10. The event queued with thru off is still at index 0, hence the check at index 1.
  plugin.ScheduleMIDIEvent(5, NoteOn);
  ASSERT_EQ(plugin.sent.size(), 1u);
  EXPECT_EQ(plugin.sent[0], (std::pair<int, int>{5, 0x90})); // the caller's offset
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 2);
  EXPECT_EQ(plugin.GetMIDIQueue()[1].position, 10);

  // A failing output keeps the event out of the queue.
  plugin.throwKind = 1;
  // The MException must not leave ScheduleMIDIEvent, or this test would end here. The count
  // staying at 2 shows that the output is called before the event is queued.
  plugin.ScheduleMIDIEvent(6, NoteOn);
  // Static because the hook is a plain function pointer: its lambda can capture nothing, so it can
  // reach only static storage.
  static MStringT<60> report;
  auto previous = MSetFatalExceptionHook(+[](MStringT<60> const& text) { report = text; });
  plugin.throwKind = 2;
  plugin.ScheduleMIDIEvent(6, NoteOn);
  MSetFatalExceptionHook(previous);
  EXPECT_EQ(plugin.GetMIDIQueue().GetCount(), 2);
  EXPECT_NE(MStringDetail::EncodeUtf8(report).find("ScheduleMIDIEvent"), std::string::npos);
}

TEST(MAudioPluginMIDI, SortingKeepsArrivalOrderAmongEqualPositions)
{
  TestPlugin plugin(0);
  int offsets[] = {30, 10, 30, 0, 10, 20};
  for (int i = 0; i < 6; ++i)
  {
    // The first data byte carries the arrival number, so events with equal positions can be told
    // apart: the two at 10 must come out as 1 then 4, and the two at 30 as 0 then 2.
    char data[4] = {char(0x90), char(i), 1, 0};
    plugin.ScheduleMIDIEvent(offsets[i], data);
  }
  plugin.SortMIDIQueue();
  std::vector<std::pair<int, int>> order;
  for (auto const& event : plugin.GetMIDIQueue())
    order.emplace_back(event.position, event.data1);
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 3}, {10, 1}, {10, 4}, {20, 5}, {30, 0}, {30, 2}}));
}

TEST(MAudioPluginMIDI, TwoThreadsUsingTheQueueAtOnceBreakTheContract)
{
#if VH_DEBUG_CHECKS
  // Atomic because a contract check may fail on either thread, and static because the hook cannot
  // capture. It is set to zero again below, as a static outlives a repeated run of the test.
  static std::atomic<int> failures{0};
  failures = 0;
  auto previous = MSetDebugCheckHook(+[](char const*) { ++failures; });
  TestPlugin plugin(0);
  {
    // Queueing under a guard held by the same thread must not count as a second user; the zero
    // check further down covers this too.
    MAudioPluginBase::MIDIQueueGuard chain(plugin); // the delivering thread may read the queue itself
    plugin.ScheduleMIDIEvent(0, NoteOn);
  }
  // Runs hold on another thread, which takes its lock and then waits inside the callback. Only
  // once held is set does this thread queue an event, so the two uses surely overlap. The release
  // must come before the join, or the join would never return.
  auto whileHeldElsewhere = [&](auto hold)
  {
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
      hold([&] {
        held = true;
        while (!release)
          std::this_thread::yield();
      });
    });
    while (!held)
      std::this_thread::yield();
    plugin.ScheduleMIDIEvent(0, NoteOn);
    release = true;
    other.join();
  };
  // An editor edit holding the processing lock does not touch the queue.
  whileHeldElsewhere([&](auto wait) {
    MLockerT<1> processing(plugin.GetProcessingLock(), true, 1);
    wait();
  });
  EXPECT_EQ(failures, 0);
  // The chain reading the queue on another thread does.
  whileHeldElsewhere([&](auto wait) {
    MAudioPluginBase::MIDIQueueGuard chain(plugin);
    wait();
  });
  MSetDebugCheckHook(previous);
  EXPECT_EQ(failures, 1);
#else
  GTEST_SKIP() << "contract checks are off in this build";
#endif
}

TEST(MAudioPluginMIDI, SortingAgreesWithStdStableSortOnAnyOrder)
{
  for (int pattern = 0; pattern < 3; ++pattern)
  {
    TestPlugin plugin(0);
    std::vector<MAudioPluginBase::MIDIEvent> expected;
    unsigned seed = 12345;
    for (int i = 0; i < 1000; ++i)
    {
      seed = seed * 1103515245u + 12345u;
      // Pattern 0 falls from 1000 to 1 without ties, pattern 1 spreads over 0 to 49 with many
      // ties, and pattern 2 climbs slowly with small disorder. The fixed seed repeats the same
      // offsets in every run, and the shift keeps the value below 65536, so the remainder is not
      // negative.
      int offset = pattern == 0 ? 1000 - i : (pattern == 1 ? int(seed >> 16) % 50 : i / 3 + int(seed >> 16) % 3);
      // The arrival number is split into seven low bits and the rest, as 300 into 44 and 2. Every
      // event is thus unique, and a swap among equal positions shows in the byte comparison.
      char data[4] = {char(0x90), char(i & 127), char(i >> 7), 0};
      plugin.ScheduleMIDIEvent(offset, data);
      // Copied right after queueing, while the event is still at index i: 1000 events stay under
      // the bound, so no restart moves it.
      expected.push_back(plugin.GetMIDIQueue()[i]);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](auto const& a, auto const& b) { return a.position < b.position; });
    plugin.SortMIDIQueue();
    auto const& queue = plugin.GetMIDIQueue();
    ASSERT_EQ(queue.GetCount(), 1000);
    for (int i = 0; i < 1000; ++i)
      ASSERT_EQ(std::memcmp(&queue[i], &expected[std::size_t(i)], sizeof(expected[0])), 0) << pattern << " " << i;
  }
}

TEST(MAudioPluginMIDI, AFullQueueFarFromOrderSortsInTheRoomOfItsBoundWithoutAllocating)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  TestPlugin plugin(0);
  std::vector<MAudioPluginBase::MIDIEvent> expected;
  for (int i = 0; i <= MAudioPluginBase::MIDIQueueLimit; ++i)
  {
    char data[4] = {char(0x90), char(i & 127), char(i >> 7), 0};
    // The positions fall in steps of one, with neighbours sharing a position by the integer
    // division: the last two events both land on 0. The input is thus nearly reversed and still
    // needs a stable sort.
    plugin.ScheduleMIDIEvent((MAudioPluginBase::MIDIQueueLimit - i) / 2, data);
    expected.push_back(plugin.GetMIDIQueue()[i]);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](auto const& a, auto const& b) { return a.position < b.position; });
  {
    // The scope and the counter enclose the sort alone, since building the expected order with a
    // growing vector allocates.
    MRealtimeThread::Scope audio;
    MAllocationCounter counter;
    plugin.SortMIDIQueue();
    EXPECT_EQ(counter.GetCount(), 0) << "the merge sort's scratch is reserved with the queue";
  }
  auto const& queue = plugin.GetMIDIQueue();
  ASSERT_EQ(queue.GetCount(), MAudioPluginBase::MIDIQueueLimit + 1);
  for (int i = 0; i < queue.GetCount(); ++i)
    ASSERT_EQ(std::memcmp(&queue[i], &expected[std::size_t(i)], sizeof(expected[0])), 0) << i;
}
