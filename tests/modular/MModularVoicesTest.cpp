// Modular voices: the voice block's layout and alignment, stale voices after a recompile, the per-module voice
// filter, the per-voice run of the program in both buffer modes, mute, busy modules, the voice pools and the
// allocation-free audio path.

#include "RoutingTestGrid.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace RoutingTesting;

namespace
{
  using Slot = MAudioPluginModular::MModularSubPlugin;
  using Voice = MAudioPluginModular::MModularVoice;

  /// Size the next voice module answers for its record (0: none).
  int NextVoiceSize = 0;
  /// Voice records the modules built and ended.
  std::atomic<int> RecordsBuilt{0}, RecordsEnded{0};

  // Stands in for a module's private voice data. The marker shows that the constructor ran in the
  // memory the host handed out, and the payload makes the record larger than a plain MVoiceData,
  // so the two sizes cannot be confused.
  struct Record : MVoiceData
  {
    // Overrides a virtual destructor, so a record ended through an MVoiceData pointer is still
    // counted. The layout test depends on this, because the host knows nothing of the Record type.
    ~Record() override { ++RecordsEnded; }
    std::uint32_t Marker = 0xC0FFEE;
    double Payload[5] = {};
  };

  /// A gain module that plays voices: output = gain × input per voice, and every call recorded.
  class VoiceModule : public GainModule
  {
  public:
    // The size is copied from the global once, during construction. PutVoice therefore has to set
    // NextVoiceSize before it places the module, and later changes to the global do not touch
    // modules that already exist.
    explicit VoiceModule(MPluginCreateParams const& params) : GainModule(params), VoiceSize(NextVoiceSize) {}
    // Serves both halves of the host's two-step protocol: null memory is a size query that builds
    // nothing, and real memory builds the record in place. The answer must be the same both times,
    // or the host's layout would no longer match.
    int AllocateVoice(MVoiceData* memory) override
    {
      // With a size of 0 or 8 nothing is constructed even when memory is given, since a Record
      // would not fit. The layout test still expects a plain sub-voice record for such a module.
      if (memory && VoiceSize >= int(sizeof(Record)))
      {
        new (memory) Record();
        ++RecordsBuilt;
      }
      return VoiceSize;
    }
    // The result decides whether the module joins the voice: false leaves its sub-voice's Active
    // at 0 without failing the creation of the whole voice.
    bool CreateVoice(MVoiceInfo const& info, MVoiceData*) override
    {
      Note("create " + std::to_string(info.Note));
      return CreateResult;
    }
    void ReleaseVoice(MVoiceInfo const&, MVoiceData*) override { Note("release"); }
    void StopVoice(MVoiceInfo const&, MVoiceData*) override { Note("stop"); }
    void RestartVoice(MVoiceInfo const&, MVoiceData*) override { Note("restart"); }
    void KillVoice(MVoiceInfo const&, MVoiceData*) override { Note("kill"); }
    /// Records an operation unless recording is off (the allocation checks count the module's calls too).
    void Note(std::string const& op)
    {
      // Counted before the Recording check, because growing Ops allocates while the counter does
      // not. The string argument is built even when recording is off, so operation names should
      // stay short: "create 60" has nine characters and fits the small-string buffer of the common
      // standard libraries.
      ++OpCount;
      if (Recording)
        Ops.push_back(op);
    }
    void ProcessVoicesBefore(int samples) override
    {
      ++Befores;
      GainModule::ProcessVoicesBefore(samples);
    }
    // Multiplies the input by Gain, treating a null input as silence, and returns Result so that a
    // test can make the module end the voice. It writes two channels whatever the grid's layout
    // is, so the host must pass two channel pointers even in the mono case.
    int ProcessVoice(MVoiceInfo const&, MVoiceData* data, float** in, float** out, int n, char) override
    {
      ++VoiceBlocks;
      // Remembered so that a test can check that the host passed this module's own sub-voice and
      // not a neighbour's.
      SeenOwner = data ? data->Owner : nullptr;
      // Thrown after the block was counted and before any output is written, so a test sees that
      // the call arrived although it produced nothing.
      if (Throw)
        throw std::runtime_error("voice failed");
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
          out[ch][i] = (in ? in[ch][i] : 0.0f) * Gain;
      return Result;
    }
    int VoiceSize;
    bool Recording = true;
    int OpCount = 0;
    bool CreateResult = true;
    bool Throw = false;
    int Result = 0;
    int Befores = 0;
    std::atomic<int> VoiceBlocks{0};
    MAudioPlugin* SeenOwner = nullptr;
    std::vector<std::string> Ops;
  };

