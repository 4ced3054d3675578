// The routing compiler and the grid's block processing, on test modules with known gains and latencies: processor
// order, line mixes, direct routes, input entry, latency compensation, the block-level switches and the feed channels.

#include "RoutingTestGrid.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ModularTesting;
using namespace RoutingTesting;

TEST(MAudioPluginModularRouting, TopLevelGraphRoutesLineOneDirectlyAndMixesLineZero)
{
  RoutingGrid grid(2, 1);
  BuildTopLevel(grid);
  grid.Setup();
  int const version = grid.gridVersion.load();
  grid.ProcessGrid(false);
  EXPECT_EQ(grid.gridVersion.load(), version + 1);
  EXPECT_EQ(grid.Order(), "(0,5)(3,5)(0,9)(1,9)");
  EXPECT_EQ(grid.DumpProgram(),
            "{\"processors\":["
            "{\"line\":0,\"slot\":5,\"inputs\":[{\"bus\":0}],\"outputs\":[{\"line\":0,\"buffer\":1}],\"compensation\":null},"
            "{\"line\":3,\"slot\":5,\"inputs\":[{\"bus\":1}],\"outputs\":[{\"line\":3,\"buffer\":1}],\"compensation\":null},"
            "{\"line\":0,\"slot\":9,\"inputs\":[{\"line\":0,\"buffer\":1},{\"line\":3,\"buffer\":1}],"
            "\"outputs\":[{\"line\":0,\"buffer\":0}],\"compensation\":null},"
            "{\"line\":1,\"slot\":9,\"inputs\":[{\"line\":0,\"buffer\":1},{\"line\":3,\"buffer\":1}],"
            "\"outputs\":[{\"bus\":0}],\"compensation\":null}],"
            "\"mixes\":[[0,0,0]],\"passInput\":false,\"latency\":0}");
  EXPECT_EQ(grid.GetLatency(), 0);

  Block block(2, 1, 64);
  block.Run(grid);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 64; ++i)
    {
      float const a = 2.0f * block.In(0, ch, i), b = 3.0f * block.In(1, ch, i);
      EXPECT_FLOAT_EQ(block.Out(0, ch, i), 0.25f * (a + b) + 0.5f * (a + b)) << ch << " " << i;
    }

  // Every slot disabled: the input passes and nothing is late.
  for (auto* holder : grid.subPlugins)
    holder->enabled.SetState(0);
  grid.ProcessGrid(false);
  EXPECT_TRUE(grid.passInput);
  EXPECT_EQ(grid.GetProcessorCount(), 0);
  EXPECT_EQ(grid.GetLatency(), 0);
  Block dry(2, 1, 32);
  dry.Run(grid);
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(dry.Out(0, 1, i), dry.In(0, 1, i));
}

TEST(MAudioPluginModularRouting, ColumnLatencyIsCompensatedOnEveryOtherLine)
{
  RoutingGrid grid(2, 1);
  grid.Put(0, 2, "G1", 1.0f, 0);
  grid.Put(3, 2, "G1", 1.0f, 128);
  grid.Setup();
  EXPECT_EQ(grid.GetLatency(), 128);
  EXPECT_TRUE(grid.latencyActive);
  ASSERT_EQ(grid.GetProcessorCount(), 2);
  auto* compensation = grid.processors[1]->compensation.get();
  ASSERT_NE(compensation, nullptr);
  EXPECT_EQ(grid.processors[0]->compensation, nullptr);
  std::vector<int> delays(compensation->delaySamples.begin(), compensation->delaySamples.end());
  EXPECT_EQ(delays, (std::vector<int>{128, 128, 128, 0, 128, 128}));
  // Every output arrives through a mix; nobody writes the host's buffers directly.
  for (MAudioPluginModular::Processor* p : grid.processors)
    for (int index : p->outputHostIndex)
      EXPECT_EQ(index, -1);
  // Only the written lines 0 and 3 reach the output.
  EXPECT_EQ(grid.lineMixes.GetCount(), 2);

  // Line 0 is delayed to meet line 3's module: output = in0(t − 128) + in1(t − 128), from silence.
  for (int round = 0; round < 3; ++round)
  {
    Block block(2, 1, 100);
    block.Run(grid);
    for (int i = 0; i < 100; ++i)
    {
      int const t = round * 100 + i - 128;
      float const expected = t < 0 ? 0.0f : block.In(0, 0, t % 100) + block.In(1, 0, t % 100);
      ASSERT_FLOAT_EQ(block.Out(0, 0, i), expected) << round << " " << i;
    }
  }

  // A new latency recompiles with fresh delay lines: the output starts from silence again.
  RoutingGrid::Module(grid.GetCell(3, 2)).Config.latency = 64;
  EXPECT_TRUE(grid.UpdateLatencyCompensation());
  EXPECT_EQ(grid.GetLatency(), 64);
  grid.Setup();
  Block after(2, 1, 96);
  after.Run(grid);
  for (int i = 0; i < 96; ++i)
    EXPECT_FLOAT_EQ(after.Out(0, 0, i), i < 64 ? 0.0f : after.In(0, 0, i - 64) + after.In(1, 0, i - 64)) << i;
}

