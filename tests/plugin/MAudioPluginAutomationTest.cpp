// Host automation: the request's guards, scheduling into interpolation states, and the sub-block interpolation the
// processing chain drives.

#include "AutomationTestSupport.h"
#include "kernel/events/MRealtimeThread.h"
#include "support/MAllocationCounter.h"
#include "platform/clock/MPlatformClock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <thread>

using namespace AutomationTesting;

namespace
{
  /// Holds a lock on another thread for the test's scope.
  class HeldElsewhere
  {
  public:
    HeldElsewhere(MSynchronizer& lock, int mode) : m_lock(lock)
    {
      m_thread = std::thread([this, mode] {
        m_lock.Enter(true, mode, false);
        m_held = true;
        while (!m_release)
          std::this_thread::yield();
        m_lock.Exit(mode);
      });
      while (!m_held)
        std::this_thread::yield();
    }
    ~HeldElsewhere()
    {
      m_release = true;
      m_thread.join();
    }

  private:
    MSynchronizer& m_lock;
    std::thread m_thread;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
  };

  std::vector<std::pair<int, double>> Slots(MAudioPluginBase const& plugin, int index)
  {
    std::vector<std::pair<int, double>> out;
    if (auto const* state = plugin.FindInterpolationState(index))
      for (int i = 0; i < state->count; ++i)
        out.emplace_back(state->slots[i].position, state->slots[i].value);
    return out;
  }
}

TEST(MAudioPluginAutomation, RequestsThatApplyAtOnce)
{
  struct Case
  {
    char const* name;
    int offset;
    bool stepped, waiting, sampleAccurate, sleeping;
  } const cases[] = {
      {"offset 0", 0, false, false, true, false},
      {"negative offset", -5, false, false, true, false},
      {"stepped", 100, true, false, true, false},
      {"waiting for the first block", 100, false, true, true, false},
      {"sample-accurate events off", 100, false, false, false, false},
      {"sleeping", 100, false, false, true, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestPlugin plugin;
    plugin.P(1).SetFlag(MParameter::Stepped, c.stepped);
    plugin.SetupFlags = c.waiting ? MAudioPluginBase::WaitingForBlock : 0;
    plugin.SampleAccurateEvents = c.sampleAccurate;
    plugin.Sleeping = c.sleeping;
    plugin.ProcessHostAutomationRequest(c.offset, 1, 0.75);
    EXPECT_EQ(plugin.P(1).edited, 0.75);
    EXPECT_EQ(plugin.P(1).processing, 0.75);
    EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);
  }
}

TEST(MAudioPluginAutomation, RequestsThatAreDroppedOrLimited)
{
  TestPlugin plugin;
  plugin.ProcessHostAutomationRequest(0, -1, 0.5);
  plugin.ProcessHostAutomationRequest(0, 3, 0.5);
  plugin.ProcessHostAutomationRequest(0, INT_MIN, 0.5);
  plugin.ProcessHostAutomationRequest(0, 0, std::nan(""));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(plugin.P(i).edited, 0.0);
  plugin.ProcessHostAutomationRequest(0, 0, 7.0);
  EXPECT_EQ(plugin.P(0).edited, 1.0);
  EXPECT_EQ(plugin.P(0).processing, 1.0);
  plugin.ProcessHostAutomationRequest(0, 0, -INFINITY);
  EXPECT_EQ(plugin.P(0).processing, 0.0);

  // Another thread holding the own lock (exclusively) or the busy lock (in any mode) drops the change.
  {
    HeldElsewhere held(plugin.GetOwnLock(), 1);
    plugin.ProcessHostAutomationRequest(0, 2, 0.5);
  }
  {
    HeldElsewhere held(plugin.GetBusyLock(), 1);
    plugin.ProcessHostAutomationRequest(0, 2, 0.5);
  }
  EXPECT_EQ(plugin.P(2).edited, 0.0);
  plugin.ProcessHostAutomationRequest(0, 2, 0.5);
  EXPECT_EQ(plugin.P(2).edited, 0.5);
}

TEST(MAudioPluginAutomation, AModulesParameterGoesToTheModule)
{
  TestPlugin module(2);
  TestPlugin product(0);
  product.foreign.push_back(&module.P(1));
  product.Rebuild();
  product.ProcessHostAutomationRequest(50, 0, 0.25);
  EXPECT_EQ(module.P(1).edited, 0.25);
  EXPECT_EQ(Slots(module, 1), (std::vector<std::pair<int, double>>{{0, 0.0}, {50, 0.25}}));
  EXPECT_EQ(product.GetActiveInterpolationCount(), 0);
}

