// What a step plays: the note rows and their counters, octave shifts, velocity, length and probability levels, the
// channel, the random draws against glibc's jrand48, and notes that fall outside 0..127.
#include "plugin/control/ArpTestSupport.h"

#include "support/MPythonOracle.h"

#include <sstream>

using namespace ArpTesting;

namespace
{
  using Rows = ArpFixture;

  /// One step per block: a block of 5512 samples after the first (which holds the step at 4) plays the next.
  std::vector<int> PlaySteps(ArpFixture& f, int steps)
  {
    f.plugin.messages.clear();
    for (int s = 0; s < steps; ++s)
      f.Block(s == 0 ? 5516 : 5512);
    return f.NoteNumbersOn();
  }
}

TEST_F(Rows, ChordRowPlaysEveryHeldNoteInEachOctaveOfTheList)
{
  OnlyRows({MArp::ChordRow});
  MArp::MBank& bank = arp.GetBank(1);
  bank.OctaveMatrix.Fill(0);
  for (int c = 0; c < MArp::Columns; ++c)
  {
    bank.OctaveMatrix(1, c) = 1; // +1
    bank.OctaveMatrix(2, c) = 1; // 0
  }
  Note(67);
  Note(60);
  Note(64);
  Block(100);
  std::vector<Message> ons = NoteOns();
  ASSERT_EQ(ons.size(), 6u);
  int const order[] = {72, 60, 76, 64, 79, 67};
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(ons[i].note, order[i]) << i;
    EXPECT_EQ(ons[i].at, 4) << i;
  }
}

TEST_F(Rows, UpWithThreeOctavesRepeatsTheFirstSequenceLengthPositions)
{
  arp.Octaves.Value.SetValue(3);
  arp.SequenceLength.Value.SetValue(8);
  for (int n : {60, 62, 64, 65})
    Note(n);
  std::vector<int> const notes = PlaySteps(*this, 16);
  std::vector<int> const once = {60, 62, 64, 65, 72, 74, 76, 77};
  std::vector<int> expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(notes, expected);
}

TEST_F(Rows, TheGeneratorRowsAndTheirCounters)
{
  struct Case
  {
    int row, held, octaves, sequence;
    std::vector<int> notes;
  } const cases[] = {
      {MArp::UpRow, 3, 1, 32, {60, 64, 67, 60, 64}},
      {MArp::UpRow, 3, 2, 4, {60, 64, 67, 72, 60, 64}},
      {MArp::DownRow, 3, 2, 32, {79, 76, 72, 67, 64, 60, 79}},
      // Two passes: 0, 2, then 1 (the bound was reached at an even count), 3, then 0 again.
      {MArp::UpTwoPassRow, 2, 2, 32, {60, 72, 64, 76, 60, 72}},
      // T = 5 (held 60, 62, 64, 65, 67): 0, 2, 4, then 1 (6 reached, even), 3, then 0 (5 reached, odd).
      {MArp::UpTwoPassRow, 5, 1, 32, {60, 64, 67, 62, 65, 60, 64}},
      // T = 1 restarts at 0, never at 1.
      {MArp::UpTwoPassRow, 1, 1, 32, {60, 60, 60}},
      {MArp::DownTwoPassRow, 2, 2, 32, {76, 64, 72, 60, 76}},
      {MArp::UpDownRow, 3, 1, 32, {60, 64, 67, 64, 60, 64, 67}},
      {MArp::UpDownRepeatRow, 3, 1, 32, {60, 64, 67, 67, 64, 60, 60, 64}},
      {MArp::UpDownRow, 1, 1, 32, {60, 60, 60}},
      {0, 3, 1, 32, {72, 72}},
      {12, 3, 1, 32, {60, 60}},
      {13, 3, 1, 32, {64, 64}},
      {16, 3, 1, 32, {64, 64}}, // (16 − 12) mod 3 = 1
      {15, 3, 1, 32, {60}},     // (15 − 12) mod 3 = 0
  };
  int const chord[] = {60, 64, 67, 62, 65};
  int const pair[] = {60, 64};
  for (Case const& c : cases)
  {
    Restart();
    OnlyRows({c.row});
    arp.Octaves.Value.SetValue(c.octaves);
    arp.SequenceLength.Value.SetValue(c.sequence);
    for (int i = 0; i < c.held; ++i)
      Note(c.held == 2 ? pair[i] : chord[i]);
    EXPECT_EQ(PlaySteps(*this, int(c.notes.size())), c.notes) << "row " << c.row << ", N " << c.held << ", octaves "
                                                               << c.octaves;
  }
}