  // Factory for the descriptor below. The new module is returned by reference, and the caller
  // takes over its ownership.
  MAudioPlugin& VoiceModuleCreator(MPluginCreateParams& params)
  {
    return *new VoiceModule(params);
  }

  // Adds a kind named "V1" to the routing grid, so that tests can fill cells with voice modules
  // using the same Put call as for other kinds.
  class VoiceGrid : public RoutingGrid
  {
  public:
    explicit VoiceGrid(int inputBuses = 1, int outputBuses = 1, int hostChannels = 2)
        : RoutingGrid(inputBuses, outputBuses, hostChannels)
    {
      // The empty id and base texts fall back to the name "V1", which is what PutVoice asks for.
      // The kind has one input, one output and no MIDI input, and the grid's list owns the
      // descriptor.
      descriptors.Add(new MPluginDescriptor(MStringT<60>("V1"), MStringT<60>(), MStringT<60>(), MStringT<60>("Tests"),
                                            VoiceModuleCreator, 1, 1, 0));
    }
    Slot* PutVoice(int line, int slot, float gain, int voiceSize = 0)
    {
      // Must come before Put, whose new module reads the global in its constructor. The assignment
      // is unconditional, so a call without a size resets it to 0 and does not inherit the size of
      // an earlier module.
      NextVoiceSize = voiceSize;
      return Put(line, slot, "V1", gain);
    }
    // The cast is unchecked, so this is valid only for slots that hold a "V1" module.
    static VoiceModule& Of(Slot* slot) { return static_cast<VoiceModule&>(*slot->plugin); }
  };

  /// A voice block in memory aligned as malloc aligns, ended and freed with the object.
  class VoiceBlock
  {
  public:
    // Asks for the size before any memory exists, then builds the voice with a second call.
    // Changing the grid's modules between these two steps would break the agreement, which is what
    // ProgramGrownAfterTheSizeQueryIsRefused does on purpose.
    explicit VoiceBlock(MAudioPluginModular& host) : m_size(host.AllocateVoice(nullptr))
    {
      // The division rounds down and the extra element covers the remainder. With a 16-byte
      // alignment unit, 100 bytes give 100 / 16 + 1 = 7 elements, or 112 bytes; an exact multiple
      // gets one spare element.
      m_memory = std::make_unique<std::max_align_t[]>(std::size_t(m_size) / sizeof(std::max_align_t) + 1);
      EXPECT_EQ(host.AllocateVoice(reinterpret_cast<MVoiceData*>(m_memory.get())), m_size);
      // The host constructed the voice inside storage declared as another type, so std::launder is
      // needed to obtain a valid pointer to the new object.
      m_voice = std::launder(reinterpret_cast<Voice*>(m_memory.get()));
    }
    // The voice lives in raw storage, so its destructor has to be called by hand; m_memory is
    // freed afterwards, when the members are destroyed. Ending the voice also gives its pool back
    // to the grid, so a VoiceBlock must be declared after its grid and die before it.
    ~VoiceBlock() { m_voice->~Voice(); }
    Voice& operator*() const { return *m_voice; }
    Voice* operator->() const { return m_voice; }
    MVoiceData* Data() const { return m_voice; }
    int Size() const { return m_size; }

  private:
    int m_size;
    std::unique_ptr<std::max_align_t[]> m_memory;
    Voice* m_voice;
  };

  MVoiceInfo Info(int note = 60, int channel = 0, double velocity = 0.5)
  {
    MVoiceInfo info;
    info.Note = note;
    info.Channel = channel;
    info.Velocity = velocity;
    return info;
  }

  /// Holds a lock from another thread until released.
  class ForeignHolder
  {
  public:
    // Returns only once the helper thread holds the lock, so the code after the declaration can
    // count on finding it taken. The lock is captured by reference and must outlive this object.
    explicit ForeignHolder(MSynchronizer& lock)
        : m_thread(
              [this, &lock]
              {
                // Enter and Exit both run on the helper thread, which keeps the lock owned by a
                // thread other than the one that runs the test.
                lock.Enter(true, 1, false);
                m_held = true;
                while (!m_release)
                  std::this_thread::yield();
                lock.Exit(1);
              })
    {
      while (!m_held)
        std::this_thread::yield();
    }
    // Signals first and joins second; the reverse order would wait forever. After the join the
    // lock is free again.
    ~ForeignHolder()
    {
      m_release = true;
      m_thread.join();
    }

  private:
    // Declared before m_thread because members are initialised in declaration order, and the
    // thread reads and writes both flags as soon as it starts.
    std::atomic<bool> m_held{false}, m_release{false};
    std::thread m_thread;
  };

