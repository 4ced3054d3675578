// A module slot as its module's MIDI filter: the compiled screen, note probability against a replay of the
// generator in Python, and the note, controller and pedal triggers on the test clock.

#include "RoutingTestGrid.h"
#include "kernel/system/MRandom.h"
#include "platform/clock/MPlatformClock.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace RoutingTesting;

namespace
{
  using Slot = MAudioPluginModular::MModularSubPlugin;

  // Builds events as the filter sees them: the channel counts from 0 and `kind` is 1 for a
  // note-on, 0 for a note-off. `note` goes through a signed char, so negative numbers stay
  // negative, which the out-of-table test relies on.
  MMIDINoteParams Note(int note, bool on, double velocity, int channel = 0)
  {
    MMIDINoteParams p;
    p.channel = char(channel);
    p.note = static_cast<signed char>(note);
    p.kind = on ? 1 : 0;
    p.velocity = velocity;
    return p;
  }

  /// A compiled one-module grid whose slot takes MIDI.
  struct MIDIGrid
  {
    // `EnableMIDIInput` has to be set before `Setup`, because compiling is what carries the screen
    // into the module. The trigger fields and `TProbability` are different: the tests change them
    // after this constructor, with no recompile, and expect the next event to follow them.
    MIDIGrid()
    {
      slot = grid.Put(0, 0, "G1");
      slot->EnableMIDIInput = 1;
      grid.Setup();
    }
    TestModule& Module() { return ModuleOf(*slot); }
    /// The host delivers a note as its MIDI processor does (forwarding through the slot's filter).
    void Play(MMIDINoteParams p) { grid.ProcessNotePerform(p, true); }
    // `slot` points at what `grid.Put` returned and is not freed here, so it is only usable while
    // this `grid` lives.
    RoutingGrid grid;
    Slot* slot;
  };
} // namespace

TEST(MModularMIDIFilter, CompileCopiesTheScreenIntoTheModule)
{
  struct Case
  {
    int enable, channel, low, high;
    int sendChannel, sendNote;
    bool reaches;
  };
  // The screen's channel counts from 1 with 0 meaning any, while events count from 0: screen
  // channel 2 takes event channel 1 and refuses 0, and 17 still takes event channel 15. Note
  // limits are inclusive, so 40..50 refuses 39 but passes 50. The row -9..300 must end up inside
  // 0..127.
  Case const cases[] = {
      {1, 0, 0, 127, 5, 60, true},   {0, 0, 0, 127, 5, 60, false},  {1, 2, 0, 127, 1, 60, true},
      {1, 2, 0, 127, 0, 60, false},  {1, 0, 40, 50, 0, 39, false},  {1, 0, 40, 50, 0, 50, true},
      {1, 17, 0, 127, 15, 60, true}, {1, 0, -9, 300, 0, 127, true},
  };
  for (Case const& c : cases)
  {
    RoutingGrid grid;
    Slot* slot = grid.Put(0, 0, "G1");
    slot->EnableMIDIInput = std::uint8_t(c.enable);
    slot->MIDIChannel = c.channel;
    slot->NoteMin = c.low;
    slot->NoteMax = c.high;
    grid.Setup();
    MAudioPlugin& module = *slot->plugin;
    EXPECT_EQ(module.IsEnabled(), c.enable != 0);
    EXPECT_GE(module.lowestNote, 0);
    EXPECT_LE(module.highestNote, 127);
    MMIDINoteParams p = Note(c.sendNote, true, 0.5, c.sendChannel);
    grid.ProcessNotePerform(p, true);
    EXPECT_EQ(ModuleOf(*slot).Notes.size(), c.reaches ? 1u : 0u)
        << c.enable << " " << c.channel << " " << c.low << ".." << c.high << " ch " << c.sendChannel;
  }
}

TEST(MModularMIDIFilter, FullProbabilityDrawsNothingAndPassesEverything)
{
  MIDIGrid g;
  // A known starting state makes a draw visible. Each draw steps the generator's state, so finding
  // 12345 again after 40 notes means that none of them drew.
  MRand::ScopedState seed(MRand::Global, 12345);
  for (int i = 0; i < 20; ++i)
  {
    g.Play(Note(60, true, 0.5));
    g.Play(Note(60, false, 0.5));
  }
  EXPECT_EQ(MRand::Global.GetState(), 12345u);
  EXPECT_EQ(g.Module().Notes.size(), 40u);
}

