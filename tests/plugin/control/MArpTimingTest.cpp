// The arpeggiator's clock: step offsets at 120 bpm against Python's arithmetic and mido's reading of the recorded
// bytes, note-offs carried into later blocks, shuffle, the idle clock, AutoReset's host jumps and note restarts,
// and the tempo and sample-rate mends.
#include "plugin/control/ArpTestSupport.h"

#include "support/MPythonOracle.h"

#include <cmath>
#include <limits>
#include <sstream>

using namespace ArpTesting;

namespace
{
  using Timing = ArpFixture;
}

TEST_F(Timing, SixteenthsAt120BpmFallEvery5512AndAHalfSamples)
{
  Note(60);
  Note(64);
  Note(67);
  Block(44100);

  // The expected positions and bytes come from Python: a sixteenth lasts 44100 × 60 ÷ 120 ÷ 4 samples, the host
  // position is read 4 samples early, and mido parses what the output recorded.
  std::ostringstream hex;
  for (Message const& m : plugin.messages)
    hex << m.at << ":" << std::hex << (m.status << 16 | m.note << 8 | m.velocity) << std::dec << "\n";
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, math, mido\n"
      "step = 44100 * 60 / 120 / 4\n"
      "print(step)\n"
      "ons = [int(math.floor(k * step + 4)) for k in range(8)]\n"
      "print(' '.join(map(str, ons)))\n"
      "for line in sys.stdin.read().split():\n"
      "    at, word = line.split(':')\n"
      "    m = mido.Message.from_bytes(bytes.fromhex('%06x' % int(word, 16)))\n"
      "    print(at, m.type, m.channel, m.note, m.velocity)\n");
  oracle.Input(hex.str());
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream answers(oracle.Output());
  double step = 0;
  answers >> step;
  EXPECT_EQ(step, 5512.5);
  std::vector<Message> ons = NoteOns();
  ASSERT_GE(ons.size(), 8u);
  int const notes[] = {60, 64, 67, 60, 64, 67, 60, 64};
  for (int k = 0; k < 8; ++k)
  {
    long long expected = 0;
    answers >> expected;
    EXPECT_EQ(ons[k].at, expected) << k;
    EXPECT_EQ(ons[k], (Message{expected, 0x90, notes[k], 127})) << k;
  }
  EXPECT_EQ(ons[0].at, 4);
  EXPECT_EQ(ons[1].at, 5516);
  EXPECT_EQ(ons[2].at, 11029);

  // Every note-off 5510 samples after its note-on, 2 or 3 samples before the next note-on; mido reads the bytes as
  // the notes they are.
  int offs = 0;
  for (size_t i = 0; i < plugin.messages.size(); ++i)
  {
    Message const& m = plugin.messages[i];
    std::string at, type;
    int channel = -1, note = -1, velocity = -1;
    answers >> at >> type >> channel >> note >> velocity;
    EXPECT_EQ(std::stoll(at), m.at);
    EXPECT_EQ(type, (m.status & 0xF0) == 0x90 ? "note_on" : "note_off") << i;
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(note, m.note);
    EXPECT_EQ(velocity, 127);
    if ((m.status & 0xF0) != 0x80)
      continue;
    ASSERT_EQ(m.status, 0x80);
    ASSERT_LT(size_t(offs), ons.size());
    EXPECT_EQ(m.at, ons[offs].at + 5510) << "note-off " << offs;
    EXPECT_EQ(m.note, ons[offs].note);
    if (size_t(offs + 1) < ons.size())
    {
      long long const gap = ons[offs + 1].at - m.at;
      EXPECT_TRUE(gap == 2 || gap == 3) << gap;
    }
    ++offs;
  }
  EXPECT_GE(offs, 7);
}

TEST_F(Timing, NoteOffsPastTheBlockComeInALaterBlockAtTheSamePosition)
{
  Note(60);
  Note(62);
  Blocks(44100, 44100);
  std::vector<Message> whole = plugin.messages;

  // The same pattern in blocks of 100 and of 7 samples: every note-off that fell past its block arrives later, at
  // o + d − samples of that block. The host position of each block is the sum of the blocks before it, so a step
  // that falls exactly on a sample may land one sample apart from the single block's.
  for (int n : {100, 7})
  {
    arp.Initialize();
    plugin.messages.clear();
    plugin.blockStart = 0;
    plugin.transport.position = 0;
    Note(60);
    Note(62);
    Blocks(n, 44100);
    while (plugin.messages.size() > whole.size())
      plugin.messages.pop_back();
    ASSERT_EQ(plugin.messages.size(), whole.size()) << n;
    for (size_t i = 0; i < whole.size(); ++i)
    {
      Message const& m = plugin.messages[i];
      EXPECT_LE(std::llabs(m.at - whole[i].at), 1) << n << " " << i;
      EXPECT_EQ(m.status, whole[i].status) << n << " " << i;
      EXPECT_EQ(m.note, whole[i].note) << n << " " << i;
    }
  }
  EXPECT_EQ(whole.size(), 15u) << "eight steps; the last note-off falls past 44100";
}