  constexpr int Align = int(alignof(std::max_align_t));
  // Rounds up to a multiple of Align. With Align 16, 12 becomes (12 + 15) / 16 * 16 = 16, while 0
  // and 16 stay as they are.
  constexpr int Up(int size)
  {
    return (size + Align - 1) / Align * Align;
  }
} // namespace

TEST(MModularVoices, BlockHoldsAlignedSubVoicesOfEveryModule)
{
  VoiceGrid grid;
  grid.PutVoice(0, 0, 1.0f, int(sizeof(Record)) + 3); // an odd size: the next sub-voice still starts aligned
  grid.PutVoice(0, 1, 1.0f, 0);                       // no voice data
  grid.PutVoice(0, 2, 1.0f, 8);                       // smaller than a plain record
  grid.Setup();
  ASSERT_EQ(grid.GetProcessorCount(), 3);
  // Each part is rounded up separately: the voice header, four bytes for each of the three
  // processors, the first module's odd-sized record, and a plain MVoiceData for each of the other
  // two. The sizes 0 and 8 are thus both raised to the size of the plain record.
  int const expected =
      Up(int(sizeof(Voice))) + Up(4 * 3) + Up(int(sizeof(Record)) + 3) + 2 * Up(int(sizeof(MVoiceData)));
  EXPECT_EQ(grid.AllocateVoice(nullptr), expected);

  // The counters are shared by the whole test program, so the test compares against a snapshot and
  // not against fixed numbers.
  int const built = RecordsBuilt, ended = RecordsEnded;
  {
    VoiceBlock voice(grid);
    EXPECT_EQ(voice->Owner, &grid);
    // An equal version is what makes a voice usable. The later tests detect stale or refused
    // voices by a difference in this value.
    EXPECT_EQ(voice->GridVersion, grid.gridVersion.load());
    ASSERT_EQ(voice->count, 3);
    EXPECT_NE(voice->pool, nullptr);
    auto const start = reinterpret_cast<std::uintptr_t>(voice.Data());
    for (int i = 0; i < 3; ++i)
    {
      MVoiceData* sub = voice->GetSubVoice(i);
      ASSERT_NE(sub, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sub) % Align, 0u) << i;
      // Checks that at least a plain record starting at this sub-voice still ends inside the
      // block, which would catch an offset that is aligned but too large.
      EXPECT_LE(reinterpret_cast<std::uintptr_t>(sub) - start + sizeof(MVoiceData), std::size_t(expected)) << i;
      // A sub-voice belongs to its module, whereas the header checked above belongs to the grid.
      EXPECT_EQ(sub->Owner, grid.GetProcessor(i)->plugin) << i;
      EXPECT_EQ(sub->Active, 0);
    }
    EXPECT_EQ(static_cast<Record*>(voice->GetSubVoice(0))->Marker, 0xC0FFEEu);
    EXPECT_EQ(RecordsBuilt, built + 1);
  }
  // The inner scope has ended the VoiceBlock. The voice's destructor has to end the sub-voices it
  // contains, because nothing else knows where they are.
  EXPECT_EQ(RecordsEnded, ended + 1);
}

TEST(MModularVoices, StaleVoiceIsEndedAndIgnored)
{
  VoiceGrid grid;
  Slot* slot = grid.PutVoice(0, 0, 2.0f);
  grid.Setup();
  VoiceBlock voice(grid);
  MVoiceInfo const info = Info();
  ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
  // Drops the entry made by the successful creation, so that whatever is found in Ops at the end
  // came from the stale calls.
  VoiceGrid::Of(slot).Ops.clear();

  // Rebuilding the program leaves the voice with the version of the old one. Its sub-voices were
  // laid out for that old program, so no later call may pass them to a module.
  grid.ProcessGrid(false);
  Block block(1, 1, 64);
  // The answer 3 tells the caller that the voice is over. Failing modules lead to the same answer,
  // so a caller needs no special case for a recompile.
  EXPECT_EQ(grid.ProcessVoice(info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, 0), 3);
  EXPECT_FALSE(grid.CreateVoice(info, voice.Data()));
  grid.ReleaseVoice(info, voice.Data());
  grid.StopVoice(info, voice.Data());
  grid.RestartVoice(info, voice.Data());
  grid.KillVoice(info, voice.Data());
  EXPECT_TRUE(VoiceGrid::Of(slot).Ops.empty());
  EXPECT_EQ(VoiceGrid::Of(slot).VoiceBlocks, 0);
}

