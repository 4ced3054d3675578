// The processor contract's base behaviour and the serial group: pass-through, chains in place, delays and levels,
// per-channel against whole-block processing, requirement and initialisation order, destruction order.
#include "RSTestProcessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using RSTest::Probe;

namespace
{
  // A serial group of probes named p0, p1, ... with gains 2, 3, ... and offsets 0, 1, ...
  struct Chain
  {
    // Members are destroyed in reverse order, so the log has to stand before the group. Destroying
    // the group destroys its probes, and each of them still writes an entry here.
    std::vector<std::string> log;
    MRS::Serial group;
    // Plain pointers to children that the group owns. They stay valid as long as the group does
    // and must not be deleted through this list.
    std::vector<Probe*> probes;
    explicit Chain(int n)
    {
      for (int i = 0; i < n; ++i)
      {
        // The probe belongs to the group once Add returns true. A refused child would stay with
        // the caller, which is why the result is checked for every probe.
        auto* p = new Probe(log, "p" + std::to_string(i));
        p->Gain = float(2 + i);
        p->Offset = float(i);
        EXPECT_TRUE(group.Add(*p));
        probes.push_back(p);
      }
    }
  };
} // namespace

TEST(RSProcessor, TheBaseAcceptsNoChildAndReportsLevelOneAndNoDelay)
{
  std::vector<std::string> log;
  // Both probes live on the stack, which works only because Add refuses the child. A parent that
  // accepted it would destroy it a second time.
  Probe leaf(log);
  Probe child(log, "child");
  MRS::Processor& base = leaf;
  EXPECT_FALSE(base.Add(child)) << "the child stays the caller's";
  // The qualified call skips Probe's own override, which answers from its Delay field, and reaches
  // the base version.
  EXPECT_EQ(leaf.MRS::Processor::GetDelay(0), 0);
  EXPECT_EQ(base.GetLevelSqr(), 1.0);
  EXPECT_FALSE(base.MultiChannel);
}

TEST(RSSerial, AnEmptyGroupPassesThroughCopiesNothingInPlaceAndIgnoresACountOfZero)
{
  MRS::Serial group;
  float in[4] = {1, -2, 3, -4};
  // The nines differ from every input value, so a sample that was not copied shows up.
  float out[4] = {9, 9, 9, 9};
  group.ProcessChannel(0, in, out, 4);
  EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(in, in + 4));
  group.ProcessChannel(0, in, in, 4);
  EXPECT_EQ(in[1], -2.0f);
  float untouched[2] = {7, 7};
  group.ProcessChannel(0, in, untouched, 0);
  EXPECT_EQ(untouched[0], 7.0f);
  EXPECT_EQ(group.GetDelay(0), 0);
  EXPECT_EQ(group.GetLevelSqr(), 1.0);

  // Multichannel with the flag set and no children: a copy of each channel whose buffers differ.
  group.MultiChannel = true;
  // Channel 0 goes from a to c and needs a copy. Channel 1 has b as both input and output, so its
  // values must simply survive.
  float a[2] = {1, 2}, b[2] = {3, 4}, c[2] = {0, 0};
  float* ins[2] = {a, b};
  float* outs[2] = {c, b};
  group.ProcessMultiChannel(ins, outs, 2, 2);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 2.0f);
  EXPECT_EQ(b[1], 4.0f);
}

TEST(RSSerial, ChildZeroReadsTheInputAndTheOthersWorkInPlaceOnTheOutput)
{
  Chain chain(3);
  float in[3] = {1, 2, 3};
  float out[3] = {};
  // Channel 1 instead of 0 shows in the log that the channel number reaches each child. For the
  // input 1 the chain gives 1·2 + 0 = 2, then 2·3 + 1 = 7, then 7·4 + 2 = 30.
  chain.group.ProcessChannel(1, in, out, 3);
  // ((x·2 + 0)·3 + 1)·4 + 2
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(out[i], ((in[i] * 2 + 0) * 3 + 1) * 4 + 2);
  // Comparing the buffer addresses proves more than the values can: only child zero sees the
  // caller's input, and no intermediate buffer takes part.
  EXPECT_EQ(chain.probes[0]->Inputs, std::vector<float*>{in});
  EXPECT_EQ(chain.probes[1]->Inputs, std::vector<float*>{out});
  EXPECT_EQ(chain.probes[2]->Inputs, std::vector<float*>{out});
  EXPECT_EQ(chain.log, (std::vector<std::string>{"p0.channel 1", "p1.channel 1", "p2.channel 1"}));

  float inPlace[1] = {1};
  chain.group.ProcessChannel(0, inPlace, inPlace, 1);
  EXPECT_EQ(inPlace[0], ((1.0f * 2) * 3 + 1) * 4 + 2);
}

