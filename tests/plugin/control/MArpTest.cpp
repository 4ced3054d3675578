// The arpeggiator's reset point: modulators with ArpReset restart at their MIDI-reset Phase, the others run on.

#include "plugin/MAudioPlugin.h"
#include "plugin/control/MArp.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      // Set ahead of InitializePlugin, because the test reaches into LFOs 0 to 2 right after
      // construction.
      LFOCount = 3;
      InitializePlugin();
    }
  };
}

TEST(MArp, ResetPointRestartsTheModulatorsThatAskForIt)
{
  Plugin plugin;
  MAudioPlugin::MArp arp(plugin);
  EXPECT_FALSE(arp.Enabled.GetState());
  EXPECT_EQ(arp.Channel.Value.GetValue(), 0);
  // An expected 0.9 means the oscillator was left alone. A Phase of 1.75 restarts at 0.75, so only
  // the fractional part counts.
  struct Case
  {
    bool arpReset;
    double phase, expected;
  } const cases[] = {{true, 0.25, 0.25}, {false, 0.5, 0.9}, {true, 1.75, 0.75}};
  for (int i = 0; i < 3; ++i)
  {
    MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(i);
    lfo.ArpReset = cases[i].arpReset;
    lfo.phase = cases[i].phase;
    // All three start at 0.9, which no restart in the table gives, so a missed or an unwanted
    // reset shows.
    lfo.OscillatorPhase = 0.9;
  }
  arp.ResetModulators();
  for (int i = 0; i < 3; ++i)
    EXPECT_DOUBLE_EQ(plugin.LFOs.GetItem(i).OscillatorPhase, cases[i].expected) << i;

  // Item 0 still has ArpReset on from the loop, so this Phase does reach the reset.
  plugin.LFOs.GetItem(0).phase = std::numeric_limits<double>::infinity();
  arp.ResetModulators();
  EXPECT_EQ(plugin.LFOs.GetItem(0).OscillatorPhase, 0.0) << "a hostile stored Phase gives 0";
}
