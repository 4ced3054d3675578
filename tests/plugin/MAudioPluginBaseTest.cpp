// The plug-in core's parameter registry: host names and owners from AddParameter, the host order and numbering of
// InitializeParameters, and the gain ramp ProcessGain applies to a block.

#include "parameters/MParameterDoubleBase.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPluginBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // Stands in for a module that registers its own parameters. InitializeParameters reaches the
  // AddParameters override, which registers whatever the test put in listed, in that order, and
  // each BindAutomaton call leaves its index in bound.
  struct RecordingPlugin : MAudioPluginBase
  {
    RecordingPlugin() : MAudioPluginBase(MPluginCreateParams("TestModule", "")) {}
    std::vector<int> bound;
    std::vector<MParameter*> listed;
    void BindAutomaton(int index) override { bound.push_back(index); }
    void AddParameters() override
    {
      for (MParameter* p : listed)
        AddParameter(*p, MStringT<60>());
    }
  };

  /// A continuous parameter whose ramp the test sets.
  struct RampParameter : MParameterDoubleBase
  {
    double start = 1.0;
    double step = 0.0;
    int calls = 0;
    int lastCount = 0;
    double lastScale = 0.0;
    // The return value is true for any non-zero step, even 1e-11, so leaving out a negligible ramp
    // is up to ProcessGain and not to this parameter.
    bool ProcessGainParameter(int count, double& s, double& d, double scale) override
    {
      ++calls;
      lastCount = count;
      lastScale = scale;
      s = start;
      d = step;
      return step != 0.0;
    }
  };
}

TEST(MAudioPluginBase, AddParameterNamesAndOwners)
{
  MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")}, other{MPluginCreateParams("TestModule", "")};
  MParameterWithGUI a, b, c;
  a.Initialize(nullptr, "Gain", "", MStringT<60>());
  b.Initialize(&other, "Mix", "", MStringT<60>());
  c.Initialize(nullptr, "Drive", "", MStringT<60>());
  // The section would normally be part of the host name. With HostNameWithoutSection set, "Band 1"
  // must not appear, so the prefix "Dist" gives "Dist - Drive".
  c.InsertSectionName(MStringT<60>("Band 1"));
  c.SetFlag(MParameter::HostNameWithoutSection, true);
  // An empty prefix adds no separator: the host name is "Gain" alone.
  plugin.AddParameter(a, MStringT<60>());
  plugin.AddParameter(b, MStringT<60>("Out"));
  plugin.AddParameter(c, MStringT<60>("Dist"));
  ASSERT_EQ(plugin.GetAutomationCount(), 3);
  EXPECT_EQ(Text(plugin.GetAutomationName(0)), "Gain");
  EXPECT_EQ(Text(plugin.GetAutomationName(1)), "Out - Mix");
  EXPECT_EQ(Text(plugin.GetAutomationName(2)), "Dist - Drive");
  EXPECT_EQ(a.Owner, &plugin);
  EXPECT_EQ(b.Owner, &other); // an owner is kept
  EXPECT_EQ(c.Owner, &plugin);
}