// One row for each filter setting. The first module stays at its defaults and plays in every row,
// so the rows differ only in what the second module does.
TEST(MModularVoices, SlotFilterDecidesWhichModulesPlay)
{
  struct Case
  {
    char const* name;
    MVoiceInfo info;
    void (*set)(Slot&, VoiceGrid&);
    bool plays;
  };
  // The rows sit right at the limits. A zero-based channel 0 matches MIDIChannel 1, and velocity
  // 0.5 counts as 64: a lower limit of 64 lets it through, while a lower limit of 65 or an upper
  // limit of 63 refuses it.
  Case const cases[] = {
      {"defaults", Info(), [](Slot&, VoiceGrid&) {}, true},
      {"other channel", Info(60, 1), [](Slot& s, VoiceGrid&) { s.MIDIChannel = 1; }, false},
      {"own channel", Info(60, 0), [](Slot& s, VoiceGrid&) { s.MIDIChannel = 1; }, true},
      {"below the range", Info(39), [](Slot& s, VoiceGrid&) { s.NoteMin = 40; }, false},
      {"above the range", Info(61), [](Slot& s, VoiceGrid&) { s.NoteMax = 60; }, false},
      {"velocity 0.5 is 64", Info(60, 0, 0.5), [](Slot& s, VoiceGrid&) { s.TVelocityOn = 64; }, true},
      {"velocity below", Info(60, 0, 0.5), [](Slot& s, VoiceGrid&) { s.TVelocityOn = 65; }, false},
      {"velocity above", Info(60, 0, 0.5), [](Slot& s, VoiceGrid&) { s.TVelocityMax = 63; }, false},
      {"pedal up refused", Info(), [](Slot& s, VoiceGrid&) { s.voiceSustainUp = 0; }, false},
      {"pedal down refused", Info(),
       [](Slot& s, VoiceGrid& g)
       {
         // Refusing voices while the pedal is down shows only when the pedal is down, so the row
         // also presses it on the grid before the voice is created.
         s.voiceSustainDown = 0;
         g.ProcessSustain(0, 0.0, 0, true, 1.0);
       },
       false},
      {"bypassed", Info(), [](Slot& s, VoiceGrid&) { s.plugin->Bypass.SetState(1); }, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoiceGrid grid;
    Slot* first = grid.PutVoice(0, 0, 2.0f);
    Slot* second = grid.PutVoice(0, 1, 3.0f);
    grid.Setup();
    // Applied after Setup and without a recompile, so the filter has to be read from the slot when
    // the voice is created and cannot be frozen into the program.
    c.set(*second, grid);
    VoiceBlock voice(grid);
    // Creation succeeds in every row, since a module that is filtered out does not make the voice
    // fail.
    ASSERT_TRUE(grid.CreateVoice(c.info, voice.Data()));
    EXPECT_EQ(voice->GetSubVoice(0)->Active, 1);
    EXPECT_EQ(voice->GetSubVoice(1)->Active, c.plays ? 1 : 0);
    // A module that plays has exactly one entry, its create call. One that is refused must not be
    // called at all.
    EXPECT_EQ(VoiceGrid::Of(second).Ops.size(), c.plays ? 1u : 0u);

    // A module that does not play the voice passes its input: 2 × input instead of 6 × input.
    Block block(1, 1, 64);
    ASSERT_EQ(grid.ProcessVoice(c.info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, 0), 0);
    // Gains along the line multiply: 2 × 3 = 6 when the second module plays, and 2 alone when its
    // input is passed through.
    float const gain = c.plays ? 6.0f : 2.0f;
    for (int ch = 0; ch < 2; ++ch)
      for (int i : {0, 31, 63})
        EXPECT_FLOAT_EQ(block.Out(0, ch, i), gain * block.In(0, ch, i)) << ch << " " << i;
    EXPECT_EQ(VoiceGrid::Of(first).SeenOwner, first->plugin);
  }
}

TEST(MModularVoices, BothBufferModesRunTheProgram)
{
  // Two lines mixed into the output: line 0 through 2 then 3, line 1 through 5.
  for (char own : {char(0), char(1)})
  {
    SCOPED_TRACE(own ? "own buffers" : "host buffers");
    VoiceGrid grid;
    grid.PutVoice(0, 0, 2.0f);
    grid.PutVoice(0, 1, 3.0f);
    grid.PutVoice(1, 2, 5.0f);
    grid.Setup();
    VoiceBlock voice(grid);
    MVoiceInfo const info = Info();
    ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
    // Runs once per block for the whole grid, ahead of the voices. The check below confirms that
    // it reached each processor's module exactly once.
    grid.ProcessVoicesBefore(64);
    for (auto* p : grid.processors)
      EXPECT_EQ(VoiceGrid::Of(p->module).Befores, 1);

    // The host's own line buffers keep what they held when the voice has its own.
    std::vector<float> hostLine(grid.tempBuffers.Get(0, 0), grid.tempBuffers.Get(0, 0) + 64);
    // The value 7 serves as a sentinel. A voice with its own buffers must leave it in place; with
    // host buffers the line may be overwritten, so it is not checked in that mode.
    std::fill(grid.tempBuffers.Get(0, 0), grid.tempBuffers.Get(0, 0) + 64, 7.0f);
    Block block(1, 1, 64);
    ASSERT_EQ(grid.ProcessVoice(info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, own), 0);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 64; ++i)
        ASSERT_FLOAT_EQ(block.Out(0, ch, i), 11.0f * block.In(0, ch, i)) << ch << " " << i;
    if (own)
    {
      EXPECT_EQ(grid.tempBuffers.Get(0, 0)[10], 7.0f);
    }

    // Longer than the set-up's maximum: run in pieces.
    int const n = 3000;
    Block longBlock(1, 1, n);
    ASSERT_EQ(grid.ProcessVoice(info, voice.Data(), longBlock.inPointers.data(), longBlock.outPointers.data(), n, own),
              0);
    // Samples 1023 and 1024 lie on either side of a multiple of 1024, while 0 and 2999 are the
    // ends of the block, so a piece that starts at a wrong offset shows up.
    for (int i : {0, 1023, 1024, 2999})
      EXPECT_FLOAT_EQ(longBlock.Out(0, 1, i), 11.0f * longBlock.In(0, 1, i)) << i;
  }
}