TEST_F(Timing, ShuffleDelaysOddStepsByAThirdAndAHalfStep)
{
  struct Case
  {
    double shuffle;
    long long second;
  } const cases[] = {{0.0, 5516}, {1.0, 7354}, {2.0, 8272}};
  for (Case c : cases)
  {
    arp.Initialize();
    plugin.messages.clear();
    plugin.blockStart = 0;
    plugin.transport.position = 0;
    arp.Shuffle.SetEditedAndProcessing(c.shuffle);
    Note(60);
    Block(25000);
    std::vector<Message> ons = NoteOns();
    ASSERT_GE(ons.size(), 4u);
    EXPECT_EQ(ons[0].at, 4) << c.shuffle;
    // A third of a step lands exactly on a sample; the double arithmetic may put it one below.
    EXPECT_LE(std::llabs(ons[1].at - c.second), 1) << "an odd step starts late; " << c.shuffle;
    EXPECT_EQ(ons[2].at, 11029) << "the even step after it is back on the grid; " << c.shuffle;
    EXPECT_LE(std::llabs((ons[3].at - 11029) - (c.second - 4)), 1) << c.shuffle;
  }
}

TEST_F(Timing, WithNoNotesTheClockRunsAndNothingElseMoves)
{
  Block(12000);
  EXPECT_TRUE(plugin.messages.empty());
  EXPECT_EQ(arp.GetStepIndex(), 3) << "steps at 4, 5516 and 11029";
  for (int row = MArp::UpRow; row <= MArp::UpDownRepeatRow; ++row)
    EXPECT_EQ(arp.GetCounter(row), 0) << row;
  EXPECT_NEAR(arp.GetPosition(), 12000 / 22050.0 - 4 / 22050.0, 1e-12);
  Note(60);
  Note(60, false);
  Block(12000);
  EXPECT_TRUE(plugin.messages.empty());
  EXPECT_EQ(arp.GetCounter(MArp::UpRow), 0);
}

TEST_F(Timing, AutoResetFollowsTheHostOnlyWhenItJumpsABeatOrMore)
{
  // 65536 Hz at 120 bpm: 32768 samples a beat, so every position here is exact and a jump of exactly one beat is
  // one beat to the arithmetic too.
  plugin.SampleRate = 65536;
  double const S = 32768;
  struct Case
  {
    double jump;
    int expectedAtZero; ///< note-ons at the next block's first sample (missed steps caught up)
  } const cases[] = {{1.0, 0}, {-1.0, 0}, {2.3, 0}, {0.5, 2}, {0.99, 4}, {-0.75, 0}};
  for (Case c : cases)
  {
    arp.Initialize();
    plugin.messages.clear();
    plugin.blockStart = 0;
    plugin.transport.position = 0;
    Note(60);
    Blocks(8192, 16384); // steps at 0 and 0.25 beats
    ASSERT_EQ(NoteOns().size(), 2u);
    plugin.transport.position += c.jump;
    double const P = plugin.transport.position - 4 / S;
    plugin.messages.clear();
    long long const start = plugin.blockStart;
    Block(8192);
    std::vector<Message> ons = NoteOns();
    int atZero = 0;
    for (Message const& m : ons)
      atZero += m.at == start ? 1 : 0;
    EXPECT_EQ(atZero, c.expectedAtZero) << "jump " << c.jump;
    if (c.expectedAtZero == 0 && c.jump >= 1)
    {
      // On the new grid: the first boundary at or after the host position (read 4 samples early).
      ASSERT_FALSE(ons.empty()) << c.jump;
      EXPECT_EQ(ons[0].at - start, (long long)std::trunc((std::ceil(P * 4) / 4 - P) * S)) << c.jump;
    }
    else if (c.jump == -0.75)
    {
      // Less than a beat back: the own grid stays, and its next step (0.5 beats) lies 1.25 beats ahead.
      EXPECT_TRUE(ons.empty());
    }
  }

  // Without AutoReset the grid and the step index follow the host every block.
  arp.Initialize();
  arp.AutoReset = false;
  plugin.transport.position = 0.6;
  Block(100);
  EXPECT_EQ(arp.GetStepIndex(), 3) << "trunc(0.6 × 4) + 1";
}

