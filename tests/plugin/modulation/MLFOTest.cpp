// Modulators: creation among the plug-in's features (MIDI processors, the side-chain bus), registration, the
// running phase and its MIDI restart, and the stored settings item.

#include "data/xml/MXmlStore.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <string>

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) {}
  };

  std::string Attribute(MXmlItem& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name)) ? Text(item.GetAttribute().GetString()) : std::string("<none>");
  }
}

TEST(MLFO, CreatedModulatorsJoinTheMIDIProcessorsAndRegister)
{
  Plugin plugin;
  plugin.LFOCount = 2;
  plugin.InitializePlugin();
  ASSERT_EQ(plugin.LFOs.GetCount(), 2);
  EXPECT_EQ(plugin.LFOs.GetItem(1).Index, 1);
  EXPECT_EQ(plugin.subProcessors.GetCount(), 2);
  EXPECT_EQ(plugin.subProcessors[1], &plugin.LFOs.GetItem(1));
  int const enabled = plugin.GetParameterByIDIfExists(MStringT<60>("Modulators - Mod 2 - Enabled"));
  ASSERT_GE(enabled, 0);
  EXPECT_EQ(plugin.GetAutomationParameter(enabled), &plugin.LFOs.GetItem(1).Enabled);
  EXPECT_FALSE(plugin.LFOs.GetItem(1).Enabled.HasFlag(MParameter::HostAutomatable)) << "never a host parameter";
  EXPECT_GE(plugin.GetParameterByIDIfExists(MStringT<60>("Modulators - Mod 1 - Frequency")), 0);
  EXPECT_TRUE(plugin.ModulatorsCreated);

  // Without targets no modulator needs processing, switched on or not.
  plugin.LFOs.GetItem(0).Enabled.SetParameterEdited(1.0);
  EXPECT_FALSE(plugin.AnyLFOProcessing.load());
}

TEST(MLFO, PhaseRunsAtTheFrequencyAndRestartsOnANote)
{
  Plugin plugin;
  plugin.CreateLFOs(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  plugin.SampleRate = 48000.0;
  lfo.Initialize();
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
  lfo.Process(nullptr, 0, 0);
  EXPECT_DOUBLE_EQ(lfo.PhaseIncrement, 1.0 / 48000.0) << "priming sets the increment only";
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 1.0);
  lfo.Process(nullptr, 480, 2);
  EXPECT_NEAR(lfo.OscillatorPhase, 0.01, 1e-12);
  lfo.phase = 0.25;
  lfo.MIDIReset();
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.25);
  plugin.SampleRate = 0.0;
  lfo.Process(nullptr, 480, 2);
  EXPECT_DOUBLE_EQ(lfo.OscillatorPhase, 0.25) << "no rate yet: no movement, no division by zero";
}

TEST(MLFO, StoredSettings)
{
  Plugin plugin;
  plugin.CreateLFOs(1);
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(0);
  {
    MXmlItem item("LFO0");
    MXmlStore store(MXmlStore::Saving, item);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
    EXPECT_EQ(Attribute(item, "Frequency"), "1") << "a fresh modulator runs at 1 Hz, stored against 0.1";
    EXPECT_EQ(Attribute(item, "Mode"), "Normal");
    EXPECT_EQ(Attribute(item, "Enabled"), "<none>");
    EXPECT_EQ(Attribute(item, "ParameterRangesEnabled"), "0") << "off from construction, stored against on";
    EXPECT_EQ(item.GetExistingSubItem(MStringT<60>("MIDIReset")), nullptr) << "all retrigger settings at defaults";
  }
  {
    lfo.Mode = MLFOMode::Pitch;
    lfo.Enabled.SetParameterEdited(1.0);
    MXmlItem empty("LFO0");
    MXmlStore store(0, empty);
    lfo.StoreSettings(store);
    lfo.StoreParameters(store);
    EXPECT_EQ(lfo.Mode, MLFOMode::Normal);
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 0.1);
    EXPECT_FALSE(lfo.ParameterRangesEnabled);
    EXPECT_FALSE(lfo.Enabled.GetState());
  }
  for (int legacy : {1, 0})
  {
    MXmlItem item("LFO0");
    item.SetAttribute("Mode", MVariant(MStringT<60>("random")));
    item.GetSubItem(MStringT<60>("Envelope"))->SetAttribute("Enabled", MVariant(static_cast<signed char>(legacy)));
    item.GetSubItem(MStringT<60>("MIDIReset"))->SetAttribute("Phase", MVariant(0.5));
    item.SetAttribute("Frequency", MVariant(500.0));
    MXmlStore store(0, item);
    lfo.StoreSettings(store);
    EXPECT_EQ(lfo.Mode, legacy ? MLFOMode::Envelope : MLFOMode::Normal) << "the older switch decides";
    EXPECT_DOUBLE_EQ(lfo.phase, 0.5);
    EXPECT_DOUBLE_EQ(double(lfo.Frequency.Value.GetValue()), 100.0) << "limited to the range";
  }
}