TEST(MModularVoices, MutedModuleRunsButIsSilent)
{
  VoiceGrid grid;
  Slot* muted = grid.PutVoice(0, 0, 2.0f);
  muted->Mute = 1;
  grid.Setup();
  VoiceBlock voice(grid);
  MVoiceInfo const info = Info();
  ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
  Block block(1, 1, 64);
  ASSERT_EQ(grid.ProcessVoice(info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, 1), 0);
  // The muted module is still called, so its internal state moves on and only its output is
  // silenced.
  EXPECT_EQ(VoiceGrid::Of(muted).VoiceBlocks, 1);
  // Compared exactly and without a tolerance: mute has to give true zeros and not merely a very
  // small signal.
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(block.Out(0, ch, i), 0.0f);
}

TEST(MModularVoices, ModuleResultsAndExceptionsEndTheVoice)
{
  VoiceGrid grid;
  Slot* first = grid.PutVoice(0, 0, 2.0f);
  Slot* second = grid.PutVoice(0, 1, 3.0f);
  grid.Setup();
  VoiceBlock voice(grid);
  MVoiceInfo const info = Info();
  ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
  Block block(1, 1, 64);
  // A non-zero result from the first module must end the run there, and the grid hands the value
  // on as its own.
  VoiceGrid::Of(first).Result = 3;
  EXPECT_EQ(grid.ProcessVoice(info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, 0), 3);
  EXPECT_EQ(VoiceGrid::Of(second).VoiceBlocks, 0); // later processors do not run
  // Clears the first module's result, since otherwise the run would stop before it reached the
  // module that throws. The same voice is used again: an answer of 3 does not destroy it, and
  // ending it is left to its owner.
  VoiceGrid::Of(first).Result = 0;
  VoiceGrid::Of(second).Throw = true;
  // The grid must catch the exception and turn it into the ending result. If it escaped, the test
  // would fail at this call.
  EXPECT_EQ(grid.ProcessVoice(info, voice.Data(), block.inPointers.data(), block.outPointers.data(), 64, 0), 3);
  // A module that declines the voice leaves its sub-voice inactive, and creation still succeeds.
  VoiceGrid::Of(second).CreateResult = false;
  VoiceBlock other(grid);
  EXPECT_TRUE(grid.CreateVoice(info, other.Data()));
  EXPECT_EQ(other->GetSubVoice(1)->Active, 0);
}