TEST(MAudioPluginBase, InitializeParametersOrdersNumbersAndFlags)
{
  RecordingPlugin plugin;
  MAudioPluginBase other{MPluginCreateParams("TestModule", "")};
  MParameterWithGUI hidden1, visible1, hidden2, visible2, foreign;
  hidden1.SetFlag(MParameter::HostAutomatable, false);
  hidden2.SetFlag(MParameter::HostAutomatable, false);
  // An owner and an index set beforehand show that registration and numbering leave another
  // plug-in's parameter as it was.
  foreign.Owner = &other;
  foreign.HostIndex = 42;
  MParameterWithGUI* order[] = {&hidden1, &visible1, &hidden2, &visible2, &foreign};
  plugin.listed.assign(std::begin(order), std::end(order));
  plugin.InitializeParameters(0);
  // Automatable parameters come first and hidden ones after them, each group in the order of
  // registration. The foreign one is automatable, so it takes position 2 and makes the visible
  // count 3.
  MParameter* expected[] = {&visible1, &visible2, &foreign, &hidden1, &hidden2};
  ASSERT_EQ(plugin.GetAutomationCount(), 5);
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_EQ(plugin.GetAutomationParameter(i), expected[i]) << i;
    EXPECT_TRUE(expected[i]->HasFlag(MParameter::SeparateChange)) << i;
    // The foreign parameter still uses up its position: hidden1 follows it and gets HostIndex 3,
    // not 2.
    if (expected[i] != &foreign)
    {
      EXPECT_EQ(expected[i]->HostIndex, i);
    }
  }
  EXPECT_EQ(foreign.HostIndex, 42); // not ours to number
  EXPECT_EQ(plugin.GetHostVisibleCount(), 3);
  // Binding runs for every list position in ascending order, including the foreign and the hidden
  // parameters.
  EXPECT_EQ(plugin.bound, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MAudioPluginBase, ProcessGainAppliesTheRamp)
{
  struct Case
  {
    double start;
    double step;
    bool changes;
  };
  Case const cases[] = {
    {0.5, 0.125, true},      // ramp
    {2.0, 0.0, true},        // constant factor
    {1.0, 0.0, false},       // unity: untouched
    {1.0 + 1e-11, 0.0, false},
    {0.25, 1e-11, true},     // negligible step: start alone
  };
  for (Case const& c : cases)
  {
    MAudioPluginBase plugin{MPluginCreateParams("TestModule", "")};
    RampParameter gain;
    gain.start = c.start;
    gain.step = c.step;
    std::vector<float> left(8), right(8);
    for (int i = 0; i < 8; ++i)
    {
      // Values differ by sample and by channel, so a shifted ramp or mixed-up channels would show.
      // At i = 3 the samples are 4 and -2, and the first case's factor 0.5 + 3 * 0.125 = 0.875
      // makes them 3.5 and -1.75.
      left[i] = float(i + 1);
      right[i] = -float(i + 1) * 0.5f;
    }
    // ProcessGain works in place, so the inputs are copied first for the comparison.
    std::vector<float> l0 = left, r0 = right;
    float* channels[] = {left.data(), right.data()};
    plugin.ProcessGain(gain, channels, 2, 8, 0.75);
    // The parameter is asked once per block, not once per channel; a second call could advance a
    // real ramp twice.
    EXPECT_EQ(gain.calls, 1);
    EXPECT_EQ(gain.lastCount, 8);
    EXPECT_EQ(gain.lastScale, 0.75);
    for (int i = 0; i < 8; ++i)
    {
      double factor = std::fabs(c.step) >= 1e-10 ? c.start + i * c.step : c.start;
      if (!c.changes)
        factor = 1.0;
      EXPECT_NEAR(left[i], l0[i] * factor, 1e-5) << c.start << " " << i;
      EXPECT_NEAR(right[i], r0[i] * factor, 1e-5) << c.start << " " << i;
      if (!c.changes)
      {
        // Unity gain has to leave the samples exactly equal, which the tolerance above would not
        // prove.
        EXPECT_EQ(left[i], l0[i]);
        EXPECT_EQ(right[i], r0[i]);
      }
    }
  }
}

// The plug-in is its own MIDI processor: its record sends MIDI through the plug-in's output hook, and events reach
// the sub-processors registered with it.
TEST(MAudioPluginBase, IsItsOwnMIDIProcessorAndOutput)
{
  struct SendingPlugin : MAudioPluginBase
  {
    SendingPlugin() : MAudioPluginBase(MPluginCreateParams("TestModule", "")) {}
    std::vector<int> sent;
    void GenerateMIDIEvent(int offset, char* data) override
    {
      sent.push_back(offset);
      // The cast matters where char is signed: 0x92 would otherwise be stored as -110.
      sent.push_back(static_cast<unsigned char>(data[0]));
    }
  };
  struct Listener : MMIDIProcessorBase
  {
    int programs = 0;
    int bends = 0;
    void ProcessProgramChange(int, double, char, char) override { ++programs; }
    void ProcessPitchBend(int, double, char, double) override { ++bends; }
  };

  SendingPlugin plugin;
  ASSERT_EQ(plugin.GetOwnRecord().MIDIGenerator, static_cast<MMIDIOutBase*>(&plugin));
  // Offset 20 is passed through, and the status byte is note-on 0x90 combined with channel 2,
  // giving 0x92.
  plugin.GetOwnRecord().MIDIGenerator->GenerateNote(20, 2, 60, 1.0, true);
  EXPECT_EQ(plugin.sent, (std::vector<int>{20, 0x92}));

  Listener listener;
  plugin.AddSubProcessor(listener);
  // The explicit char conversions are needed because 0xC0 and 0xE0 do not fit a signed char and
  // braces reject narrowing. A program change has one data byte, so the third byte here is only
  // filler.
  char const program[3] = {char(0xC0), 5, 0};
  char const bend[3] = {char(0xE0), 0, 96};
  plugin.ProcessMIDIEvent(0, program);
  plugin.ProcessMIDIEvent(0, bend);
  EXPECT_EQ(listener.programs, 1);
  EXPECT_EQ(listener.bends, 1);

  // A fresh plug-in knows no transport yet; the library tempo starts at 120.
  EXPECT_EQ(plugin.transport.tempo, -1.0);
  EXPECT_EQ(plugin.transport.position, -1.0);
  // GlobalTempo is shared by the whole process, so this holds only while no earlier test in the
  // program has changed it.
  EXPECT_EQ(MMIDIState::GlobalTempo.load(), 120.0);
}