TEST_F(Rows, AColumnWithoutRowsPlaysNothingAndTheCountersWait)
{
  MArp::MBank& bank = arp.GetBank(1);
  for (int r = 0; r < MArp::RowCount; ++r)
    bank.Matrix(r, 1) = 0; // step 1 silent
  Note(60);
  Note(64);
  EXPECT_EQ(PlaySteps(*this, 3), (std::vector<int>{60, 64}));
  EXPECT_EQ(arp.GetCounter(MArp::UpRow), 2);
}

TEST_F(Rows, VelocityLengthAndProbabilityLevels)
{
  MArp::MBank& bank = arp.GetBank(1);
  struct Case
  {
    int velocityRow, lengthRow;
    bool ignoreVelocity;
    int velocity; ///< of the first note-on
    long long length;
  } const cases[] = {
      {0, 0, true, 127, 5510},  {1, 1, true, 95, 4132},  {2, 2, true, 64, 2754},  {3, 3, true, 32, 1376},
      {-1, 0, true, 0, 5510},   {0, -1, true, 127, 1},   {0, 0, false, 64, 5510}, {1, 0, false, 48, 5510},
  };
  for (Case const& c : cases)
  {
    bank.VelocityMatrix.Fill(0);
    bank.LengthMatrix.Fill(0);
    for (int col = 0; col < MArp::Columns; ++col)
    {
      if (c.velocityRow >= 0)
        bank.VelocityMatrix(c.velocityRow, col) = 1;
      if (c.lengthRow >= 0)
        bank.LengthMatrix(c.lengthRow, col) = 1;
    }
    arp.IgnoreVelocity = c.ignoreVelocity;
    Restart();
    Note(60, true, 0.5);
    Note(62, true, 0.25);
    Block(6000);
    ASSERT_GE(plugin.messages.size(), 2u);
    Message const& on = plugin.messages[0];
    Message const& off = plugin.messages[1];
    // rint(v × 127): 0.75 → 95.25 → 95, 0.5 → 63.5 → 64, 0.25 → 31.75 → 32, 0.5 × 0.75 → 47.625 → 48.
    EXPECT_EQ(on.velocity, c.velocity) << c.velocityRow << " " << c.ignoreVelocity;
    EXPECT_EQ(off.status, 0x80);
    EXPECT_EQ(off.at - on.at, c.length) << c.lengthRow;
  }

  // No probability row: level 0, so a note sounds when its draw is divisible by 5.
  bank.SetDefaults();
  bank.ProbabilityMatrix.Fill(0);
  Restart();
  Note(60);
  Block(5512 * 200);
  // The same draws from a fresh generator: one per note index and step (row 18, one note, 200 steps).
  MArp twin(plugin);
  int sounding = 0;
  for (int s = 0; s < 200; ++s)
    sounding += twin.NextRandom() % 5 == 0 ? 1 : 0;
  EXPECT_EQ(int(NoteOns().size()), sounding);
  EXPECT_GT(sounding, 20);
  EXPECT_LT(sounding, 70);

  // Level 3 (80 %): draws with a remainder of 4 are skipped.
  bank.ProbabilityMatrix.Fill(0);
  for (int col = 0; col < MArp::Columns; ++col)
    bank.ProbabilityMatrix(1, col) = 1;
  Restart();
  Note(60);
  Block(5512 * 200);
  MArp twin2(plugin);
  sounding = 0;
  for (int s = 0; s < 200; ++s)
    sounding += twin2.NextRandom() % 5 <= 3 ? 1 : 0;
  EXPECT_EQ(int(NoteOns().size()), sounding);
}

TEST_F(Rows, DrawsAreGlibcsJrand48FromTheSameStateAfterEveryInitialize)
{
  std::vector<std::uint32_t> draws;
  for (int i = 0; i < 20; ++i)
    draws.push_back(arp.NextRandom());
  EXPECT_EQ(draws[0], 353262431u);
  EXPECT_EQ(draws[1], 1807503056u);
  EXPECT_EQ(draws[2], 533960124u);
  arp.Initialize();
  EXPECT_EQ(arp.NextRandom(), 353262431u) << "Initialize restarts the draws";

  MPythonOracle oracle = MPythonOracle::Inline(
      "import ctypes\n"
      "libc = ctypes.CDLL('libc.so.6')\n"
      "libc.jrand48.restype = ctypes.c_long\n"
      "state = (ctypes.c_ushort * 3)(235342 & 0xffff, (235342 >> 16) & 0xffff, 0)\n"
      "print(' '.join(str(libc.jrand48(state) & 0xffffffff) for _ in range(20)))\n");
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  for (size_t i = 0; i < draws.size(); ++i)
  {
    std::uint32_t expected = 0;
    answers >> expected;
    EXPECT_EQ(draws[i], expected) << i;
  }
}