TEST(MModularMIDIFilter, ProbabilityDropsTheReplayedPattern)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  // The seed fits in 48 bits, so the mask in the Python script leaves it unchanged and both sides
  // start from the same state.
  constexpr std::uint64_t seed = 0x1234ABCD5678ull;
  MIDIGrid g;
  g.slot->TProbability = 0.5;
  std::string passed;
  {
    // Seeded after the grid is set up, so that the first note in the loop takes the first step of
    // the sequence, as in the script.
    MRand::ScopedState state(MRand::Global, seed);
    for (int i = 0; i < 1000; ++i)
    {
      // A note counts as passed when the module's list has grown. Each event adds one character,
      // so position i in `passed` lines up with draw i of the script.
      std::size_t const before = g.Module().Notes.size();
      // Note-ons and note-offs alike draw.
      g.Play(Note(i % 128, (i & 1) == 0, 0.8));
      passed += g.Module().Notes.size() > before ? '1' : '0';
    }
  }
  // The script steps a 48-bit linear congruential generator and scales the upper 32 bits to 0..1,
  // with the all-ones value mapped to 0. A note is dropped only when the draw is greater than the
  // probability: 2147483647 / 4294967295 is just under 0.5 and passes, 2147483648 / 4294967295 is
  // just over and is dropped.
  MPythonOracle oracle = MPythonOracle::Inline("import sys\n"
                                               "s = int(sys.argv[1]) & (2**48 - 1)\n"
                                               "out = []\n"
                                               "for i in range(1000):\n"
                                               "    s = (s * 0x5DEECE66D + 11) % 2**48\n"
                                               "    u = s >> 16\n"
                                               "    r = 0.0 if u == 4294967295 else u / 4294967295\n"
                                               "    out.append('0' if r > 0.5 else '1')\n"
                                               "print(''.join(out))\n");
  oracle.Argument(std::to_string(seed));
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // Python's `print` ends its output with a newline, hence the one added here.
  EXPECT_EQ(passed + "\n", oracle.Output());
  // A fair pattern, not all of one kind.
  auto const ones = std::count(passed.begin(), passed.end(), '1');
  // With 1000 draws at 0.5 the mean is 500 and the standard deviation about 16, so these limits
  // are wide. The seed is fixed, so the count is the same on every run.
  EXPECT_GT(ones, 400);
  EXPECT_LT(ones, 600);
}

TEST(MModularMIDIFilter, NoteOnsAreRecordedEvenWhenNotForwarded)
{
  // The clock starts at 1000 seconds and `noteOnTimes` holds milliseconds, which gives the 1000000
  // expected below.
  MPlatform::MTestClock clock(1000.0);
  MIDIGrid g;
  g.slot->TNoteOn = 0;
  g.Play(Note(64, true, 0.25));
  EXPECT_TRUE(g.Module().Notes.empty());
  EXPECT_FLOAT_EQ(g.grid.noteOnVelocities[64], 0.25f);
  EXPECT_EQ(g.grid.noteOnTimes[64], 1000000);
  // Notes outside the tables are dropped and write nothing.
  Slot& filter = *g.slot;
  // The filter is called directly here to see its return value. A negative note would index before
  // the start of the velocity and time tables, so it has to be refused before anything is
  // recorded; -128 is the lowest value a signed char can hold.
  MMIDINoteParams bad = Note(-3, true, 0.9);
  EXPECT_FALSE(filter.ProcessNote(bad));
  bad.note = static_cast<signed char>(-128);
  EXPECT_FALSE(filter.ProcessNote(bad));
  EXPECT_FLOAT_EQ(g.grid.noteOnVelocities[64], 0.25f);
}