TEST(MAudioPluginAutomation, SchedulingTable)
{
  using Slots_ = std::vector<std::pair<int, double>>;
  TestPlugin plugin;
  // A value already reached within 1e-8 creates no state.
  plugin.P(0).processing = 0.5;
  plugin.ScheduleAutomationEvent(10, 0, 0.5 + 1e-9);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);

  plugin.ScheduleAutomationEvent(100, 0, 0.6);
  plugin.ScheduleAutomationEvent(200, 0, 0.7);
  plugin.ScheduleAutomationEvent(300, 0, 0.8);
  EXPECT_EQ(Slots(plugin, 0), (Slots_{{0, 0.5}, {100, 0.6}, {200, 0.7}, {300, 0.8}}));
  // At the position of a pending event that is not the last, the new one follows it and drops the later ones.
  plugin.ScheduleAutomationEvent(100, 0, 0.65);
  EXPECT_EQ(Slots(plugin, 0), (Slots_{{0, 0.5}, {100, 0.6}, {100, 0.65}}));
  // At the position of the last event it replaces it.
  plugin.ScheduleAutomationEvent(100, 0, 0.66);
  EXPECT_EQ(Slots(plugin, 0), (Slots_{{0, 0.5}, {100, 0.6}, {100, 0.66}}));
  // An earlier event drops every later one.
  plugin.ScheduleAutomationEvent(40, 0, 0.9);
  EXPECT_EQ(Slots(plugin, 0), (Slots_{{0, 0.5}, {40, 0.9}}));
  // Offset 0 applies at once; pending events stay.
  plugin.ScheduleAutomationEvent(0, 0, 0.1);
  EXPECT_EQ(plugin.P(0).processing, 0.1);
  EXPECT_EQ(Slots(plugin, 0), (Slots_{{0, 0.5}, {40, 0.9}}));
  int step = 64;
  EXPECT_EQ(plugin.InterpolationPrepare(256, step, 16), 40);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.5);

  // 64 slots: beyond them the last slot is overwritten.
  TestPlugin full;
  for (int i = 1; i <= 70; ++i)
    full.ScheduleAutomationEvent(i, 0, i / 100.0);
  auto slots = Slots(full, 0);
  ASSERT_EQ(slots.size(), 64u);
  EXPECT_EQ(slots[62], (std::pair<int, double>{62, 0.62}));
  EXPECT_EQ(slots[63], (std::pair<int, double>{70, 0.70}));

  // Positions scale by the oversampling factor and offset, in 64 bits, below the end-of-block marker.
  TestPlugin scaled;
  scaled.SchedulingFactor = 4;
  scaled.SchedulingOffset = 16;
  scaled.ScheduleAutomationEvent(10, 0, 0.5);
  scaled.ScheduleAutomationEvent(INT_MAX - 1, 1, 0.5);
  EXPECT_EQ(Slots(scaled, 0), (Slots_{{0, 0.0}, {56, 0.5}}));
  EXPECT_EQ(Slots(scaled, 1), (Slots_{{0, 0.0}, {INT_MAX - 1, 0.5}}));
}

TEST(MAudioPluginAutomation, TwoEventsInSubBlocks)
{
  TestPlugin plugin;
  plugin.P(0).processing = 0.2;
  plugin.ScheduleAutomationEvent(100, 0, 0.6);
  plugin.ScheduleAutomationEvent(200, 0, 0.4);
  int step = 64;
  EXPECT_EQ(plugin.InterpolationPrepare(256, step, 16), 64);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.2);
  EXPECT_EQ(plugin.InterpolationProcess(64, step), 36);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.2 + 0.4 * 0.64);
  EXPECT_EQ(plugin.InterpolationProcess(36, step), 64);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.6); // the first target exactly; the next ramp starts there
  EXPECT_EQ(plugin.InterpolationProcess(64, step), 36);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.6 - 0.2 * 0.64);
  EXPECT_EQ(plugin.InterpolationProcess(36, step), 64);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.4);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);
  plugin.InterpolationProcess(56, step);
  plugin.InterpolationFinish();
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.4);
}