TEST(MModularVoices, BusyModuleIsSkippedAndSpoilsCreationAndAllocation)
{
  VoiceGrid grid;
  Slot* first = grid.PutVoice(0, 0, 2.0f);
  Slot* busy = grid.PutVoice(0, 1, 3.0f);
  Slot* third = grid.PutVoice(0, 2, 5.0f);
  grid.Setup();
  MVoiceInfo const info = Info();
  VoiceBlock voice(grid);
  ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
  for (Slot* s : {first, busy, third})
    VoiceGrid::Of(s).Ops.clear();
  {
    // The lock is taken by another thread, so the grid's attempts from the test thread find it
    // occupied. It is given back only at the end of this scope, so a grid that waited for it would
    // hang here and not just fail.
    ForeignHolder hold(busy->plugin->GetBusyLock());
    grid.ReleaseVoice(info, voice.Data());
    grid.StopVoice(info, voice.Data());
    grid.RestartVoice(info, voice.Data());
    grid.KillVoice(info, voice.Data());
    std::vector<std::string> const all = {"release", "stop", "restart", "kill"};
    // The busy module sits between the two others, so the third one's complete list proves that
    // the loop skips it and goes on.
    EXPECT_EQ(VoiceGrid::Of(first).Ops, all);
    EXPECT_TRUE(VoiceGrid::Of(busy).Ops.empty());
    EXPECT_EQ(VoiceGrid::Of(third).Ops, all);

    // Here skipping is not enough: a voice created without one of its modules would sound wrong,
    // so the whole creation is refused.
    EXPECT_FALSE(grid.CreateVoice(info, voice.Data()));

    int const freeBefore = grid.GetFreeVoicePoolCount();
    VoiceBlock spoiled(grid);
    // One less than the current version marks the voice as stale from birth, so the ordinary
    // version check turns away the later calls without a separate error state.
    EXPECT_EQ(spoiled->GridVersion, grid.gridVersion.load() - 1);
    // Building stopped at the busy module, after the first one. The count covers just the
    // sub-voices that exist, so the destructor does not touch memory where nothing was
    // constructed.
    EXPECT_EQ(spoiled->count, 1);
    // The free count was read while the first voice held its pool. An unchanged number means that
    // the spoiled voice kept none.
    EXPECT_EQ(grid.GetFreeVoicePoolCount(), freeBefore);
    EXPECT_FALSE(grid.CreateVoice(info, spoiled.Data()));
    Block block(1, 1, 64);
    EXPECT_EQ(grid.ProcessVoice(info, spoiled.Data(), block.inPointers.data(), block.outPointers.data(), 64, 1), 3);
  }
}

TEST(MModularVoices, PoolsBoundTheVoicesThatCanPlay)
{
  VoiceGrid grid;
  grid.PutVoice(0, 0, 2.0f);
  grid.Setup();
  int const voices = grid.InstrumentSettings->Voices;
  ASSERT_EQ(grid.GetFreeVoicePoolCount(), voices);
  std::vector<std::unique_ptr<VoiceBlock>> held;
  for (int i = 0; i < voices; ++i)
  {
    // Held through unique_ptr because a VoiceBlock can be neither copied nor moved, which a
    // growing vector of plain objects would require.
    held.push_back(std::make_unique<VoiceBlock>(grid));
    EXPECT_EQ((**held.back()).GridVersion, grid.gridVersion.load());
  }
  EXPECT_EQ(grid.GetFreeVoicePoolCount(), 0);
  {
    // One voice more than there are pools. It comes out stale and without a pool, but it is still
    // a constructed object whose destructor must cope with the null pool.
    VoiceBlock extra(grid);
    EXPECT_EQ(extra->GridVersion, grid.gridVersion.load() - 1);
    EXPECT_EQ(extra->pool, nullptr);
  }
  held.pop_back();
  EXPECT_EQ(grid.GetFreeVoicePoolCount(), 1);
  VoiceBlock again(grid);
  EXPECT_EQ(again->GridVersion, grid.gridVersion.load());
  // The voice named "again" keeps its pool. With 16 voices, for example, 16 are held, one ends,
  // its pool is taken again, and clearing the other 15 leaves 15 free.
  held.clear();
  EXPECT_EQ(grid.GetFreeVoicePoolCount(), voices - 1);
}

namespace
{
  // Ignores the host's parameters and builds a plain test grid, so that a grid can be placed as a
  // module inside another.
  MAudioPlugin& MakeInnerGrid(MPluginCreateParams&)
  {
    return *new TestGrid(6, false);
  }
}

// Only a grid that can be asked for voices holds voice pools: one with no host above it (its caller may run voices on
// it) and any grid under a topmost plug-in that plays voices (the instrument flag); a grid nested in an effect holds
// none.
TEST(MModularVoices, OnlyAGridThatCanBeAskedForVoicesHoldsPools)
{
  for (bool instrument : {false, true})
  {
    VoiceGrid outer;
    // Set before Put creates the inner grid and before Setup, so that both steps already see
    // whether the topmost plug-in plays voices.
    if (instrument)
      outer.StructureFlags |= MAudioPlugin::Instrument;
    outer.descriptors.Add(new MPluginDescriptor(MStringT<60>("Inner"), MStringT<60>(), MStringT<60>(),
                                                MStringT<60>("Tests"), MakeInnerGrid, 1, 1, 0));
    auto* slot = outer.Put(0, 0, "Inner", 1.0f);
    ASSERT_NE(slot, nullptr);
    outer.Setup();
    auto& inner = static_cast<MAudioPluginModular&>(*slot->plugin);
    ASSERT_EQ(inner.Parent, &outer);
    int const voices = outer.InstrumentSettings->Voices;
    EXPECT_EQ(outer.GetFreeVoicePoolCount(), voices) << instrument;
    // With the flag the inner grid holds as many pools as the outer one; without it the count must
    // be 0, since nobody will ask it for voices.
    EXPECT_EQ(inner.GetFreeVoicePoolCount(), instrument ? voices : 0) << instrument;
  }
}