TEST(MModularMIDIFilter, NoteOffRetriggersWithTheComputedVelocity)
{
  struct Case
  {
    char const* name;
    bool override_;
    double offVelocity;
    int by;
    double perSecond;
    double heldSeconds;
    double expected;
  };
  // The note-off's own velocity is used unless it is 0 or the override is on; then `by` decides.
  // `Constant` gives 1 and `NoteOnVelocity` the 0.3 played below. `Length` starts at 1 when the
  // rate is negative and at 0 when it is positive, then adds rate times held seconds, limited to
  // 0..1: 1 - 0.1 × 2.5 = 0.75, 1 - 0.1 × 12 gives 0, 0.5 × 3 gives 1. A rate that is not a number
  // ends as 0.
  Case const cases[] = {
      {"own velocity", false, 0.6, MVelocityOffBy::Constant, -0.1, 1.0, 0.6},
      {"zero uses TVOBy", false, 0.0, MVelocityOffBy::NoteOnVelocity, -0.1, 1.0, 0.3},
      {"override", true, 0.6, MVelocityOffBy::Constant, -0.1, 1.0, 1.0},
      {"length falling 2.5 s", true, 0.6, MVelocityOffBy::Length, -0.1, 2.5, 0.75},
      {"length falling 12 s", true, 0.6, MVelocityOffBy::Length, -0.1, 12.0, 0.0},
      {"length rising 3 s", true, 0.6, MVelocityOffBy::Length, 0.5, 3.0, 1.0},
      {"length rising 1 s", false, 0.0, MVelocityOffBy::Length, 0.5, 1.0, 0.5},
      {"length not a number", true, 0.6, MVelocityOffBy::Length, std::nan(""), 1.0, 0.0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MPlatform::MTestClock clock(5000.0);
    MIDIGrid g;
    g.slot->TNoteOff = 1;
    g.slot->TVOOverride = c.override_ ? 1 : 0;
    g.slot->TVOBy = c.by;
    g.slot->TVOIncPerSec = c.perSecond;
    g.Play(Note(60, true, 0.3, 2));
    // The held time comes from the test clock alone, so it must advance between the note-on and
    // the note-off for the `Length` rows to see it.
    clock.AdvanceMilliseconds(c.heldSeconds * 1000.0);
    g.Play(Note(60, false, c.offVelocity, 2));

    // The note-on and the retriggered note-on reach the module; the incoming note-off does not.
    auto const& notes = g.Module().NoteRecords;
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].kind, 1);
    EXPECT_EQ(notes[1].note, 60);
    EXPECT_EQ(notes[1].channel, 2);
    EXPECT_NEAR(notes[1].velocity, c.expected, 1e-7); // note-on velocities are kept as floats

    // Its note-off waits one second of the module's rate in the module's queue.
    auto& queue = g.Module().GetMIDIQueue();
    ASSERT_EQ(queue.GetCount(), 1);
    MAudioPluginBase::MIDIEvent const& e = queue[0];
    // The event sits one second of samples ahead, passed through the same scaling the module
    // applies to its queue positions; comparing with the plain sample count would ignore the
    // module's scheduling factor and offset.
    EXPECT_EQ(e.position, MAudioPluginBase::ScaledPosition(int(std::lround(g.Module().SampleRate)),
                                                           g.Module().SchedulingFactor, g.Module().SchedulingOffset));
    // 0x80 is the MIDI note-off status and the low four bits carry channel 2.
    EXPECT_EQ(e.status, 0x82);
    EXPECT_EQ(e.data1, 60);
    // Velocity goes back to seven bits by rounding, with halves away from zero: 0.75 × 127 = 95.25
    // becomes 95, and 0.5 × 127 = 63.5 becomes 64.
    EXPECT_EQ(e.data2, std::lround(c.expected * 127.0));
    EXPECT_EQ(e.extra, 1);
  }
}

TEST(MModularMIDIFilter, TriggeredNoteEndsOneSecondLaterInTheBlocks)
{
  MPlatform::MTestClock clock(100.0);
  MIDIGrid g;
  // Note-offs only: the module plays the triggered note alone, so nothing stays held after it.
  g.slot->TNoteOn = 0;
  g.slot->TNoteOff = 1;
  // The block number expected below is worked out from this rate, so the test stops here if the
  // module runs at another.
  ASSERT_EQ(g.Module().SampleRate, 48000.0);
  g.Play(Note(60, true, 0.5));
  g.Play(Note(60, false, 0.5));
  int const n = 512;
  int endedInBlock = -1;
  for (int block = 0; block < 100 && endedInBlock < 0; ++block)
  {
    Block b(1, 1, n);
    b.Run(g.grid);
    for (MMIDINoteParams const& r : g.Module().NoteRecords)
      if (r.kind == 0)
        endedInBlock = block;
  }
  // 48000 / 512 is 93 in whole numbers. Counting from 0, block 93 covers samples 47616 to 48127
  // and so contains sample 48000, where the note-off is due.
  EXPECT_EQ(endedInBlock, 48000 / n);
  EXPECT_EQ(g.Module().GetHeldTotal(), 0);
}

