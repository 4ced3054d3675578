// The sub-systems in set-up and in the processing chain: set-up initialises the multi-parameters and primes the
// enabled modulators; the block preparation raises the modulator and multi-parameter flags only when they have
// work and then cuts pieces at the modulation block size; each piece runs the enabled modulators.

#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", ""))
    {
      LFOCount = 2;
      InitializePlugin();
      HostSampleRate = 48000.0;
      HostChannels = 2;
    }
    void ProcessBasicPlugin(float**, float**, int) override {}
  };
}

TEST(MAudioPluginSubSystems, SetupInitialisesMultiParametersAndPrimesEnabledModulators)
{
  Plugin plugin;
  MMultiParameter& multi = plugin.MultiParameters.GetItem(0);
  multi.Value.SetEditedAndProcessing(0.8);
  multi.CurrentValue = 0.1;
  multi.SwitchMoving = true;
  plugin.LFOs.GetItem(0).Enabled.SetParameterEdited(1.0);
  plugin.LFOs.GetItem(1).PhaseIncrement = 7.0;
  plugin.Setup();
  EXPECT_DOUBLE_EQ(multi.CurrentValue, 0.8);
  EXPECT_FALSE(multi.SwitchMoving);
  EXPECT_DOUBLE_EQ(multi.SwitchPosition, 1.0);
  EXPECT_DOUBLE_EQ(plugin.LFOs.GetItem(0).PhaseIncrement, 1.0 / 48000.0) << "primed at the processing rate";
  EXPECT_DOUBLE_EQ(plugin.LFOs.GetItem(0).OscillatorPhase, 1.0) << "priming moves nothing";
  EXPECT_DOUBLE_EQ(plugin.LFOs.GetItem(1).PhaseIncrement, 0.0) << "switched off: reset, not primed";
  EXPECT_FALSE(plugin.AnyLFOProcessing.load()) << "no modulator has a target";
  EXPECT_FALSE(plugin.AnyMultiParameterProcessing.load());
}

TEST(MAudioPluginSubSystems, BlockPreparationFlagsAndPieces)
{
  Plugin plugin;
  plugin.Setup();
  plugin.GetRootRecord().MaxLFOBlockSize = 64;
  plugin.PreProcessAudioInitial(1024);
  EXPECT_FALSE(plugin.LFOActive);
  EXPECT_FALSE(plugin.MultiParameterMeter);
  EXPECT_EQ(plugin.InterpolationStep, plugin.MaxBlockSize) << "nothing to modulate: whole blocks";

  // With work flagged (as targets would flag it), an enabled modulator cuts the block and runs per piece.
  MAudioPlugin::MLFO& lfo = plugin.LFOs.GetItem(1);
  lfo.Enabled.SetParameterEdited(1.0);
  plugin.AnyLFOProcessing.store(true);
  plugin.PreProcessAudioInitial(1024);
  EXPECT_TRUE(plugin.LFOActive);
  EXPECT_EQ(plugin.InterpolationStep, 64);
  lfo.OscillatorPhase = 0.0;
  std::vector<float> samples(480, 0.0f);
  float* channels[2] = {samples.data(), samples.data()};
  plugin.ProcessAudio(channels, channels, 480);
  EXPECT_NEAR(lfo.OscillatorPhase, 0.01, 1e-12) << "1 Hz over 480 samples at 48 kHz";
  EXPECT_DOUBLE_EQ(plugin.LFOs.GetItem(0).OscillatorPhase, 1.0) << "switched off: not run";

  plugin.ModulatorsCreated = false;
  plugin.PreProcessAudioInitial(1024);
  EXPECT_FALSE(plugin.LFOActive) << "the modulators' switch stops them";

  plugin.AnyMultiParameterProcessing.store(true);
  plugin.MultiParameters.GetItem(2).Mode = MMultiParameterMode::Meter;
  plugin.PreProcessAudioInitial(1024);
  EXPECT_TRUE(plugin.MultiParameterMeter);
  EXPECT_FALSE(plugin.MultiParameterInterpolation);
  EXPECT_EQ(plugin.InterpolationStep, plugin.MaxBlockSize);
}
