// Placing modules while an audio thread meters the grid: the audio thread reads cells and slots only while it holds
// the busy lock (tried, never waited for) and the processing lock, so it never meets a half-placed or deleted slot.

#include "ModularTestModules.h"
#include "RoutingTestGrid.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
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
