// The product's modes that nobody selects are not set up: a mode's module makes its set-up buffers when the mode is
// first selected (at the grid's compile, on the main thread), and sounds then as if it had been selected before the
// product's set-up.
#include "modular/MCustomPlugin.h"

#include "SetUpProduct.h"
#include "support/MAllocationCounter.h"
#include "kernel/events/MEvent.h"
#include "kernel/events/MRealtimeThread.h"
#include "modules/spectral/MSpectralPlugins.h"
#include "plugin/MAudioPluginInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
  constexpr int PitchBank = 13;
  constexpr int Block = 256;
  constexpr int Blocks = 48;

  /// The two transformers of mode slot `bank` in the product's "Wet A/B" grid.
  std::vector<MS_TransformerPlugin*> Transformers(MCustomPlugin& plugin, int bank)
  {
    std::vector<MS_TransformerPlugin*> found;
    auto* wet = dynamic_cast<MAudioPluginModular*>(plugin.GetCell(1, 9)->plugin);
    auto* mode = wet ? dynamic_cast<MAudioPluginModular*>(wet->GetCell(0, bank)->plugin) : nullptr;
    if (!mode)
      return found;
    for (int l = 0; l < mode->GetGridLineCount(); ++l)
      for (int c = 0; c < MAudioPluginModular::SlotsPerLine; ++c)
        if (auto* cell = mode->GetCell(l, c); cell && cell->plugin)
          if (auto* t = dynamic_cast<MS_TransformerPlugin*>(cell->plugin))
            found.push_back(t);
    return found;
  }

  void SelectMode(MCustomPlugin& plugin, int bank)
  {
    MMultiParameter& mode = plugin.MultiParameters.GetItem(1);
    mode.Value.SetEditedAndProcessing(bank / 15.0);
    mode.Value.NotifyChanged(1, 0, 1);
    mode.Process(false, true);
    // The enable switches take effect at the compile their deferred events run on the main thread.
    MEventProcessor::Global.ExecuteEvents();
  }

  struct Rendered
  {
    std::vector<float> left, right;
    long long allocations = 0;
  };

  /// The product at 48 kHz stereo on noise, with "Pitch" selected after its set-up. With `setUpWithTheProduct`, the
  /// mode's module is set up right after the product's, as every slot was before modes were left out; without, its
  /// transformers must hold no history until "Pitch" is selected.
  Rendered Render(bool setUpWithTheProduct)
  {
    Rendered result;
    MAudioPluginNullInterface host;
    MPluginCreateParams params("Vornhelm", "");
    auto* plugin = dynamic_cast<MCustomPlugin*>(MAudioPlugin::CreatePlugin(params));
    EXPECT_NE(plugin, nullptr);
    if (!plugin)
      return result;
    host.SetPlugin(*plugin, "VST");
    host.SetSampleRate(48000.0);
    host.SetChannels(2, 2);
    plugin->HostMaxBlockSize = Block;
    auto const pitch = Transformers(*plugin, PitchBank);
    EXPECT_EQ(pitch.size(), 2u);
    // Each instance takes the next frame schedules; both products use the same ones.
    for (MS_TransformerPlugin* t : pitch)
      if (auto* s = dynamic_cast<MAudioPluginSpectralT<MS_TransformerPlugin, 1, 11, 25>*>(t))
        s->StaggerIndex = 0;
    host.Setup(false);
    auto* wet = dynamic_cast<MAudioPluginModular*>(plugin->GetCell(1, 9)->plugin);
    auto* slot = wet ? wet->GetCell(0, PitchBank) : nullptr;
    EXPECT_NE(slot, nullptr);
    if (!slot)
      return result;
    EXPECT_EQ(slot->setupPending, 1);
    if (setUpWithTheProduct)
    {
      slot->plugin->Setup();
      slot->setupPending = 0;
    }
    else
    {
      for (MS_TransformerPlugin* t : pitch)
      {
        EXPECT_EQ(t->History.GetCount(), 0) << "a mode nobody selected holds no history";
        EXPECT_EQ(t->Analyzer.Get(), nullptr) << "nor an analyzer";
        EXPECT_EQ(t->GetMIDIQueue().GetCapacity(), 0) << "nor a MIDI queue's storage";
      }
      for (MS_TransformerPlugin* t : Transformers(*plugin, 14))
      {
        EXPECT_EQ(t->History.GetCount(), 0) << "nor does any other unselected mode";
        EXPECT_EQ(t->Analyzer.Get(), nullptr);
      }
    }
    SelectMode(*plugin, PitchBank);
    EXPECT_EQ(slot->setupPending, 0);
    for (MS_TransformerPlugin* t : pitch)
    {
      EXPECT_GT(t->History.GetCount(), 0) << "the selected mode is set up before it runs";
      EXPECT_NE(t->Analyzer.Get(), nullptr) << "with its analyzer";
      EXPECT_GE(t->GetMIDIQueue().GetCapacity(), MAudioPluginBase::MIDIQueueLimit + 1) << "and its MIDI queue";
      // Fed from the first block on: the audio thread still allocates nothing.
      if (MModuleAnalyzer::Analyzer* const analyzer = t->Analyzer.Get())
      {
        analyzer->EnableWhenHidden = true;
        analyzer->Initialize(48000.0, 1);
      }
    }

    std::uint32_t seed = 5;
    std::vector<float> a(Block * 2), b(Block * 2);
    result.left.resize(std::size_t(Block) * Blocks);
    result.right.resize(std::size_t(Block) * Blocks);
    {
      MRealtimeThread::Scope audioThread;
      MAllocationCounter counter;
      for (int k = 0; k < Blocks; ++k)
      {
        for (float& x : a)
        {
          seed = seed * 1664525u + 1013904223u;
          x = 0.5f * (float(seed >> 8) / 8388608.0f - 1.0f);
        }
        for (std::size_t i = 0; i < b.size(); ++i)
          b[i] = 0.7f * float(std::sin(0.01 * double(k * Block * 2 + int(i))));
        float* in[4] = {a.data(), a.data() + Block, b.data(), b.data() + Block};
        float* out[2] = {result.left.data() + std::size_t(k) * Block, result.right.data() + std::size_t(k) * Block};
        host.ProcessAudio(in, out, Block);
      }
      result.allocations = counter.GetCount();
    }
    plugin->DestroyPlugin();
    return result;
  }
} // namespace