TEST(RSSerial, DelayIsTheSumOfTheChildrenAndLevelStaysOne)
{
  Chain chain(3);
  chain.probes[0]->Delay = 5;
  chain.probes[1]->Delay = 0;
  chain.probes[2]->Delay = 37;
  // 5 + 0 + 37: a child without delay adds nothing and does not cut the sum short.
  EXPECT_EQ(chain.group.GetDelay(0), 42);
  EXPECT_EQ(chain.group.GetLevelSqr(), 1.0);
  // Declared after the chain, so it is destroyed first, while chain.log still exists for the entry
  // that the deep probe writes on its destruction.
  MRS::Serial outer;
  auto* inner = new MRS::Serial;
  outer.Add(*inner);
  auto* deep = new Probe(chain.log, "deep");
  deep->Delay = 8;
  inner->Add(*deep);
  // The delay is summed through the nested group: the outer one asks the inner one, which asks its
  // probe.
  EXPECT_EQ(outer.GetDelay(3), 8);
}

TEST(RSSerial, WithoutTheFlagABlockRunsChannelByChannelWithItTheWholeBlockGoesToEveryChild)
{
  float l[2] = {1, 2}, r[2] = {3, 4};
  float ol[2] = {}, orr[2] = {};
  float* ins[2] = {l, r};
  float* outs[2] = {ol, orr};
  {
    Chain chain(2);
    chain.group.ProcessMultiChannel(ins, outs, 2, 2);
    // Both children finish channel 0 before channel 1 starts. The last sample of the right
    // channel, 4, becomes 4·2 = 8 and then 8·3 + 1 = 25.
    EXPECT_EQ(chain.log,
              (std::vector<std::string>{"p0.channel 0", "p1.channel 0", "p0.channel 1", "p1.channel 1"}));
    EXPECT_EQ(orr[1], (4.0f * 2) * 3 + 1);
  }
  {
    Chain chain(2);
    // Only the second child mixes channels, yet the first then receives whole blocks too, because
    // the choice is made once for the group.
    chain.probes[1]->MixesChannels = true;
    MRS::Settings settings;
    MRS::Requirements requirements;
    // The group's flag is raised during this pass, so it has to run before the first block.
    // Without it the group would go on channel by channel, although a child needs all channels
    // together.
    chain.group.UpdateRequirements(settings, requirements);
    ASSERT_TRUE(chain.group.MultiChannel) << "a child's flag sets the group's";
    chain.group.ProcessMultiChannel(ins, outs, 2, 2);
    EXPECT_EQ(chain.log, (std::vector<std::string>{"p0.requirements", "p1.requirements", "p0.block", "p1.block"}));
    // As with single channels, the first child reads the caller's input array. The second gets the
    // output array on both sides and so works in place.
    EXPECT_EQ(chain.probes[0]->InputArrays, std::vector<float**>{ins});
    EXPECT_EQ(chain.probes[0]->OutputArrays, std::vector<float**>{outs});
    EXPECT_EQ(chain.probes[1]->InputArrays, std::vector<float**>{outs});
    EXPECT_EQ(ol[0], (1.0f * 2) * 3 + 1);
  }
}