TEST(MModularVoices, ProgramGrownAfterTheSizeQueryIsRefused)
{
  VoiceGrid grid;
  grid.PutVoice(0, 0, 2.0f);
  grid.Setup();
  int const small = grid.AllocateVoice(nullptr);
  // The second module wants a 512-byte record. Once the program is rebuilt, a voice needs more
  // room than the size asked for above.
  grid.PutVoice(0, 1, 3.0f, 512);
  grid.ProcessGrid(false);
  // Built in a block of the old size without asking again: nothing is written beyond the header.
  auto memory = std::make_unique<std::max_align_t[]>(std::size_t(small) / sizeof(std::max_align_t) + 1);
  auto* data = reinterpret_cast<MVoiceData*>(memory.get());
  grid.AllocateVoice(data);
  auto* voice = std::launder(reinterpret_cast<Voice*>(memory.get()));
  // A count of 0 means that no sub-voice was built. This also matters for the destructor call
  // below, which would otherwise run destructors on memory that was never filled.
  EXPECT_EQ(voice->count, 0);
  EXPECT_NE(voice->GridVersion, grid.gridVersion.load());
  voice->~Voice();
}

TEST(MModularVoices, AudioPathAllocatesNothing)
{
  // Without a working counter, a count of 0 further down would prove nothing.
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  VoiceGrid grid;
  grid.PutVoice(0, 0, 2.0f, int(sizeof(Record)));
  grid.PutVoice(0, 1, 3.0f);
  grid.PutVoice(1, 2, 5.0f);
  grid.Setup();
  // Recording must be off before counting starts, because appending to Ops allocates. OpCount
  // keeps proving that the modules were reached.
  for (auto* p : grid.processors)
    VoiceGrid::Of(p->module).Recording = false;
  MVoiceInfo const info = Info();
  // The size query, the memory and the test block all come before the counter exists, so what is
  // counted is limited to the voice's own calls.
  int const size = grid.AllocateVoice(nullptr);
  auto memory = std::make_unique<std::max_align_t[]>(std::size_t(size) / sizeof(std::max_align_t) + 1);
  Block block(1, 1, 256);
  auto* data = reinterpret_cast<MVoiceData*>(memory.get());
  {
    MAllocationCounter counter;
    grid.AllocateVoice(data);
    grid.CreateVoice(info, data);
    grid.ProcessVoicesBefore(256);
    for (char own : {char(0), char(1)})
      grid.ProcessVoice(info, data, block.inPointers.data(), block.outPointers.data(), 256, own);
    grid.ReleaseVoice(info, data);
    // Ended through the virtual base destructor while the counter is still active, so giving back
    // the pool and ending the sub-voices must not allocate either.
    data->~MVoiceData();
    EXPECT_EQ(counter.GetCount(), 0);
  }
  for (auto* p : grid.processors)
    EXPECT_EQ(VoiceGrid::Of(p->module).OpCount, 2); // create and release reached every module
}