// A line whose delayed buffer no processor points at and no mix reads is left alone: on random grids with latencies,
// steals, bypassed, muted and disabled slots, the output matches bit for bit a program that delays every line.
TEST(MAudioPluginModularRouting, UnheardLinesSkipTheirCompensation)
{
  {
    // Lines 1, 2, 4 and 5 carry the input to no reader: only line 0's delay is heard.
    RoutingGrid grid(2, 1);
    grid.Put(0, 2, "G1", 1.0f, 0);
    grid.Put(3, 2, "G1", 1.0f, 128);
    grid.Setup();
    auto* compensation = grid.processors[1]->compensation.get();
    ASSERT_NE(compensation, nullptr);
    EXPECT_EQ(compensation->usedLines & 0x3f, 0x09u);
  }
  char const* kinds[] = {"G1", "G2", "Src", "Wide"};
  int skipped = 0, compensations = 0;
  // Grid −1 by hand: line 0 carries the input through the compensation of line 3's late module into the mix.
  for (int g = -1; g < 24; ++g)
  {
    int const lines = g % 3 == 2 ? 32 : 6;
    // Sparse grids leave lines carrying the input into a later column's compensation and on to the mixes.
    int const density = (lines == 6 ? 40 : 20) >> (g % 4 == 3 ? 2 : g % 4 == 1 ? 1 : 0);
    std::mt19937 shape{std::uint32_t(1000 + g)};
    int const inBuses = g < 0 ? 1 : int(shape() % 4), outBuses = g < 0 ? 1 : 1 + int(shape() % 3);
    auto build = [&](RoutingGrid& grid)
    {
      std::mt19937 random{std::uint32_t(g)};
      auto chance = [&](int percent) { return int(random() % 100) < percent; };
      if (g < 0)
        grid.Put(3, 2, "G1", 2.0f, 64);
      for (int l = 0; l < lines && g >= 0; ++l)
        for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
          if (chance(density))
          {
            int const latency = chance(25) ? 16 * (1 + int(random() % 4)) : 0;
            auto* x = grid.Put(l, c, kinds[random() % 4], 0.5f + float(random() % 4), latency);
            for (int k = 0; k < x->InputIndex.GetCount(); ++k)
            {
              x->InputIndex[k] = chance(50) ? -1 : int(random() % unsigned(lines));
              x->InputSteal[k] = char(chance(30) ? 1 : 0);
            }
            x->enabled.SetState(chance(90) ? 1 : 0);
            x->Mute = std::uint8_t(chance(10) ? 1 : 0);
            x->DWB = std::uint8_t(chance(30) ? 1 : 0);
            x->plugin->Bypass.SetState(chance(15) ? 1 : 0);
          }
      grid.InputBuses = grid.CurrentInputBuses = inBuses;
      grid.OutputBuses = outBuses;
      grid.Setup();
    };
    RoutingGrid grid(1, 1, 2, lines), reference(1, 1, 2, lines);
    build(grid);
    build(reference);
    ASSERT_EQ(grid.DumpProgram(), reference.DumpProgram()) << g;
    for (MAudioPluginModular::Processor* p : reference.processors)
      if (p->compensation)
        p->compensation->usedLines = ~std::uint64_t(0);
    for (MAudioPluginModular::Processor* p : grid.processors)
      if (auto* c = p->compensation.get())
      {
        ++compensations;
        for (int l = 0; l < c->delaySamples.GetCount(); ++l)
          skipped += c->delaySamples[l] > 0 && !(c->usedLines >> l & 1) ? 1 : 0;
      }
    for (int b = 0; b < 4; ++b)
    {
      Block ours(inBuses, outBuses, 48), theirs(inBuses, outBuses, 48);
      ours.Run(grid);
      theirs.Run(reference);
      for (std::size_t ch = 0; ch < ours.out.size(); ++ch)
        ASSERT_EQ(std::memcmp(ours.out[ch].data(), theirs.out[ch].data(), sizeof(float) * 48), 0)
            << "grid " << g << " block " << b << " channel " << ch;
    }
  }
  // The corpus exercises the skip: compensations exist and some of their lines go unheard.
  EXPECT_GT(compensations, 5);
  EXPECT_GT(skipped, 10);
}

TEST(MAudioPluginModularRouting, InputEntryStealingAndDeactivation)
{
  {
    // Two buses: the side chain enters at line 3 and reaches line 5; a negative index reads the slot's own line.
    RoutingGrid grid(2, 1);
    grid.Put(5, 0, "G1", 2.0f);
    grid.Setup();
    EXPECT_EQ(grid.Order(), "(5,0)");
    ASSERT_EQ(grid.GetProcessorCount(), 1);
    EXPECT_EQ(grid.processors[0]->inputHostIndex[0], 1 * 2 + 0) << "input bus 1";
    // Line 0 passes the input (line 0 is the first eligible line, routed directly); line 5 is summed in.
    EXPECT_TRUE(grid.passInput);
    Block block(2, 1, 16);
    block.Run(grid);
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 1, i), block.In(0, 1, i) + 2.0f * block.In(1, 1, i));
  }
  {
    // A stealing two-input module on line 0 reading lines 0 and 3: line 3 no longer reaches the output.
    RoutingGrid grid(2, 1);
    auto* x = grid.Put(0, 4, "G2", 1.0f);
    x->InputIndex[0] = 0;
    x->InputIndex[1] = 3;
    x->InputSteal[1] = 1;
    grid.Put(3, 2, "G1", 5.0f);
    grid.Setup();
    EXPECT_EQ(grid.Order(), "(3,2)(0,4)");
    Block block(2, 1, 16);
    block.Run(grid);
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 0, i), block.In(0, 0, i) + 5.0f * block.In(1, 0, i)) << "line 3 only once";
  }
  {
    // Without audio input a module reading a line nothing writes is dropped; a source module is kept.
    RoutingGrid grid(0, 1);
    grid.Put(0, 0, "G1");
    grid.Put(1, 1, "Src");
    grid.Put(1, 2, "G1", 3.0f);
    grid.Setup();
    EXPECT_EQ(grid.GetCell(0, 0)->routingActive, 0);
    EXPECT_EQ(grid.Order(), "(1,1)(1,2)");
    EXPECT_FALSE(grid.passInput);
  }
  {
    // Two modules of one column writing line 1: the one on the higher line runs later and wins.
    RoutingGrid grid(1, 1);
    grid.Put(0, 3, "Wide", 2.0f); // line 0 × 2, line 1 × 4
    grid.Put(1, 3, "G1", 7.0f);
    grid.Setup();
    EXPECT_EQ(grid.Order(), "(0,3)(1,3)");
    Block block(1, 1, 16);
    block.Run(grid);
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 0, i), 9.0f * block.In(0, 0, i));
  }
}