TEST(RSSerial, RequirementsResetAndInitializeVisitTheTreeDepthFirstChildZeroFirst)
{
  std::vector<std::string> log;
  // Builds the tree a, (b), c, with b inside a nested group. The needs differ from probe to probe
  // but add up to three of each kind: 2 + 0 + 1 for A, 0 + 1 + 2 for B and 1 + 1 + 1 delays.
  auto build = [&log](MRS::Serial& root) {
    auto* a = new Probe(log, "a");
    auto* inner = new MRS::Serial;
    auto* b = new Probe(log, "b");
    auto* c = new Probe(log, "c");
    a->Needs = {.coefficientACount = 2, .coefficientBCount = 0, .delayCount = 1};
    b->Needs = {.coefficientACount = 0, .coefficientBCount = 1, .delayCount = 1};
    c->Needs = {.coefficientACount = 1, .coefficientBCount = 2, .delayCount = 1};
    root.Add(*a);
    root.Add(*inner);
    inner->Add(*b);
    root.Add(*c);
    return std::vector<Probe*>{a, b, c};
  };
  MRS::Serial first, second;
  std::vector<Probe*> one = build(first), two = build(second);

  MRS::Settings settings;
  settings.SetRandomState(12345);
  for (int v : {11, 13, 17})
    settings.delays.Add(v);
  for (float v : {0.1f, 0.2f, 0.3f})
    settings.coefficientsA.Add(v);
  for (float v : {-0.1f, -0.2f, -0.3f})
    settings.coefficientsB.Add(v);
  // The counts are accumulated over the tree in one shared record, so they start at zero here and
  // end as the sums of all probes.
  MRS::Requirements requirements;
  first.UpdateRequirements(settings, requirements);
  EXPECT_EQ(requirements.coefficientACount, 3);
  EXPECT_EQ(requirements.coefficientBCount, 3);
  EXPECT_EQ(requirements.delayCount, 3);
  first.Reset();
  first.Initialize(0, settings);
  // The nested group itself writes nothing to the log, but b's place between a and c shows when it
  // was visited.
  EXPECT_EQ(log, (std::vector<std::string>{"a.requirements", "b.requirements", "c.requirements", "a.reset", "b.reset",
                                           "c.reset", "a.initialize 0", "b.initialize 0", "c.initialize 0"}));
  // Each probe moves the shared cursors on by what it takes. Ending at three means that the values
  // taken match the counts announced.
  EXPECT_EQ(settings.delayCursor, 3);
  EXPECT_EQ(settings.coefficientACursor, 3);
  EXPECT_EQ(settings.coefficientBCursor, 3);
  // A probe lists its delays first, then its A and then its B coefficients. For c this is 17, 0.3,
  // -0.2, -0.3, which puts its last B value at index 3.
  EXPECT_EQ(one[0]->Taken[0], 11.0);
  EXPECT_EQ(one[0]->Taken[1], 0.1f);
  EXPECT_EQ(one[1]->Taken[0], 13.0) << "b takes the delay after a's";
  EXPECT_EQ(one[1]->Taken[1], -0.1f);
  EXPECT_EQ(one[2]->Taken[1], 0.3f) << "c's coefficients follow a's";
  EXPECT_EQ(one[2]->Taken[3], -0.3f);

  // The same tree from the same record takes the same values at the same places, draws included.
  settings.delayCursor = settings.coefficientACursor = settings.coefficientBCursor = 0;
  // The cursors and the random state both have to go back. With only the cursors rewound, the
  // listed values would agree but the draws would not.
  settings.SetRandomState(12345);
  second.Initialize(0, settings);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(one[i]->Taken, two[i]->Taken);
}

TEST(RSSerial, DestructionDestroysTheChildrenInListOrder)
{
  std::vector<std::string> log;
  {
    // The inner scope ends the group's life before the log is read. The entry for y between x and
    // z shows that the nested group is destroyed in its own place in the list.
    MRS::Serial group;
    group.Add(*new Probe(log, "x"));
    auto* inner = new MRS::Serial;
    group.Add(*inner);
    inner->Add(*new Probe(log, "y"));
    group.Add(*new Probe(log, "z"));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"x.destroyed", "y.destroyed", "z.destroyed"}));
}
