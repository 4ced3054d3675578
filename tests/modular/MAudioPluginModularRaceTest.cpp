// Placing modules while an audio thread meters the grid: the audio thread reads cells and slots only while it holds
// the busy lock (tried, never waited for) and the processing lock, so it never meets a half-placed or deleted slot.

#include "ModularTestModules.h"
#include "RoutingTestGrid.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace ModularTesting;

TEST(MAudioPluginModularRace, AudioThreadPassesWhileModulesAreExchanged)
{
  TestGrid grid;
  grid.fxOptions |= MAudioPluginWithFX::fxMeters;
  for (int slot = 0; slot < 4; ++slot)
    grid.Put(0, slot, "One");
  grid.HostSampleRate = 48000.0;
  grid.Setup();

  std::atomic<bool> stop{false};
  std::atomic<int> metered{0};
  std::atomic<int> passedDry{0};
  std::thread audio(
      [&]
      {
        std::vector<float> x(64, 0.25f);
        float* channels[2] = {x.data(), x.data()};
        while (!stop.load())
        {
          if (!grid.GetBusyLock().Enter(false, 0, true))
          {
            ++passedDry;
            continue;
          }
          grid.GetProcessingLock().Enter(true, 0, true);
          for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
            if (auto* cell = grid.GetCell(0, slot))
            {
              cell->ProcessMetersSrc(channels, 64, 2);
              cell->ProcessMetersDst(channels, 64, 2);
              ++metered;
            }
          grid.GetProcessingLock().Exit(0);
          grid.GetBusyLock().Exit(0);
        }
      });

  for (int round = 0; round < 200; ++round)
  {
    grid.Put(0, round % 4, "One", char(round % 2));
    if (round % 16 == 0)
      MParameterTesting::DrainGlobal();
  }
  stop = true;
  audio.join();
  MParameterTesting::DrainGlobal();
  EXPECT_GT(metered.load() + passedDry.load(), 0);
  EXPECT_EQ(grid.subPlugins.GetCount(), 4);
  EXPECT_EQ(grid.AutomationBlockCount.load(), 0);
}

TEST(MAudioPluginModularRace, AudioThreadRunsTheProgramWhileTheGridIsRecompiled)
{
  using namespace RoutingTesting;
  RoutingGrid grid(2, 1);
  BuildTopLevel(grid);
  grid.Setup();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio(
      [&]
      {
        Block block(2, 1, 128);
        MMIDIState transport;
        while (!stop.load())
        {
          // While a compile holds the busy lock the block passes dry; otherwise it runs a whole program.
          grid.Full_Process(block.inPointers.data(), block.outPointers.data(), 128, transport);
          ++blocks;
        }
      });

  for (int round = 0; round < 60; ++round)
  {
    if (round % 3 == 0)
    {
      NextModule = ModuleConfig{};
      NextModule.latency = (round % 2) * 32;
      NextGain = 1.0f;
      grid.PutPlugin(MVector2DT<int>(2, 12), *grid.GetPluginDescriptorByID(MStringT<60>("G1")), 1);
    }
    else if (round % 3 == 1)
    {
      auto* x = grid.GetCell(0, 5);
      x->enabled.SetState(x->enabled.GetState() ? 0 : 1);
      grid.ProcessGridAndUpdate();
    }
    else
      grid.UpdateLatencyCompensation();
    if (round % 16 == 0)
      MParameterTesting::DrainGlobal();
  }
  while (blocks.load() < 10)
    std::this_thread::yield();
  stop = true;
  audio.join();
  MParameterTesting::DrainGlobal();
  EXPECT_GT(grid.GetProcessorCount(), 0);
  EXPECT_EQ(grid.compileGuard.load(), 0);
}

TEST(MAudioPluginModularRace, AudioPassesDryWhileGraphsLoadAndNeverWaits)
{
  // Two stored graphs of gain modules (gain 2 each): one module, or two in a row. The main thread loads them in
  // turn through the store-and-update path; the audio thread, marked real-time, processes meanwhile. Every block
  // is whole: the input passed dry (x1) or one graph's program (x2 or x4), never a graph half placed; and the audio
  // thread never waits on a lock the load holds.
  using namespace RoutingTesting;
  MXmlItem graphs[2] = {MXmlItem(MStringT<60>("settings")), MXmlItem(MStringT<60>("settings"))};
  for (int g = 0; g < 2; ++g)
  {
    RoutingGrid source;
    source.Put(0, 0, "G1", 2.0f);
    if (g == 1)
      source.Put(0, 1, "G1", 2.0f);
    MXmlStore save(1, graphs[g]);
    source.Store(save);
  }
  RoutingGrid grid;
  NextModule = ModuleConfig{};
  NextGain = 2.0f;
  {
    MXmlStore first(0, graphs[0]);
    grid.PerformStoreAndUpdate(first, true, true);
  }
  ASSERT_EQ(grid.GetProcessorCount(), 1);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> broken{0};
  std::atomic<int> seen[3] = {};
  std::uint64_t const waits = MRealtimeThread::GetWaits();
  std::thread audio(
      [&]
      {
        MRealtimeThread::Scope realtime;
        Block block(1, 1, 64);
        MMIDIState transport;
        int n = 0;
        while (!stop.load(std::memory_order_acquire) || n < 100)
        {
          grid.Full_Process(block.inPointers.data(), block.outPointers.data(), 64, transport);
          // One ratio for the whole block and both channels.
          float const ratio = block.Out(0, 0, 0) / block.In(0, 0, 0);
          int kind = ratio == 1.0f ? 0 : ratio == 2.0f ? 1 : ratio == 4.0f ? 2 : -1;
          for (int ch = 0; ch < 2 && kind >= 0; ++ch)
            for (int i = 0; i < 64; ++i)
              if (block.Out(0, ch, i) != ratio * block.In(0, ch, i))
                kind = -1;
          if (kind < 0)
            broken.fetch_add(1);
          else
            seen[kind].fetch_add(1);
          blocks.store(++n, std::memory_order_relaxed);
        }
      });

  for (int round = 0; round < 40; ++round)
  {
    MXmlStore load(0, graphs[round % 2 == 0 ? 1 : 0]);
    grid.PerformStoreAndUpdate(load, round % 3 == 0, true);
    if (round % 8 == 0)
      MParameterTesting::DrainGlobal();
  }
  // A loaded machine may run every block so far while a load held the grid: some must start after the last one.
  int const settled = blocks.load(std::memory_order_relaxed) + 20;
  while (blocks.load(std::memory_order_relaxed) < std::max(100, settled))
    std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  audio.join();
  MParameterTesting::DrainGlobal();

  EXPECT_EQ(broken.load(), 0) << "dry " << seen[0] << ", one module " << seen[1] << ", two " << seen[2];
  EXPECT_GT(seen[1].load() + seen[2].load(), 0) << "the programs ran";
  EXPECT_EQ(MRealtimeThread::GetWaits(), waits) << "the audio thread waited on a held lock";
  EXPECT_EQ(grid.GetProcessorCount(), 1) << "the last load placed one module";
  EXPECT_EQ(grid.AutomationBlockCount.load(), 0);
  EXPECT_EQ(grid.LoadDepth, 0);
}