TEST(MAudioPluginModularRouting, SeveralOutputBusesNeverNameAMissingBus)
{
  RoutingGrid grid(1, 2);
  grid.Put(0, 0, "G1", 1.0f);
  grid.Put(3, 0, "G1", 4.0f);
  grid.Setup();
  // Line 0 goes straight into bus 0; line 3 has no bus 3 and is summed into bus 1; lines 1, 2, 4, 5 are unwritten.
  ASSERT_EQ(grid.lineMixes.GetCount(), 1);
  EXPECT_EQ(grid.lineMixes[0].line, 3);
  Block block(1, 2, 16);
  block.Run(grid);
  for (int i = 0; i < 16; ++i)
  {
    EXPECT_FLOAT_EQ(block.Out(0, 0, i), block.In(0, 0, i));
    EXPECT_FLOAT_EQ(block.Out(1, 0, i), 4.0f * block.In(0, 0, i)) << "cleared, then mixed";
  }
  // Only line 0 written: bus 1 receives nothing and is cleared.
  grid.GetCell(3, 0)->enabled.SetState(0);
  grid.ProcessGrid(false);
  Block quiet(1, 2, 16);
  quiet.Run(grid);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(quiet.Out(1, 1, i), 0.0f);
}

TEST(MAudioPluginModularRouting, MuteBypassAndMonoBlocks)
{
  {
    // Mute: the line carries silence while the module still runs.
    RoutingGrid grid(1, 1);
    auto* x = grid.Put(0, 0, "G1", 3.0f);
    x->Mute = 1;
    grid.Setup();
    Block block(1, 1, 16);
    block.Run(grid);
    EXPECT_EQ(RoutingGrid::Module(x).Blocks, 1);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(block.Out(0, 0, i), 0.0f);
  }
  {
    // "DWB" with the module bypassed: it is skipped, while its column's compensation still delays line 0.
    RoutingGrid grid(2, 1);
    grid.Put(0, 2, "G1", 1.0f, 0);
    auto* late = grid.Put(3, 2, "G1", 1.0f, 32);
    late->DWB = 1;
    late->plugin->Bypass.SetState(1);
    grid.Setup();
    EXPECT_EQ(grid.GetLatency(), 32);
    Block block(2, 1, 64);
    block.Run(grid);
    EXPECT_EQ(RoutingGrid::Module(late).Blocks, 0);
    for (int i = 0; i < 64; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 0, i), block.In(0, 0, i - 32)) << i;
  }
  {
    // A mono block and a stereo-only module: its input twice, its second output into scratch.
    RoutingGrid grid(1, 1, 1);
    auto* x = grid.Put(0, 0, "G1", 2.0f);
    x->plugin->MinChannels = 2;
    grid.Setup();
    ASSERT_EQ(grid.BaseChannelCount, 1);
    Block block(1, 1, 16);
    block.Run(grid);
    auto& module = RoutingGrid::Module(x);
    EXPECT_EQ(module.SeenIn[0], block.In(0, 0, 3));
    EXPECT_EQ(module.SeenIn[1], block.In(0, 0, 3)) << "channel 0 again, not the host's channel 1";
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 0, i), 2.0f * block.In(0, 0, i));
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(block.Out(0, 1, i), 99.0f) << "the second host channel is not this block's";
  }
}

// Most processors touch only line buffers; the ones with a host end, and every processor of a mono layout, rewrite
// their pointers in each block.
TEST(MAudioPluginModularRouting, CompiledPointersFollowEveryBlock)
{
  {
    // A mono chain: the middle module reads and writes line buffers only, and still gets channel 0 twice.
    RoutingGrid grid(1, 1, 1);
    grid.Put(0, 0, "G1", 2.0f);
    auto* middle = grid.Put(0, 1, "G1", 3.0f);
    grid.Put(0, 2, "G1", 0.5f);
    middle->plugin->MinChannels = 2;
    grid.Setup();
    ASSERT_EQ(grid.BaseChannelCount, 1);
    Block block(1, 1, 16);
    block.Run(grid);
    auto& module = RoutingGrid::Module(middle);
    EXPECT_EQ(module.SeenIn[0], 2.0f * block.In(0, 0, 3));
    EXPECT_EQ(module.SeenIn[1], 2.0f * block.In(0, 0, 3));
    for (int i = 0; i < 16; ++i)
      EXPECT_FLOAT_EQ(block.Out(0, 0, i), 3.0f * block.In(0, 0, i)) << i;
  }
  {
    // Each block brings its own host buffers: the second block is read and written, the first left as it was.
    RoutingGrid grid(2, 1);
    BuildTopLevel(grid);
    grid.Setup();
    Block first(2, 1, 64), second(2, 1, 64);
    for (auto& channel : second.in)
      for (float& x : channel)
        x *= -3.0f;
    first.Run(grid);
    std::vector<std::vector<float>> const kept = first.out;
    second.Run(grid);
    EXPECT_EQ(first.out, kept);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 64; ++i)
      {
        float const a = 2.0f * second.In(0, ch, i), b = 3.0f * second.In(1, ch, i);
        EXPECT_FLOAT_EQ(second.Out(0, ch, i), 0.25f * (a + b) + 0.5f * (a + b)) << ch << " " << i;
      }
  }
}

