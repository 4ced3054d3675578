// Two modular hosts' audio threads trigger notes at once: both draw from the global generator for their slots'
// probability and play note-off triggers into their own modules. ThreadSanitizer watches the shared generator and
// clock; every draw must be a distinct step of the one sequence. And parallel voices of one host run on two worker
// threads, each on its own voice pool.

#include "RoutingTestGrid.h"
#include "kernel/system/MRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

using namespace RoutingTesting;

namespace
{
  /// Output = gain × input per voice; safe on several threads (it touches only the buffers it is handed).
  class VoiceGain : public GainModule
  {
  public:
    using GainModule::GainModule;
    int ProcessVoice(MVoiceInfo const&, MVoiceData*, float** in, float** out, int n, char) override
    {
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
          out[ch][i] = (in ? in[ch][i] : 0.0f) * Gain;
      return 0;
    }
  };

  MAudioPlugin& VoiceGainCreator(MPluginCreateParams& params)
  {
    return *new VoiceGain(params);
  }
} // namespace

TEST(MModularMIDIRace, TwoInstancesTriggerAtOnce)
{
  constexpr int Rounds = 400;
  constexpr std::uint64_t Seed = 0xBEEF;
  std::array<std::unique_ptr<RoutingGrid>, 2> grids;
  std::array<MAudioPluginModular::MModularSubPlugin*, 2> slots{};
  for (int g = 0; g < 2; ++g)
  {
    grids[g] = std::make_unique<RoutingGrid>();
    slots[g] = grids[g]->Put(0, 0, "G1");
    slots[g]->EnableMIDIInput = 1;
    slots[g]->TNoteOff = 1;
    slots[g]->TVOBy = MVelocityOffBy::Length;
    slots[g]->TProbability = 0.5;
    grids[g]->Setup();
  }

  MRand::ScopedState state(MRand::Global, Seed);
  std::atomic<int> ready{0};
  auto audio = [&](int g)
  {
    RoutingGrid& grid = *grids[g];
    Block block(1, 1, 128);
    ++ready;
    while (ready.load() < 2)
      std::this_thread::yield();
    for (int round = 0; round < Rounds; ++round)
    {
      char const on[3] = {char(0x90 | g), char(40 + round % 40), 100};
      char const off[3] = {char(0x80 | g), char(40 + round % 40), 0};
      grid.ProcessMIDIEvent(0, on);
      grid.ProcessMIDIEvent(0, off);
      block.Run(grid);
    }
  };
  std::thread first(audio, 0), second(audio, 1);
  first.join();
  second.join();

  // Every note event drew once: the generator stands exactly that many steps on.
  std::uint64_t expected = Seed;
  for (int i = 0; i < 2 * 2 * Rounds; ++i)
    expected = MRand::Step(expected);
  EXPECT_EQ(MRand::Global.GetState(), expected);
  for (int g = 0; g < 2; ++g)
  {
    TestModule& module = ModuleOf(*slots[g]);
    EXPECT_GT(module.NoteRecords.size(), 0u);
    for (MMIDINoteParams const& r : module.NoteRecords)
    {
      EXPECT_EQ(r.channel, g);
      EXPECT_GE(r.velocity, 0.0);
      EXPECT_LE(r.velocity, 1.0);
    }
  }
}

TEST(MModularMIDIRace, ParallelVoicesRunOnTheirOwnPools)
{
  RoutingGrid grid;
  grid.descriptors.Add(new MPluginDescriptor(MStringT<60>("V"), MStringT<60>(), MStringT<60>(), MStringT<60>("Tests"),
                                             VoiceGainCreator, 1, 1, 0));
  grid.Put(0, 0, "V", 2.0f);
  grid.Put(0, 1, "V", 3.0f);
  grid.Put(1, 2, "V", 5.0f);
  grid.Setup();
  int const size = grid.AllocateVoice(nullptr);
  constexpr int Threads = 2;
  std::array<std::unique_ptr<std::max_align_t[]>, Threads> memory;
  std::array<MVoiceData*, Threads> voices{};
  MVoiceInfo info;
  for (int t = 0; t < Threads; ++t)
  {
    memory[t] = std::make_unique<std::max_align_t[]>(std::size_t(size) / sizeof(std::max_align_t) + 1);
    voices[t] = reinterpret_cast<MVoiceData*>(memory[t].get());
    grid.AllocateVoice(voices[t]);
    ASSERT_TRUE(grid.CreateVoice(info, voices[t]));
  }
  std::array<int, Threads> ended{};
  std::atomic<int> ready{0};
  auto worker = [&](int t)
  {
    Block block(1, 1, 128);
    ++ready;
    while (ready.load() < Threads)
      std::this_thread::yield();
    for (int round = 0; round < 200; ++round)
      ended[t] += grid.ProcessVoice(info, voices[t], block.inPointers.data(), block.outPointers.data(), 128, 1) == 3;
  };
  for (int round = 0; round < 3; ++round)
  {
    grid.ProcessVoicesBefore(128);
    ready = 0;
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
  }
  for (int t = 0; t < Threads; ++t)
  {
    EXPECT_EQ(ended[t], 0);
    voices[t]->~MVoiceData();
  }
  EXPECT_EQ(grid.GetFreeVoicePoolCount(), grid.InstrumentSettings->Voices);
}