TEST(MAudioPluginAutomation, PendingEventsCarryIntoTheNextBlock)
{
  TestPlugin plugin;
  plugin.ScheduleAutomationEvent(300, 0, 0.6);
  int step = 512;
  EXPECT_EQ(plugin.InterpolationPrepare(128, step, 16), 128);
  EXPECT_EQ(plugin.InterpolationProcess(128, step), 172);
  plugin.InterpolationFinish();
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 1);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.6 * 128 / 300);
  EXPECT_EQ(plugin.InterpolationPrepare(256, step, 16), 172);
  EXPECT_EQ(plugin.InterpolationProcess(172, step), 512);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.6);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);
}

TEST(MAudioPluginAutomation, EndOfBlockEventsRampOverTheNextBlock)
{
  TestPlugin plugin;
  plugin.P(0).processing = 0.0;
  plugin.ProcessHostAutomationRequest(MAudioPluginBase::EndOfBlockOffset, 0, 1.0);
  EXPECT_EQ(plugin.P(0).processing, 0.0);
  int step = 64;
  EXPECT_EQ(plugin.InterpolationPrepare(256, step, 16), 64);
  EXPECT_EQ(plugin.InterpolationProcess(64, step), 64);
  EXPECT_DOUBLE_EQ(plugin.P(0).processing, 0.25);

  // A zero-length block turns the pending marker into position 0: the value is the target, never 0/0.
  TestPlugin empty;
  empty.ProcessHostAutomationRequest(MAudioPluginBase::EndOfBlockOffset, 0, 0.8);
  step = 64;
  empty.InterpolationPrepare(0, step, 16);
  EXPECT_DOUBLE_EQ(empty.P(0).processing, 0.8);
  empty.InterpolationFinish();
  EXPECT_EQ(empty.GetActiveInterpolationCount(), 0);

  // A marker arriving while a ramp with a start behind the position is pending: no 32-bit overflow.
  MAudioPluginBase::InterpolationState state;
  state.count = 2;
  state.slots[0] = {-2000000000, 0.0};
  state.slots[1] = {MAudioPluginBase::EndOfBlockOffset, 1.0};
  double value = MAudioPluginBase::InterpolationValue(state);
  EXPECT_NEAR(value, 2000000000.0 / (2147483647.0 + 2000000000.0), 1e-12);
}

TEST(MAudioPluginAutomation, PanicJumpsToTheLastTargets)
{
  TestPlugin plugin;
  plugin.ScheduleAutomationEvent(100, 0, 0.3);
  plugin.ScheduleAutomationEvent(200, 0, 0.9);
  plugin.ScheduleAutomationEvent(50, 1, 0.4);
  plugin.Panic();
  int step = 64;
  EXPECT_EQ(plugin.InterpolationPrepare(256, step, 16), 64);
  EXPECT_EQ(plugin.P(0).processing, 0.9);
  EXPECT_EQ(plugin.P(1).processing, 0.4);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);
  EXPECT_FALSE(plugin.HasBaseFlag(MAudioPluginBase::InterpolationResetRequest));
}

TEST(MAudioPluginAutomation, EditorEditsRampWhileBlocksRun)
{
  MPlatform::MTestClock clock(1024.0); // whole milliseconds stay exact in the clock's double
  TestPlugin plugin;
  plugin.EditorEventPosition = 960;
  plugin.SchedulingFactor = 2;
  plugin.SchedulingOffset = 8;
  plugin.LastBlockTime = 1024000 - 1024;
  plugin.ScheduleAutomationEventEdited(0, 0.5);
  plugin.ScheduleAutomationEventEdited(0, 0.7); // within one block: the second replaces the first target
  EXPECT_EQ(Slots(plugin, 0), (std::vector<std::pair<int, double>>{{0, 0.0}, {1928, 0.7}}));
  EXPECT_EQ(plugin.P(0).processing, 0.0);
  // No block within 1024 ms: at once, and the pending ramp goes.
  clock.AdvanceMilliseconds(500);
  plugin.ScheduleAutomationEventEdited(0, 0.2);
  EXPECT_EQ(plugin.P(0).processing, 0.2);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 0);
}