// The block decides once whether the slots' meters run; a slot still skips them while bypassed, and a muted slot's
// input meter moves while its output meter reads the silence.
TEST(MAudioPluginModularRouting, SlotMetersFollowTheHostSwitchFromTheNextBlock)
{
  struct Case
  {
    char const* what;
    bool meters, mute, bypass;
    bool inMoves, outMoves;
  };
  for (Case c : {Case{"off", false, false, false, false, false}, Case{"on", true, false, false, true, true},
                 Case{"muted", true, true, false, true, false}, Case{"bypassed", true, false, true, false, false}})
  {
    RoutingGrid grid(1, 1);
    grid.fxOptions |= MAudioPluginWithFX::fxMeters;
    auto* x = grid.Put(0, 0, "G1", 2.0f);
    x->Mute = c.mute ? 1 : 0;
    x->plugin->Bypass.SetState(c.bypass ? 1 : 0);
    grid.Setup();
    if (!c.meters)
      grid.fxOptions &= std::uint8_t(~MAudioPluginWithFX::fxMeters);
    x->meterIn.SetEditedAndProcessing(0.0);
    x->meterOut.SetEditedAndProcessing(0.0);
    Block block(1, 1, 16);
    block.Run(grid);
    EXPECT_EQ(RoutingGrid::Module(x).Blocks, 1) << c.what;
    EXPECT_EQ(x->meterIn.GetEditedValue() > 0.0, c.inMoves) << c.what;
    EXPECT_EQ(x->meterOut.GetEditedValue() > 0.0, c.outMoves) << c.what;
    if (!c.meters)
    {
      // Switched on between blocks: the next block runs them.
      grid.fxOptions |= MAudioPluginWithFX::fxMeters;
      block.Run(grid);
      EXPECT_GT(x->meterIn.GetEditedValue(), 0.0);
      EXPECT_GT(x->meterOut.GetEditedValue(), 0.0);
    }
  }
}

namespace
{
  struct MeterListener : MEventTarget
  {
    void OnRefresh(MOnNotifyParams&) {}
  };

  /// Takes the host-automatable mark off the slot's four meters (the product's parameters carry none): nothing
  /// reads them then.
  void UnlistMeters(MAudioPluginWithFX::MSubPlugin& slot)
  {
    for (MParameter* meter : std::initializer_list<MParameter*>{&slot.meterIn, &slot.meterInDb, &slot.meterOut,
                                                                &slot.meterOutDb})
      meter->SetFlag(MParameter::HostAutomatable, false);
  }
}

// The slots' meters run only where something reads them: an editor's listener, a host that lists them, a follower
// without an event (a meter-mode multi-parameter), or the host's switch for direct readers. A reader that appears
// after the compile is found within one round of blocks, and one that goes stops the meters as quickly.
TEST(MAudioPluginModularRouting, SlotMetersRunOnlyWhereSomethingReadsThem)
{
  enum Reader
  {
    None,
    Listener,
    Listed,
    Followed,
    Always
  };
  struct Case
  {
    char const* what;
    Reader reader;
  };
  for (Case c : {Case{"nothing", None}, Case{"editor listener", Listener}, Case{"host lists it", Listed},
                 Case{"followed", Followed}, Case{"host switch", Always}})
    for (bool beforeCompile : {true, false})
    {
      std::string const what = std::string(c.what) + (beforeCompile ? ", before the compile" : ", after it");
      RoutingGrid grid(1, 1);
      grid.fxOptions |= MAudioPluginWithFX::fxMeters;
      auto* x = grid.Put(0, 0, "G1", 2.0f);
      MeterListener listener;
      auto read = [&] {
        switch (c.reader)
        {
        case None:
          break;
        case Listener:
          x->meterOut.OnEditedDeferred.Add(&listener, &MeterListener::OnRefresh);
          break;
        case Listed:
          x->meterInDb.SetFlag(MParameter::HostAutomatable, true);
          break;
        case Followed:
          x->meterOutDb.MarkFollowed();
          break;
        case Always:
          grid.fxOptions |= MAudioPluginWithFX::fxMetersAlways;
          break;
        }
      };
      grid.Setup();
      UnlistMeters(*x);
      if (beforeCompile)
      {
        read();
        grid.ProcessGrid(false);
      }
      else
      {
        grid.ProcessGrid(false);
        read();
      }
      x->meterIn.SetEditedAndProcessing(0.0);
      x->meterOut.SetEditedAndProcessing(0.0);
      x->meterOutDb.SetEditedAndProcessing(-80.0);
      Block block(1, 1, 64);
      // One round: every processor has been looked at again.
      for (int done = 0; done < MAudioPluginModular::MeterReadRound; done += 64)
        block.Run(grid);
      bool const moves = c.reader != None;
      EXPECT_EQ(x->meterIn.GetEditedValue() > 0.0, moves) << what;
      EXPECT_EQ(x->meterOut.GetEditedValue() > 0.0, moves) << what;
      EXPECT_EQ(x->meterOutDb.GetEditedValue() > -80.0, moves) << what;
      if (c.reader == Listener)
      {
        // The editor closes: within a round the meters stand still.
        listener.Clear();
        for (int done = 0; done < MAudioPluginModular::MeterReadRound; done += 64)
          block.Run(grid);
        x->meterOut.SetEditedAndProcessing(0.0);
        block.Run(grid);
        EXPECT_EQ(x->meterOut.GetEditedValue(), 0.0) << what;
      }
      // The audio is the same whether or not the meters run.
      for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(block.Out(0, 0, i), 2.0f * block.In(0, 0, i)) << what;
    }
}