TEST(MModularMIDIFilter, ControllerTriggersOnCrossings)
{
  struct Case
  {
    bool on, off;
    std::vector<int> kinds;
  };
  // The values 0.2, 0.7, 0.9, 0.3 change sides twice: up at 0.7 and down at 0.3, while 0.9 stays
  // above. `TCCOn` sends a note-on going up and a note-off going down, and `TCCOff` does the
  // reverse. With both set, the message of `TCCOn` comes first on the way up, giving 1, 0 and then
  // 0, 1.
  Case const cases[] = {
      {true, false, {1, 0}},
      {false, true, {0, 1}},
      {true, true, {1, 0, 0, 1}},
      {false, false, {}},
  };
  for (Case const& c : cases)
  {
    MIDIGrid g;
    g.slot->TCC = 20;
    g.slot->TCCOn = c.on;
    g.slot->TCCOff = c.off;
    for (double v : {0.2, 0.7, 0.9, 0.3})
      g.grid.ProcessMIDIController(0, 0.0, 0, 20, v);
    g.grid.ProcessMIDIController(0, 0.0, 0, 21, 0.9); // another controller triggers nothing
    std::vector<int> kinds;
    for (MMIDINoteParams const& r : g.Module().NoteRecords)
    {
      kinds.push_back(r.kind);
      EXPECT_EQ(r.note, 60);
      EXPECT_EQ(r.velocity, 1.0);
    }
    EXPECT_EQ(kinds, c.kinds) << c.on << c.off;
    // The controller values themselves are forwarded.
    std::vector<std::pair<int, double>> const forwarded = {{20, 0.2}, {20, 0.7}, {20, 0.9}, {20, 0.3}, {21, 0.9}};
    EXPECT_EQ(g.Module().Controllers, forwarded);
  }
}

TEST(MModularMIDIFilter, SustainTriggersOncePerChange)
{
  MIDIGrid g;
  g.slot->TSustainOn = 1;
  g.slot->TSustainOff = 1;
  Slot& filter = *g.slot;
  // A trigger does not consume the pedal: the result stays true, so the event itself still passes.
  EXPECT_TRUE(filter.ProcessSustain(0, 0.0, 0, true, 1.0));
  EXPECT_TRUE(filter.ProcessSustain(0, 0.0, 0, true, 1.0));
  std::vector<int> kinds;
  for (MMIDINoteParams const& r : g.Module().NoteRecords)
    kinds.push_back(r.kind);
  // Both records come from the first call, one for each setting. The repeated call brings no
  // change of state and adds nothing.
  EXPECT_EQ(kinds, (std::vector<int>{1, 0}));
  // A recompile forgets the last states: the same pedal state triggers again.
  g.grid.ProcessGrid(false);
  EXPECT_TRUE(filter.ProcessSustain(0, 0.0, 0, false, 0.0));
  EXPECT_EQ(g.Module().NoteRecords.size(), 2u);
  EXPECT_TRUE(filter.ProcessSustain(0, 0.0, 0, true, 1.0));
  EXPECT_EQ(g.Module().NoteRecords.size(), 4u);
}

TEST(MModularMIDIFilter, OtherEventsAlwaysPass)
{
  MIDIGrid g;
  Slot& s = *g.slot;
  s.TProbability = 0.0;
  s.TNoteOn = s.TNoteOff = s.TSustainOn = s.TSustainOff = s.TCCOn = s.TCCOff = 1;
  MMIDIFilter& filter = s;
  MMIDINoteParams pressure = Note(60, true, 0.5);
  pressure.kind = 2;
  EXPECT_TRUE(filter.ProcessAftertouch(pressure));
  EXPECT_TRUE(filter.ProcessProgramChange(0, 0.0, 0, 5));
  EXPECT_TRUE(filter.ProcessVolume(0, 0.0, 0, 0.5));
  EXPECT_TRUE(filter.ProcessPanorama(0, 0.0, 0, 0.5));
  EXPECT_TRUE(filter.ProcessPitchBend(0, 0.0, 0, 0.5));
  EXPECT_TRUE(filter.ProcessSostenuto(0, 0.0, 0, true, 1.0));
  EXPECT_TRUE(filter.ProcessStop(0, 0.0, 0));
  // Probability 0 drops notes (whatever the draw) but never these.
  MMIDINoteParams note = Note(60, true, 0.5);
  // From state 1 the first draw is 384748 / 4294967295, about 0.00009. Even a draw this small is
  // above a probability of 0, so the note is dropped.
  MRand::ScopedState state(MRand::Global, 1);
  EXPECT_FALSE(filter.ProcessNote(note));
}