// A sub-plug-in's pool makes a page of states at its top-up and the rest when first taken; either way every listed
// entry finds its state without an allocation, on the audio thread too, a freed state is taken again, and a later
// top-up keeps the earlier block's untaken states.
TEST(MAudioPluginAutomation, ASubPluginsPoolMakesItsStatesWhenFirstTaken)
{
  for (bool sub : {false, true})
  {
    TestPlugin plugin(0);
    plugin.SetPluginFlag(MPlugin::SubPlugin, sub);
    for (int i = 0; i < 12; ++i)
      plugin.parameters.push_back(std::make_unique<ValueParameter>());
    plugin.Rebuild();
    EXPECT_EQ(plugin.GetFreeInterpolationCount(), 12) << sub;
    long long allocations = -1;
    {
      MRealtimeThread::Scope audioThread;
      MAllocationCounter counter;
      for (int i = 0; i < 12; ++i)
        plugin.ScheduleAutomationEvent(10, i, 0.5 + 0.01 * i);
      allocations = counter.GetCount();
    }
    if (MAllocationCounter::IsAvailable())
    {
      EXPECT_EQ(allocations, 0) << sub;
    }
    EXPECT_EQ(plugin.GetActiveInterpolationCount(), 12) << sub;
    EXPECT_EQ(plugin.GetFreeInterpolationCount(), 0) << sub;
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(Slots(plugin, i), (std::vector<std::pair<int, double>>{{0, 0.0}, {10, 0.5 + 0.01 * i}})) << sub << i;
    plugin.RemoveAutomationEventsForParameter(7);
    EXPECT_EQ(plugin.GetFreeInterpolationCount(), 1) << sub;
    plugin.ScheduleAutomationEvent(20, 7, 0.25);
    EXPECT_EQ(Slots(plugin, 7), (std::vector<std::pair<int, double>>{{0, 0.0}, {20, 0.25}})) << sub;
    EXPECT_EQ(plugin.GetFreeInterpolationCount(), 0) << sub;
    plugin.InterpolationClear();
    EXPECT_EQ(plugin.GetFreeInterpolationCount(), 12) << sub;

    // Untaken states of the first block survive the top-up for three more entries.
    TestPlugin fresh(0);
    fresh.SetPluginFlag(MPlugin::SubPlugin, sub);
    for (int i = 0; i < 12; ++i)
      fresh.parameters.push_back(std::make_unique<ValueParameter>());
    fresh.Rebuild();
    for (int i = 0; i < 3; ++i)
      fresh.parameters.push_back(std::make_unique<ValueParameter>());
    fresh.Rebuild();
    EXPECT_EQ(fresh.GetFreeInterpolationCount(), 15) << sub;
    for (int i = 0; i < 15; ++i)
      fresh.ScheduleAutomationEvent(10, i, 1.0);
    EXPECT_EQ(fresh.GetActiveInterpolationCount(), 15) << sub;
    EXPECT_EQ(fresh.GetFreeInterpolationCount(), 0) << sub;
  }
}