// A reader's input meter takes its writer's output peak only where the compiler proves the buffers are the writer's
// outputs as its meter read them: a plain chain shares; a column compensation delaying the line in between, a second
// reader of the same buffer, or the input bus read directly do not.
TEST(MAudioPluginModularRouting, InputMetersShareAWritersPeakOnlyOverUntouchedBuffers)
{
  struct Case
  {
    char const* what;
    std::function<void(RoutingGrid&)> build;
    std::vector<int> sources; ///< per processor in order: the index of its peak source, −1 for none
  };
  std::vector<Case> const cases = {
    {"chain", [](RoutingGrid& g) { g.Put(0, 0, "G1"); g.Put(0, 1, "G1"); g.Put(0, 2, "G1"); }, {-1, 0, 1}},
    {"compensated between",
     [](RoutingGrid& g)
     {
       g.Put(0, 0, "G1");
       g.Put(3, 0, "G1", 1.0f, 32); // line 0 is delayed in place after column 0
       g.Put(0, 1, "G1");
     },
     {-1, -1, -1}},
    {"two readers",
     [](RoutingGrid& g)
     {
       g.Put(0, 0, "G1");
       auto* a = g.Put(1, 1, "G1");
       a->InputIndex[0] = 0;
       g.Put(0, 1, "G1");
     },
     {-1, 0, -1}},
    {"disabled writer", [](RoutingGrid& g) { g.Put(0, 0, "G1")->enabled.SetState(0); g.Put(0, 1, "G1"); }, {-1}},
  };
  for (Case const& c : cases)
  {
    RoutingGrid grid(2, 1);
    grid.fxOptions |= MAudioPluginWithFX::fxMeters;
    c.build(grid);
    grid.Setup();
    std::vector<int> sources;
    for (MAudioPluginModular::Processor* p : grid.processors)
    {
      int index = -1;
      for (int i = 0; i < grid.GetProcessorCount(); ++i)
        if (grid.processors[i] == p->inputPeakSource)
          index = i;
      sources.push_back(index);
    }
    EXPECT_EQ(sources, c.sources) << c.what;
  }
}

// Shared and guard peaks change nothing: on random grids of 6 and 32 lines, stereo and mono, with steals, latencies,
// disabled, muted, bypassed and DWB slots, and blocks holding NaN, infinities and values past the output guard,
// every slot's four meters and the outputs equal bit for bit a grid whose meters scan every block themselves.
TEST(MAudioPluginModularRouting, SharedMeterPeaksEqualScannedOnes)
{
  char const* kinds[] = {"G1", "G2", "Src", "Wide"};
  int shared = 0, guarded = 0, moved = 0;
  for (int g = 0; g < 20; ++g)
  {
    int const lines = g % 3 == 2 ? 32 : 6;
    int const channels = g % 4 == 3 ? 1 : 2;
    std::mt19937 shape{std::uint32_t(2000 + g)};
    int const inBuses = int(shape() % 3), outBuses = 1 + int(shape() % 2);
    auto build = [&](RoutingGrid& grid, bool reuse)
    {
      std::mt19937 random{std::uint32_t(g)};
      auto chance = [&](int percent) { return int(random() % 100) < percent; };
      grid.fxOptions |= MAudioPluginWithFX::fxMeters;
      grid.reuseMeterPeaks = reuse;
      for (int l = 0; l < lines; ++l)
        for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
          if (chance(lines == 6 ? 60 : 25))
          {
            int const latency = chance(10) ? 16 * (1 + int(random() % 4)) : 0;
            auto* x = grid.Put(l, c, kinds[random() % 4], 0.5f + float(random() % 4), latency);
            for (int k = 0; k < x->InputIndex.GetCount(); ++k)
            {
              x->InputIndex[k] = chance(70) ? -1 : int(random() % unsigned(lines));
              x->InputSteal[k] = char(chance(20) ? 1 : 0);
            }
            x->enabled.SetState(chance(90) ? 1 : 0);
            x->Mute = std::uint8_t(chance(10) ? 1 : 0);
            x->DWB = std::uint8_t(chance(30) ? 1 : 0);
            x->plugin->Bypass.SetState(chance(10) ? 1 : 0);
          }
      grid.InputBuses = grid.CurrentInputBuses = inBuses;
      grid.OutputBuses = outBuses;
      grid.Setup();
    };
    RoutingGrid ours(1, 1, channels, lines), theirs(1, 1, channels, lines);
    build(ours, true);
    build(theirs, false);
    ASSERT_EQ(ours.DumpProgram(), theirs.DumpProgram()) << g;
    for (MAudioPluginModular::Processor* p : ours.processors)
      shared += p->inputPeakSource ? 1 : 0;
    for (MAudioPluginModular::Processor* p : theirs.processors)
      ASSERT_EQ(p->inputPeakSource, nullptr);
    std::mt19937 signal{std::uint32_t(77 + g)};
    float const specials[] = {NAN, INFINITY, -INFINITY, 3e5f, -7e5f, 1e-40f};
    int const lengths[] = {48, 1, 17, 64, 5};
    for (int b = 0; b < 5; ++b)
    {
      int const n = lengths[b];
      Block a(inBuses, outBuses, n), z(inBuses, outBuses, n);
      for (std::size_t ch = 0; ch < a.in.size(); ++ch)
        for (int i = 0; i < n; ++i)
        {
          float x = std::uniform_real_distribution<float>(-1.0f, 1.0f)(signal);
          if (signal() % 23 == 0)
            x = specials[signal() % std::size(specials)];
          a.in[ch][std::size_t(i)] = z.in[ch][std::size_t(i)] = x * float(1 + b);
        }
      a.Run(ours);
      z.Run(theirs);
      for (std::size_t ch = 0; ch < a.out.size(); ++ch)
        ASSERT_EQ(std::memcmp(a.out[ch].data(), z.out[ch].data(), sizeof(float) * std::size_t(n)), 0)
            << "grid " << g << " block " << b << " channel " << ch;
      for (int l = 0; l < lines; ++l)
        for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        {
          auto* x = ours.GetCell(l, c);
          auto* y = theirs.GetCell(l, c);
          if (!x)
            continue;
          guarded += x->plugin->GuardPeak.outputs ? 1 : 0;
          double const mine[] = {x->meterIn.GetEditedValue(), x->meterInDb.GetEditedValue(),
                                 x->meterOut.GetEditedValue(), x->meterOutDb.GetEditedValue()};
          double const scanned[] = {y->meterIn.GetEditedValue(), y->meterInDb.GetEditedValue(),
                                    y->meterOut.GetEditedValue(), y->meterOutDb.GetEditedValue()};
          moved += mine[0] > 0.0 ? 1 : 0;
          ASSERT_EQ(std::memcmp(mine, scanned, sizeof mine), 0)
              << "grid " << g << " block " << b << " slot (" << l << "," << c << "): in " << mine[0] << " / "
              << scanned[0] << ", out " << mine[2] << " / " << scanned[2];
        }
    }
  }
  // The corpus exercises both shortcuts and meters that move.
  EXPECT_GT(shared, 50);
  EXPECT_GT(guarded, 100);
  EXPECT_GT(moved, 100);
}