TEST_F(Timing, ANewNoteRestartsThePatternAtTheNextBoundary)
{
  Note(60);
  Note(64);
  Note(67);
  Blocks(1000, 12000); // steps 0, 1, 2 played (60, 64, 67)
  ASSERT_EQ(arp.GetStepIndex(), 3);
  struct Case
  {
    double past; ///< how far the block start lies past a boundary, in steps
    bool atStart;
  } const cases[] = {{0.05, true}, {0.5, false}, {0.95, false}};
  for (Case c : cases)
  {
    // The host moves to a position that lies c.past steps past boundary 8.
    double const P = (8 + c.past) / 4;
    plugin.transport.position = P + 4 / 22050.0;
    arp.Process(0); // a jump of a beat or more: the arpeggiator takes the new position
    plugin.messages.clear();
    Note(72);
    long long const start = plugin.blockStart;
    Block(6000);
    std::vector<Message> ons = NoteOns();
    ASSERT_FALSE(ons.empty()) << c.past;
    EXPECT_EQ(ons[0].note, 60) << "step 0 with fresh counters plays the lowest note; " << c.past;
    long long const expected = c.atStart ? 0 : (long long)std::trunc((std::ceil(P * 4) / 4 - P) * 22050);
    EXPECT_EQ(ons[0].at - start, expected) << c.past;
    Note(72, false);
  }
}

TEST_F(Timing, WithAShuffleTheRestartWaitsForAnEvenStep)
{
  arp.Shuffle.SetEditedAndProcessing(1.0);
  Note(60);
  Note(64);
  Note(67);
  Block(8000); // steps 0 and 1 (at 4 and 7354)
  ASSERT_EQ(arp.GetStepIndex(), 2);
  Note(72);
  plugin.messages.clear();
  Block(4000); // step 2 is even: restart at the even boundary at or after the block start (0.5 beats)
  std::vector<Message> ons = NoteOns();
  ASSERT_EQ(ons.size(), 1u);
  EXPECT_EQ(ons[0].note, 60);
  EXPECT_EQ(arp.GetStepIndex(), 1);

  Note(74);
  plugin.messages.clear();
  Block(8000); // index 1 is odd: step 1 plays on (note 64); at index 2 the pattern restarts
  ons = NoteOns();
  ASSERT_GE(ons.size(), 2u);
  EXPECT_EQ(ons[0].note, 64) << "no restart on an odd step";
  EXPECT_EQ(ons[1].note, 60) << "restarted";
  EXPECT_EQ(ons[1].at, plugin.blockStart - 8000) << "at the even boundary before the block start, so at offset 0";
}

TEST_F(Timing, AHostTempoThatIsNotPositiveAndFiniteCountsAs120)
{
  for (double tempo : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
  {
    arp.Initialize();
    plugin.messages.clear();
    plugin.blockStart = 0;
    plugin.transport.position = 0;
    plugin.transport.tempo = tempo;
    Note(60);
    arp.Process(12000);
    plugin.blockStart += 12000;
    std::vector<Message> ons = NoteOns();
    ASSERT_EQ(ons.size(), 3u) << tempo;
    EXPECT_EQ(ons[1].at, 5516) << tempo;
  }

  // No sample rate yet: no steps (not a thousand at offset 0); due note-offs still go out.
  plugin.transport.tempo = 120;
  arp.Initialize();
  plugin.messages.clear();
  Note(60);
  plugin.SampleRate = 44100;
  Block(5000);
  ASSERT_EQ(NoteOns().size(), 1u);
  size_t const before = plugin.messages.size();
  plugin.SampleRate = 0;
  arp.Process(100); // the note-off waits at 514 − 100
  EXPECT_EQ(plugin.messages.size(), before) << "the note-off is not due yet";
  arp.Process(1000);
  ASSERT_EQ(plugin.messages.size(), before + 1);
  EXPECT_EQ(plugin.messages.back().status, 0x80);
  EXPECT_EQ(arp.GetPendingCount(), 0);
}

TEST_F(Timing, OwnTempoRunsOnItsOwnClock)
{
  arp.Tempo.SetEditedAndProcessing(60.0);
  plugin.transport.tempo = 180;
  plugin.transport.flags = 0; // host stopped: the clock runs from its own position
  plugin.transport.position = 37.3;
  Note(60);
  arp.Process(44100);
  std::vector<Message> ons = NoteOns();
  // 60 bpm: a sixteenth is 11025 samples; the clock starts at −10 beats on the grid.
  ASSERT_EQ(ons.size(), 4u);
  EXPECT_EQ(ons[0].at, 0);
  EXPECT_EQ(ons[1].at, 11025);
  EXPECT_EQ(ons[3].at, 33075);
}

TEST_F(Timing, AStepEventIsQueuedOnlyForBlocksThatPlayedAStep)
{
  int steps = 0;
  struct Listener : MEventTarget
  {
    int* count;
    void On(MOnNotifyParams&) { ++*count; }
  } listener;
  listener.count = &steps;
  arp.OnStep.Add(&listener, &Listener::On);
  Block(100); // the step at 4
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(steps, 1);
  Block(100); // none
  MEventProcessor::Global.ExecuteEvents();
  EXPECT_EQ(steps, 1);
  arp.OnStep.Delete(&listener);
}