// The pages of a sub-plug-in's pool that no state has reached stay out of resident memory; a plug-in the host
// automates directly has them all resident, its states made at the top-up.
TEST(MAudioPluginAutomation, ASubPluginsUntakenStatesHoldNoResidentPages)
{
  using State = MAudioPluginBase::InterpolationState;
  long const page = sysconf(_SC_PAGESIZE);
  for (bool sub : {false, true})
  {
    // Memory just freed and touched, of the pool's size: a heap would hand these pages out again.
    constexpr int Count = 400;
    {
      std::vector<unsigned char> touched(Count * sizeof(State), 1);
      ASSERT_EQ(touched[touched.size() - 1], 1);
    }
    TestPlugin plugin(0);
    plugin.SetPluginFlag(MPlugin::SubPlugin, sub);
    for (int i = 0; i < Count; ++i)
      plugin.parameters.push_back(std::make_unique<ValueParameter>());
    plugin.Rebuild();
    // The first five taken states are the block's first five, in order.
    for (int i = 0; i < 5; ++i)
      plugin.ScheduleAutomationEvent(10, i, 0.5);
    State const* fifth = plugin.FindInterpolationState(4);
    ASSERT_NE(fifth, nullptr);
    auto const from = (reinterpret_cast<std::uintptr_t>(fifth + 1) + page - 1) / page * page;
    auto const to = reinterpret_cast<std::uintptr_t>(fifth - 4 + Count) / page * page;
    ASSERT_GT(to, from);
    std::vector<unsigned char> resident((to - from) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
    std::size_t const residentPages = std::count_if(resident.begin(), resident.end(), [](unsigned char r) {
      return (r & 1) != 0;
    });
    EXPECT_EQ(residentPages, sub ? 0 : resident.size()) << sub;
    // Every entry still finds its state.
    for (int i = 5; i < Count; ++i)
      plugin.ScheduleAutomationEvent(10, i, 0.25);
    EXPECT_EQ(plugin.GetActiveInterpolationCount(), Count) << sub;
    EXPECT_EQ(Slots(plugin, Count - 1), (std::vector<std::pair<int, double>>{{0, 0.0}, {10, 0.25}})) << sub;
  }
}

// A sub-plug-in's pool makes no state before its first set-up (a module of a mode nobody selected is never set up
// nor processed): its first states are taken from the tree's fresh pages. The set-up makes the first few, from the
// heap as a top-up after it does, so the usual automation after it touches no new page and the set-up faults in no
// fresh page; the pool keeps one state per entry.
TEST(MAudioPluginAutomation, ASubPluginsSetUpMakesItsFirstStates)
{
  using State = MAudioPluginBase::InterpolationState;
  auto const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto residentPages = [page](State const* from, State const* to)
  {
    auto const first = reinterpret_cast<std::uintptr_t>(from) / page * page;
    auto const end = (reinterpret_cast<std::uintptr_t>(to) + page - 1) / page * page;
    std::vector<unsigned char> resident((end - first) / page);
    EXPECT_EQ(mincore(reinterpret_cast<void*>(first), end - first, resident.data()), 0);
    return std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
  };
  constexpr int Count = 400;
  constexpr int MadeAhead = 4; // the pool's SubPluginStatesMadeAtOnce
  // Two modules of one tree: their untaken states are neighbouring slices of the same pages.
  TestPlugin host(0);
  TestPlugin first(0), second(0);
  for (TestPlugin* sub : {&first, &second})
  {
    sub->SetPluginFlag(MPlugin::SubPlugin, true);
    sub->ShareStatePages(host);
    for (int i = 0; i < Count; ++i)
      sub->parameters.push_back(std::make_unique<ValueParameter>());
    sub->Rebuild();
    EXPECT_EQ(sub->GetFreeInterpolationCount(), Count);
  }
  {
    MRealtimeThread::Scope audioThread;
    for (int i = 0; i < 5; ++i)
      first.ScheduleAutomationEvent(10, i, 0.5);
  }
  State const* const taken = first.FindInterpolationState(0);
  ASSERT_NE(taken, nullptr);
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(first.FindInterpolationState(i), taken + i) << "state " << i << " comes from the fresh pages too";
  State const* const secondStates = taken + Count;
  EXPECT_EQ(residentPages(secondStates, secondStates + Count), 0) << "nothing made before the set-up";
  second.Setup_Locked();
  EXPECT_EQ(second.GetFreeInterpolationCount(), Count);
  EXPECT_EQ(residentPages(secondStates, secondStates + Count), 0) << "nor in the fresh pages by the set-up";
  long long allocations = -1;
  {
    MRealtimeThread::Scope audioThread;
    MAllocationCounter counter;
    for (int i = 0; i < MadeAhead + 1; ++i)
      second.ScheduleAutomationEvent(10, i, 0.25);
    allocations = counter.GetCount();
  }
  if (MAllocationCounter::IsAvailable())
  {
    EXPECT_EQ(allocations, 0);
  }
  for (int i = 0; i < MadeAhead + 1; ++i)
  {
    State const* const state = second.FindInterpolationState(i);
    ASSERT_NE(state, nullptr) << i;
    bool const fresh = state >= secondStates && state < secondStates + Count;
    EXPECT_EQ(fresh, i == MadeAhead) << "the set-up made the first " << MadeAhead << ", state " << i;
    EXPECT_EQ(Slots(second, i), (std::vector<std::pair<int, double>>{{0, 0.0}, {10, 0.25}}));
  }
  EXPECT_EQ(second.FindInterpolationState(MadeAhead), secondStates) << "then the fresh pages from their start";
  EXPECT_EQ(second.GetFreeInterpolationCount(), Count - MadeAhead - 1);
  // A later set-up makes none again: the pool holds the retired states.
  second.Setup_Locked();
  EXPECT_EQ(second.GetFreeInterpolationCount(), Count);
  // Every entry still finds its state.
  for (int i = 0; i < Count; ++i)
    second.ScheduleAutomationEvent(10, i, 0.75);
  EXPECT_EQ(second.GetActiveInterpolationCount(), Count);
  EXPECT_EQ(second.GetFreeInterpolationCount(), 0);
}

// A host change off the audio thread waits for the next block only where blocks run. A sub-plug-in runs none before
// its set-up, which makes its room for waiting changes; a top-level plug-in has it with its host list.
TEST(MAudioPluginAutomation, ASubPluginsSetUpMakesRoomForWaitingChanges)
{
  MPlatform::MTestClock clock(4096.0); // seconds
  for (bool sub : {false, true})
  {
    SCOPED_TRACE(sub ? "sub-plug-in" : "top level");
    TestPlugin plugin(0);
    plugin.SetPluginFlag(MPlugin::SubPlugin, sub);
    for (int i = 0; i < 3; ++i)
      plugin.parameters.push_back(std::make_unique<ValueParameter>());
    plugin.Rebuild();
    ASSERT_EQ(plugin.GetHostParameterCount(), 3);
    EXPECT_EQ(plugin.HasHostChangeRoom(), !sub);
    plugin.Setup_Locked();
    EXPECT_TRUE(plugin.HasHostChangeRoom());
    plugin.SetupFlags = 0;
    plugin.LastBlockTime = 4096000;
    plugin.LastProcessedBlockTime = 4096000;
    plugin.ProcessHostAutomationRequest(5, 1, 0.75);
    EXPECT_TRUE(plugin.HostChangesWaiting()) << "the change waits for the block";
    EXPECT_EQ(plugin.P(1).edited, 0.0);
    plugin.ApplyWaitingHostChanges();
    EXPECT_FALSE(plugin.HostChangesWaiting());
    EXPECT_EQ(plugin.P(1).edited, 0.75);
    // A rebuilt list keeps the room.
    plugin.Rebuild();
    EXPECT_TRUE(plugin.HasHostChangeRoom());
  }
}

// The pages a tree's pools leave untouched: slices of one region, handed out in order; a slice given back keeps
// no whole page resident, leaves its neighbours' states as they were and is handed out again; a request larger
// than a region gets one of its own.
TEST(MAudioPluginAutomation, StatePagesHandOutSlicesOfOneRegion)
{
  using State = MAudioPluginBase::InterpolationState;
  using Pages = MAudioPluginBase::StatePages;
  auto const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  Pages pages;
  State* const a = pages.Take(100);
  State* const b = pages.Take(200);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 100);
  std::fill_n(reinterpret_cast<unsigned char*>(a), 300 * sizeof(State), 0xA5);
  pages.Give(a, 100);
  auto const from = (reinterpret_cast<std::uintptr_t>(a) + page - 1) / page * page;
  auto const to = reinterpret_cast<std::uintptr_t>(b) / page * page;
  ASSERT_GT(to, from);
  std::vector<unsigned char> resident((to - from) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }), 0);
  auto const* const kept = reinterpret_cast<unsigned char const*>(b);
  EXPECT_TRUE(std::all_of(kept, kept + 200 * sizeof(State), [](unsigned char c) { return c == 0xA5; }));
  EXPECT_EQ(pages.Take(60), a);
  EXPECT_EQ(pages.Take(40), a + 60);
  State* const large = pages.Take(Pages::RegionStates + 1);
  EXPECT_TRUE(large < a || large >= a + Pages::RegionStates);
  // Each slice is writable to its end.
  std::fill_n(reinterpret_cast<unsigned char*>(large), (Pages::RegionStates + 1) * sizeof(State), 0x5A);
  EXPECT_EQ(pages.Take(Pages::RegionStates - 300), b + 200);
}

TEST(MAudioPluginAutomation, StatesComeFromThePoolMadeAtRegistration)
{
  TestPlugin plugin(5);
  EXPECT_EQ(plugin.GetFreeInterpolationCount(), 5);
  for (int i = 0; i < 5; ++i)
    plugin.ScheduleAutomationEvent(10, i, 1.0);
  EXPECT_EQ(plugin.GetActiveInterpolationCount(), 5);
  EXPECT_EQ(plugin.GetFreeInterpolationCount(), 0);
  plugin.RemoveAutomationEventsForParameter(3);
  EXPECT_EQ(plugin.P(3).processing, 0.0);
  EXPECT_EQ(plugin.GetFreeInterpolationCount(), 1);
  plugin.InterpolationClear();
  EXPECT_EQ(plugin.GetFreeInterpolationCount(), 5);
  plugin.InitializeParameters(0);
  EXPECT_EQ(plugin.GetFreeInterpolationCount(), 5);
}