TEST(MAudioPluginModularRouting, FeedChannelsKeepTheLaterWriterOfEqualBlocks)
{
  RoutingGrid grid(1, 1);
  auto* a = grid.Put(0, 0, "G1", 2.0f);
  auto* b = grid.Put(0, 1, "G1", 3.0f);
  a->FeedbackChannel = b->FeedbackChannel = 15;
  a->FeedbackGain = b->FeedbackGain = 0.5;
  grid.Setup();
  MPluginFeedbackState* feed = grid.GetRootRecord().Feedback.get();
  ASSERT_NE(feed, nullptr);
  Block block(1, 1, 16);
  block.Run(grid);
  auto& channel = feed->GetChannel(15);
  EXPECT_EQ(channel.SampleCount, 16);
  EXPECT_EQ(channel.RecordedChannels, 2);
  for (int i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(channel.GetRow(1)[i], 0.5f * 6.0f * block.In(0, 1, i)) << "the later slot only";

  // The adding branch: a writer with fewer samples than recorded adds; a channel outside 0..15 feeds nothing.
  struct Step
  {
    int samples, channels;
    bool overwrite;
  };
  MPluginFeedbackState::Channel fresh;
  for (Step step : {Step{8, 2, true}, Step{8, 2, true}, Step{4, 2, false}, Step{4, 1, true}, Step{16, 1, true}})
    EXPECT_EQ(fresh.Initialize(step.samples, step.channels), step.overwrite) << step.samples << " " << step.channels;
  a->FeedbackChannel = 16;
  b->FeedbackChannel = -1;
  feed->MarkAllEmpty();
  block.Run(grid);
  for (int i = 0; i < MPluginFeedbackState::ChannelCount; ++i)
    EXPECT_EQ(feed->GetChannel(i).SampleCount, 0);
}

TEST(MAudioPluginModularRouting, CompilesAreGuardedAndLatencyWaitsForTheBusyLock)
{
  RoutingGrid grid(1, 1);
  auto* x = grid.Put(0, 0, "G1");
  // Stored MIDI settings: channels outside 1..16 mean all, notes are clamped.
  struct Case
  {
    int channel, low, high;
    std::uint16_t mask;
    int lowOut, highOut;
  };
  x->EnableMIDIInput = 1;
  for (Case c : {Case{0, 0, 127, 0xffff, 0, 127}, Case{3, 10, 20, 0x0004, 10, 20}, Case{16, -5, 300, 0x8000, 0, 127},
                 Case{17, 0, 127, 0xffff, 0, 127}, Case{-2, 200, -1, 0xffff, 127, 0}})
  {
    x->MIDIChannel = c.channel;
    x->NoteMin = c.low;
    x->NoteMax = c.high;
    grid.ProcessGrid(false);
    EXPECT_EQ(x->midiChannelMask, c.mask) << c.channel;
    EXPECT_EQ(x->midiNoteLow, c.lowOut);
    EXPECT_EQ(x->midiNoteHigh, c.highOut);
    EXPECT_EQ(x->midiInputEnabled, 1);
  }

  // A compile already running drops the next one.
  int const version = grid.gridVersion.load();
  grid.compileGuard.store(1);
  grid.ProcessGrid(false);
  EXPECT_EQ(grid.gridVersion.load(), version);
  grid.compileGuard.store(0);

  // Another thread holds the busy lock: the latency update gives up at once.
  std::atomic<int> stage{0};
  std::thread holder(
      [&]
      {
        grid.GetBusyLock().Enter(true, 1, false);
        stage = 1;
        while (stage.load() != 2)
          std::this_thread::yield();
        grid.GetBusyLock().Exit(1);
      });
  while (stage.load() != 1)
    std::this_thread::yield();
  EXPECT_FALSE(grid.UpdateLatencyCompensation());
  stage = 2;
  holder.join();
  EXPECT_TRUE(grid.UpdateLatencyCompensation());
  EXPECT_EQ(grid.gridVersion.load(), version + 1);
}

TEST(MAudioPluginModularRouting, BlocksAllocateNothing)
{
  RoutingGrid grid(2, 1);
  BuildTopLevel(grid);
  auto* late = grid.Put(2, 12, "G1", 1.0f, 16);
  late->FeedbackChannel = 3;
  grid.Setup();
  Block block(2, 1, 256);
  block.Run(grid);
  long long allocations = 0;
  for (int round = 0; round < 1000; ++round)
  {
    if (round == 500)
    {
      RoutingGrid::Module(late).Config.latency = 48;
      ASSERT_TRUE(grid.UpdateLatencyCompensation());
      ASSERT_EQ(grid.GetLatency(), 48);
    }
    MAllocationCounter counter;
    block.Run(grid);
    allocations += counter.GetCount();
  }
  EXPECT_TRUE(MAllocationCounter::IsAvailable());
  EXPECT_EQ(allocations, 0);
}

namespace
{
  /// The grid and its slots' routing fields as the oracle reads them.
  std::string DescribeGrid(RoutingGrid& grid)
  {
    int const lines = grid.GetGridLineCount();
    std::string text = "{\"lines\":" + std::to_string(lines) + ",\"inputBuses\":" + std::to_string(grid.InputBuses) +
                       ",\"outputBuses\":" + std::to_string(grid.OutputBuses) + ",\"outputs\":[";
    for (int l = 0; l < lines; ++l)
      text += (l > 0 ? "," : "") + std::to_string(int(grid.outputSettings[l]));
    text += "],\"slots\":[";
    bool first = true;
    for (int l = 0; l < lines; ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        if (auto* x = grid.GetCell(l, c))
        {
          auto list = [lines](auto const& values)
          {
            std::string t = "[";
            for (int i = 0; i < lines; ++i)
              t += (i > 0 ? "," : "") + std::to_string(int(values[i]));
            return t + "]";
          };
          text += first ? "" : ",";
          first = false;
          text += "{\"line\":" + std::to_string(l) + ",\"slot\":" + std::to_string(c) +
                  ",\"kind\":" + std::to_string(x->descriptor->inputCount) +
                  ",\"inputCount\":" + std::to_string(x->InputCount) + ",\"inputIndex\":" + list(x->InputIndex) +
                  ",\"inputSteal\":" + list(x->InputSteal) + ",\"outputCount\":" + std::to_string(x->OutputCount) +
                  ",\"enabled\":" + (x->enabled.GetState() ? "true" : "false") +
                  ",\"latency\":" + std::to_string(RoutingGrid::Module(x).Config.latency) + "}";
        }
    return text + "]}";
  }
}

TEST(MAudioPluginModularRouting, CompiledProgramsMatchTheRoutingModel)
{
  std::mt19937 random(47);
  auto chance = [&](int percent) { return int(random() % 100) < percent; };
  std::string cases = "[";
  int count = 0;
  auto add = [&](RoutingGrid& grid)
  {
    grid.ProcessGrid(false);
    cases += (count++ > 0 ? "," : "") + std::string("{\"grid\":") + DescribeGrid(grid) +
             ",\"program\":" + grid.DumpProgram() + "}";
  };

  // The hand-built graphs first.
  {
    RoutingGrid grid(2, 1);
    BuildTopLevel(grid);
    add(grid);
    grid.Put(3, 12, "G1", 1.0f, 128);
    add(grid);
  }
  char const* kinds[] = {"G1", "G2", "Src", "Wide"};
  struct Shape
  {
    int lines, grids, variants, density;
  };
  for (Shape shape : {Shape{6, 4, 25, 45}, Shape{32, 2, 4, 30}})
    for (int g = 0; g < shape.grids; ++g)
    {
      RoutingGrid grid(1, 1, 2, shape.lines);
      for (int l = 0; l < shape.lines; ++l)
        for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
          if (chance(shape.density))
          {
            char const* kind = kinds[random() % 4];
            int const latency = chance(15) ? int(random() % 3) * 64 : 0;
            auto* x = grid.Put(l, c, kind, 1.0f, latency);
            for (int k = 0; k < shape.lines; ++k)
            {
              x->InputIndex[k] = chance(50) ? -1 : int(random() % unsigned(shape.lines));
              x->InputSteal[k] = char(chance(30) ? 1 : 0);
            }
          }
      for (int v = 0; v < shape.variants; ++v)
      {
        grid.InputBuses = int(random() % 4);
        grid.OutputBuses = 1 + int(random() % 3);
        for (int l = 0; l < shape.lines; ++l)
          grid.outputSettings[l] = char(chance(80) ? 1 : 0);
        for (auto* holder : grid.subPlugins)
        {
          holder->enabled.SetState(chance(85) ? 1 : 0);
          auto* x = static_cast<MAudioPluginModular::MModularSubPlugin*>(holder);
          if (chance(10))
            RoutingGrid::Module(x).Config.latency = int(random() % 4) * 32;
        }
        add(grid);
      }
    }
  cases += "]";

  MPythonOracle oracle("tests/modular/routing_oracle.py");
  oracle.Input(cases);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  EXPECT_EQ(oracle.Output(), "OK " + std::to_string(count) + "\n") << oracle.Output().substr(0, 4000);
}

TEST(MAudioPluginModularRouting, TopLevelGraphWithLatencyMatchesNumpy)
{
  // The default graph with a late module on the side chain: numpy sums the gains and shifts by the latency.
  RoutingGrid grid(2, 1);
  BuildTopLevel(grid);
  grid.Put(3, 5, "G1", 3.0f, 40);
  grid.Setup();
  ASSERT_EQ(grid.GetLatency(), 40);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  int const n = 128, blocks = 3;
  std::vector<float> x0, x1, y;
  for (int b = 0; b < blocks; ++b)
  {
    Block block(2, 1, n);
    for (int i = 0; i < n; ++i)
    {
      block.in[0][std::size_t(i)] = sample(random);
      block.in[2][std::size_t(i)] = sample(random);
      block.in[1][std::size_t(i)] = block.in[0][std::size_t(i)];
      block.in[3][std::size_t(i)] = block.in[2][std::size_t(i)];
    }
    x0.insert(x0.end(), block.in[0].begin(), block.in[0].end());
    x1.insert(x1.end(), block.in[2].begin(), block.in[2].end());
    block.Run(grid);
    y.insert(y.end(), block.out[0].begin(), block.out[0].end());
  }
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, numpy as np\n"
      "x0 = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)\n"
      "x1 = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64)\n"
      "a, b = 2.0 * x0, 3.0 * x1\n"
      "y = (0.5 + 0.25) * (a + b)\n"
      "y = np.concatenate([np.zeros(40), y[:-40]])\n"
      "sys.stdout.buffer.write(y.astype(np.float32).tobytes())\n");
  oracle.FileArgument(MOracleFormat::RawBytes(x0)).FileArgument(MOracleFormat::RawBytes(x1));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::vector<float> const expected = MOracleFormat::FromRawBytes<float>(oracle.Output());
  ASSERT_EQ(expected.size(), y.size());
  for (std::size_t i = 0; i < y.size(); ++i)
    ASSERT_NEAR(y[i], expected[i], 1e-5f) << i;
}

namespace
{
  int LongBlockReports = 0;
  void CountReport(char const*)
  {
    ++LongBlockReports;
  }
}

TEST(MAudioPluginModularRouting, BlockLongerThanTheSetUpRunsInPieces)
{
  RoutingGrid grid(1, 1);
  grid.Put(0, 0, "G1", 2.0f, 0);
  grid.Put(0, 1, "G1", 1.0f, 100);
  grid.Setup();
  int const n = 3000; // beyond the 1024 samples the pool holds
  Block block(1, 1, n);
  auto previous = MSetDebugCheckHook(&CountReport);
  block.Run(grid);
  MSetDebugCheckHook(previous);
#if VH_DEBUG_CHECKS
  EXPECT_EQ(LongBlockReports, 1);
#endif
  for (int i = 0; i < n; ++i)
    ASSERT_FLOAT_EQ(block.Out(0, 0, i), 2.0f * block.In(0, 0, i - 100)) << i;
}

namespace
{
  /// A graph of gains, a latency and a two-input mix on line 0, run through the grid's own block (locks, pieces).
  struct CutBlockGraph
  {
    CutBlockGraph()
    {
      first = grid.Put(0, 0, "G1", 2.0f);
      grid.Put(0, 1, "G1", 0.5f, 3);
      grid.Put(3, 0, "G1", 3.0f);
      auto* mix = grid.Put(0, 4, "G2", 0.25f);
      mix->InputIndex[0] = 0;
      mix->InputIndex[1] = 3;
      grid.Setup();
      grid.Sleeping = 0;
    }
    /// `notes` MIDI notes spread over the next block of `n` samples (none with 0: the block stays whole).
    void Run(Block& block, int notes)
    {
      for (int k = 0; k < notes; ++k)
      {
        char message[4] = {char(k & 1 ? 0x80 : 0x90), char(60 + k % 12), char(k & 1 ? 0 : 100), 0};
        grid.ScheduleMIDIEvent(k * block.n / notes, message);
      }
      grid.Full_Process(block.inPointers.data(), block.outPointers.data(), block.n, record);
      record.samplePosition += block.n;
    }
    /// Whether every module's busy and processing locks are free again.
    bool LocksGivenBack() const
    {
      for (MAudioPluginModular::Processor* p : grid.processors)
      {
        MLock* busy = p->module->plugin->GetBusyMLock();
        MLock* processing = p->module->plugin->GetProcessingMLock();
        if (!busy || !processing || busy->GetEntryCount() != 0 || processing->GetEntryCount() != 0)
          return false;
      }
      return true;
    }
    RoutingGrid grid{1, 1};
    MAudioPluginModular::MModularSubPlugin* first = nullptr;
    MMIDIState record = [] {
      MMIDIState r;
      r.tempo = 120.0;
      r.samplePosition = 0;
      r.position = 0.0;
      r.flags = 1;
      return r;
    }();
  };
} // namespace

TEST(MAudioPluginModularRouting, BlocksCutAtMIDIEventsRenderTheUncutSamplesAndGiveEveryModuleLockBack)
{
  // No module reads MIDI: cut at 32 notes a block, the graph must render exactly what the whole blocks render.
  CutBlockGraph cut, whole;
  int const n = 512;
  for (int b = 0; b < 6; ++b)
  {
    Block x(1, 1, n), y(1, 1, n);
    int const before = RoutingGrid::Module(cut.first).Blocks;
    cut.Run(x, 32);
    whole.Run(y, 0);
    // Every note above 0 cuts: 32 pieces, so the pieces path ran.
    EXPECT_EQ(RoutingGrid::Module(cut.first).Blocks - before, 32) << b;
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < n; ++i)
        ASSERT_EQ(x.Out(0, ch, i), y.Out(0, ch, i)) << "block " << b << " channel " << ch << " sample " << i;
    EXPECT_TRUE(cut.LocksGivenBack()) << b;
  }
}