TEST_F(Rows, RandomRowDrawsThePositionBeforeTheProbability)
{
  OnlyRows({MArp::RandomRow});
  arp.Octaves.Value.SetValue(2);
  for (int n : {60, 64, 67})
    Note(n);
  std::vector<int> const notes = PlaySteps(*this, 12);
  MArp twin(plugin);
  std::vector<int> expected;
  int const held[] = {60, 64, 67};
  for (int s = 0; s < 12; ++s)
  {
    unsigned const k = twin.NextRandom() % 6u;
    twin.NextRandom(); // the probability draw (level 4: always sounds)
    expected.push_back(held[k % 3] + 12 * int(k / 3));
  }
  EXPECT_EQ(notes, expected);
}

TEST_F(Rows, ChannelOffAndOneBothPlayOnTheFirstChannel)
{
  struct Case
  {
    int channel, status;
  } const cases[] = {{0, 0x90}, {1, 0x90}, {2, 0x91}, {10, 0x99}, {16, 0x9F}};
  for (Case c : cases)
  {
    arp.Channel.Value.SetValue(c.channel);
    Restart();
    Note(60);
    Block(6000);
    ASSERT_FALSE(plugin.messages.empty()) << c.channel;
    EXPECT_EQ(plugin.messages[0].status, c.status) << c.channel;
    EXPECT_EQ(plugin.messages[1].status, c.status - 0x10) << c.channel;
  }
}

TEST_F(Rows, NoteLengthRuleGivesOneSampleBelowFourAndTwoLessAbove)
{
  // d = trunc(0.25 beats × L × 22050): d < 4 gives 1, else d − 2.
  struct Case
  {
    double noteLength;
    long long length;
  } const cases[] = {{0.0, 1}, {3.5 / 5512.5, 1}, {3.99 / 5512.5, 1}, {4.5 / 5512.5, 2}, {100.0 / 5512.5, 98},
                     {0.5, 2754}, {1.0, 5510}};
  for (Case c : cases)
  {
    arp.NoteLength.SetEditedAndProcessing(c.noteLength);
    Restart();
    Note(60);
    Block(6000);
    ASSERT_GE(plugin.messages.size(), 2u) << c.noteLength;
    EXPECT_EQ(plugin.messages[1].at - plugin.messages[0].at, c.length) << c.noteLength;
  }
  // NoteLength8: × 8, so 1/8 lasts the whole step.
  arp.NoteLength8 = true;
  arp.NoteLength.SetEditedAndProcessing(0.125);
  Restart();
  Note(60);
  Block(6000);
  ASSERT_GE(plugin.messages.size(), 2u);
  EXPECT_EQ(plugin.messages[1].at - plugin.messages[0].at, 5510);
}

TEST_F(Rows, NotesPushedOutsideTheMIDIRangeAreSkippedAndOutsideInputIsIgnored)
{
  OnlyRows({0}); // lowest note + 12
  MArp::MBank& bank = arp.GetBank(1);
  for (int c = 0; c < MArp::Columns; ++c)
    bank.OctaveMatrix(0, c) = 1; // +2 octaves beside 0
  Note(120);
  Block(100);
  EXPECT_EQ(NoteNumbersOn(), (std::vector<int>{}))
      << "132 and 156 lie above 127";
  Note(120, false);
  Note(100);
  plugin.messages.clear();
  Block(5512);
  // The new note restarts the pattern at the block start (less than a tenth of a step past beat 0), and the
  // step at 5516 follows: 136 skipped, 112 played each time.
  EXPECT_EQ(NoteNumbersOn(), (std::vector<int>{112, 112}));

  for (int bad : {-1, -128})
  {
    Note(bad);
    Note(bad, false);
    EXPECT_EQ(arp.GetHeldCount(bad), 0);
  }
  EXPECT_EQ(arp.GetHeldCount(100), 1);
}