TEST(MModularVoices, VoiceRunMatchesTheBlockPathOnRandomGrids)
{
  // Without latency a voice whose modules all play it runs exactly the block path's program: same pointers
  // resolved from the host's buffers or from the voice's own pool.
  std::mt19937 random(53);
  int changed = 0;
  for (int trial = 0; trial < 40; ++trial)
  {
    SCOPED_TRACE(trial);
    VoiceGrid grid;
    // Between one and seven modules are tried. The generator has a fixed seed and its raw values
    // are used directly, so the same grids come up in each run and on each platform.
    int const modules = 1 + int(random() % 7);
    for (int m = 0; m < modules; ++m)
    {
      int const line = int(random() % 6), column = int(random() % 16);
      // A cell that is already taken is skipped, so a grid may end up with fewer modules than were
      // drawn.
      if (grid.GetCell(line, column))
        continue;
      Slot* x = grid.PutVoice(line, column, float(1 + random() % 5));
      // About one module in three reads from a randomly chosen line and, drawn separately, about
      // one in three writes to one; the others get −1. This creates crossings and mixes that a
      // straight chain would not have.
      x->InputIndex[0] = random() % 3 == 0 ? int(random() % 6) : -1;
      x->OutputIndex[0] = random() % 3 == 0 ? int(random() % 6) : -1;
    }
    grid.Setup();
    Block expected(1, 1, 96);
    expected.Run(grid);
    // Adds 1 when a probe sample on the second channel differs from the input. The total guards
    // the test as a whole, since a grid that merely passes its input through would compare equal
    // too easily.
    changed += expected.Out(0, 1, 50) != expected.In(0, 1, 50);
    VoiceBlock voice(grid);
    MVoiceInfo const info = Info();
    ASSERT_TRUE(grid.CreateVoice(info, voice.Data()));
    for (char own : {char(0), char(1)})
    {
      Block actual(1, 1, 96);
      ASSERT_EQ(grid.ProcessVoice(info, voice.Data(), actual.inPointers.data(), actual.outPointers.data(), 96, own), 0);
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 96; ++i)
          ASSERT_FLOAT_EQ(actual.Out(0, ch, i), expected.Out(0, ch, i)) << int(own) << " " << ch << " " << i;
    }
  }
  // Most grids change the signal (gains above 1, lines mixed), so the comparison is not of pass-throughs.
  EXPECT_GT(changed, 25);
}

TEST(MModularVoices, EveryVoiceBlockReadsAndWritesItsOwnBuffers)
{
  // Two voices take turns over several blocks, each block with host buffers of its own: every block must read its
  // own inputs (the side chain included), write only its own outputs, and run the line-buffer module between them
  // on the pool of its buffer mode. The mono layout runs the mirrored second channel.
  struct Case
  {
    char const* what;
    int inputBuses, channels;
  };
  for (Case c : {Case{"stereo with side chain", 2, 2}, Case{"mono", 1, 1}})
    for (char own : {char(0), char(1)})
    {
      SCOPED_TRACE(std::string(c.what) + (own ? ", own buffers" : ", host buffers"));
      VoiceGrid grid(c.inputBuses, 1, c.channels);
      grid.PutVoice(0, 0, 2.0f); // reads host bus 0
      grid.PutVoice(0, 1, 3.0f); // line buffers only
      // Stays 0 in the mono case, where there is no second input bus. The expected value further
      // down uses it to decide whether bus 1 may be read at all.
      float side = 0.0f;
      if (c.inputBuses == 2)
      {
        grid.PutVoice(3, 0, 5.0f); // reads the side chain, bus 1, mixed into the output
        side = 5.0f;
      }
      grid.Setup();
      ASSERT_EQ(grid.BaseChannelCount, c.channels);
      VoiceBlock first(grid), second(grid);
      MVoiceInfo const info = Info();
      ASSERT_TRUE(grid.CreateVoice(info, first.Data()));
      ASSERT_TRUE(grid.CreateVoice(info, second.Data()));
      // Earlier blocks stay alive so that their outputs can be checked again after each new run. A
      // pointer kept from a previous block would then show up as a changed old result.
      std::vector<std::unique_ptr<Block>> blocks;
      for (int k = 0; k < 6; ++k)
      {
        auto block = std::make_unique<Block>(c.inputBuses, 1, 48);
        // The factors are 1, −2, 3, −4, 5 and −6. All six differ, so reading the input of a wrong
        // block cannot give the right output by chance.
        float const scale = float(k + 1) * (k % 2 ? -1.0f : 1.0f);
        for (auto& channel : block->in)
          for (float& x : channel)
            x *= scale;
        // Even blocks go to the first voice and odd ones to the second, so each voice resumes
        // after the other one has used the grid.
        MVoiceData* voice = k % 2 ? second.Data() : first.Data();
        grid.ProcessVoicesBefore(48);
        ASSERT_EQ(grid.ProcessVoice(info, voice, block->inPointers.data(), block->outPointers.data(), 48, own), 0);
        blocks.push_back(std::move(block));
        // This block's result, and every earlier block's left as it was.
        for (auto const& b : blocks)
          for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 48; ++i)
            {
              // The main bus passes the gains 2 and 3, giving 6, and the side chain adds 5 times
              // bus 1 when it exists.
              float const expected = 6.0f * b->In(0, ch, i) + (side > 0.0f ? side * b->In(1, ch, i) : 0.0f);
              ASSERT_FLOAT_EQ(b->Out(0, ch, i), expected) << k << " " << ch << " " << i;
            }
      }
    }
}