TEST(MAudioPluginModularRouting, AModuleWhoseLockAnotherThreadHoldsPassesDryInEveryPieceOfACutBlock)
{
  CutBlockGraph cut, whole;
  int const n = 512;
  auto heldDuring = [&](CutBlockGraph& graph, Block& block, int notes) {
    MLock& busy = *graph.first->plugin->GetBusyMLock();
    std::atomic<int> stage{0};
    std::thread holder([&] {
      busy.Enter(true, 0, false);
      stage = 1;
      while (stage.load() != 2)
        std::this_thread::yield();
      busy.Exit(0);
    });
    while (stage.load() != 1)
      std::this_thread::yield();
    std::uint64_t const busyBefore = graph.first->plugin->BusyBlocks.load();
    graph.Run(block, notes);
    stage = 2;
    holder.join();
    return graph.first->plugin->BusyBlocks.load() - busyBefore;
  };
  Block x(1, 1, n), y(1, 1, n);
  // Each piece tries the lock itself and passes its input, as an uncut block does once.
  EXPECT_EQ(heldDuring(cut, x, 32), 32u);
  EXPECT_EQ(heldDuring(whole, y, 0), 1u);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(x.Out(0, ch, i), y.Out(0, ch, i)) << ch << " " << i;
  EXPECT_TRUE(cut.LocksGivenBack());
  // Free again, the next cut block processes the module and still matches.
  Block x2(1, 1, n), y2(1, 1, n);
  int const before = RoutingGrid::Module(cut.first).Blocks;
  cut.Run(x2, 32);
  whole.Run(y2, 0);
  EXPECT_EQ(RoutingGrid::Module(cut.first).Blocks - before, 32);
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < n; ++i)
      ASSERT_EQ(x2.Out(0, ch, i), y2.Out(0, ch, i)) << ch << " " << i;
  EXPECT_TRUE(cut.LocksGivenBack());
}