TEST(MCustomPluginModeSetup, AModeIsSetUpWhenFirstSelectedAndSoundsAsIfSetUpWithTheProduct)
{
  Rendered const before = Render(true);
  Rendered const after = Render(false);
  ASSERT_EQ(before.left.size(), after.left.size());
  double energy = 0.0;
  for (float x : before.left)
    energy += double(x) * double(x);
  EXPECT_GT(energy, 1.0) << "the pitch mode sounds";
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.right, after.right);
  if (MAllocationCounter::IsAvailable())
  {
    EXPECT_EQ(before.allocations, 0);
    EXPECT_EQ(after.allocations, 0) << "the audio thread allocates nothing for a mode set up late";
  }
}

// A compile of the grid alone (a latency update) that meets a slot enabled since the set-up sets the module up before
// it routes it.
TEST(MCustomPluginModeSetup, ACompileThatRoutesAPendingSlotSetsItUpFirst)
{
  ProductTesting::SetUpProduct product;
  MCustomPlugin* plugin = product.plugin;
  ASSERT_NE(plugin, nullptr);
  MAudioPluginNullInterface& host = product.host;
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin->GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  auto* filter = wet->GetCell(0, 0);
  auto* pitch = wet->GetCell(0, PitchBank);
  ASSERT_NE(filter, nullptr);
  ASSERT_NE(pitch, nullptr);
  EXPECT_EQ(filter->setupPending, 0);
  EXPECT_EQ(pitch->setupPending, 1);
  auto const transformers = Transformers(*plugin, PitchBank);
  ASSERT_EQ(transformers.size(), 2u);

  // The switch alone routes nothing yet: its deferred compile has not run.
  pitch->enabled.SetParameterEdited(1.0);
  EXPECT_EQ(transformers[0]->History.GetCount(), 0);
  wet->ProcessGrid(false);
  EXPECT_EQ(pitch->setupPending, 0);
  for (MS_TransformerPlugin* t : transformers)
    EXPECT_GT(t->History.GetCount(), 0);
  bool routed = false;
  for (int i = 0; i < wet->GetProcessorCount(); ++i)
    routed = routed || wet->GetProcessor(i) == pitch;
  EXPECT_TRUE(routed);

  // A set-up of the grid while the slot is off again leaves it pending once more.
  pitch->enabled.SetParameterEdited(0.0);
  host.Setup(false);
  EXPECT_EQ(pitch->setupPending, 1);
  MEventProcessor::Global.ExecuteEvents();
}

// The product's multi-parameters write the modes' multi-parameters on the audio thread under the product's locks
// alone, so the latency compile of the grid that holds the modes, which sets up a mode enabled since the set-up,
// holds the product's locks too. A busy lock another thread holds (the product's during a block, or the grid's own)
// makes it ask again later, the mode still pending.
TEST(MCustomPluginModeSetup, AnInnerGridsLatencyCompileWaitsForTheProductsLocks)
{
  ProductTesting::SetUpProduct product;
  MCustomPlugin* plugin = product.plugin;
  ASSERT_NE(plugin, nullptr);
  auto* wet = dynamic_cast<MAudioPluginModular*>(plugin->GetCell(1, 9)->plugin);
  ASSERT_NE(wet, nullptr);
  ASSERT_NE(&wet->GetBusyLock(), &plugin->GetBusyLock());
  auto* pitch = wet->GetCell(0, PitchBank);
  ASSERT_NE(pitch, nullptr);
  ASSERT_EQ(pitch->setupPending, 1);
  pitch->enabled.SetParameterEdited(1.0);

  struct Case
  {
    char const* held;
    MSynchronizer& busy;
  };
  Case const cases[] = {{"the product's busy lock", plugin->GetBusyLock()},
                        {"the grid's busy lock", wet->GetBusyLock()}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.held);
    std::atomic<int> stage{0};
    std::thread other(
        [&]
        {
          MLockerT<1> busy(c.busy);
          stage.store(1);
          while (stage.load() != 2)
            std::this_thread::yield();
        });
    while (stage.load() != 1)
      std::this_thread::yield();
    EXPECT_FALSE(wet->UpdateLatencyCompensation());
    EXPECT_EQ(pitch->setupPending, 1) << "the mode was set up while another thread held the lock";
    stage.store(2);
    other.join();
  }
  EXPECT_TRUE(wet->UpdateLatencyCompensation());
  EXPECT_EQ(pitch->setupPending, 0);
  MEventProcessor::Global.ExecuteEvents();
}
