#pragma once

// What the multiband tests share: a ratio band whose latency, tail and sleep a test sets, and a multiband plug-in of
// six such bands, initialised and set up at a rate on stereo buses.

#include "modules/multiband/MAudioPluginMB.h"
#include "modules/ratio/MRatioPlugin.h"

#include <cmath>
#include <memory>
#include <stdexcept>

namespace MultibandTest
{
  /// A ratio module whose latency, tail and sleep the test chooses.
  struct Band : MRatioPlugin
  {
    using MRatioPlugin::MRatioPlugin;
    int latency = 0;
    int tail = 0;
    int silence = 0;
    bool sleepless = false;
    /// Pieces processed and set-ups run; a piece throws a standard exception while `throwStandard` is set.
    int processed = 0;
    int setups = 0;
    bool throwStandard = false;
    void ProcessBasicPlugin(float** in, float** out, int n) override
    {
      ++processed;
      if (throwStandard)
        throw std::runtime_error("band failed");
      MRatioPlugin::ProcessBasicPlugin(in, out, n);
    }
    void SetupBasicPlugin() override
    {
      ++setups;
      MRatioPlugin::SetupBasicPlugin();
    }
    int GetLatency() override { return latency; }
    int GetTailSamples() override { return tail; }
    int GetSilenceDetectionSamples() override { return silence; }
    void PerformDetectSleepOnSilenceAvailable() override
    {
      MRatioPlugin::PerformDetectSleepOnSilenceAvailable();
      if (sleepless)
        FeatureSwitches &= ~SleepOnSilenceAvailable;
    }
  };

  /// A multiband plug-in of six ratio bands; `features` replaces the feature word before the bands exist.
  struct Plugin : MAudioPluginMB
  {
    explicit Plugin(std::uint16_t features = InitialFeatureFlags, std::uint32_t presetStructureBits = 0)
        : MAudioPluginMB(MPluginCreateParams("MultibandTest", ""))
    {
      InitializePluginID(MStringT<60>("MTestMB"), MStringT<60>("Tools"));
      FeatureFlags = features;
      StructureFlags |= presetStructureBits;
      CreateBandPlugins<Band>(6, false);
    }
    bool modulatorSideChain = false;
    bool ModulatorAnalysesSideChain() const noexcept override { return modulatorSideChain; }
    Band& band(int i) { return static_cast<Band&>(GetBandPlugin(i)); }
  };

  /// The plug-in initialised and set up at `rate` on stereo buses.
  struct Fixture
  {
    std::unique_ptr<Plugin> owned;
    Plugin& p;
    explicit Fixture(double rate = 48000.0, std::uint16_t features = MAudioPluginMB::InitialFeatureFlags)
        : owned(std::make_unique<Plugin>(features)), p(*owned)
    {
      p.InitializePlugin();
      p.HostSampleRate = rate;
      p.HostChannels = 2;
      p.Setup();
    }
    /// The crossover rebuilt for kind `kind` (its parameter set as the host would, without the edit handler).
    void Build(int kind, int slope = MCrossoverGeneralizedType::Slope24)
    {
      p.CrossoverTypeParameter.Value.SetIndex(kind);
      p.CrossoverAnalogMode.Value.SetIndex(slope);
      p.ReInitializeCrossover(false, true);
    }
    double Hz(int limit) { return std::pow(10.0, p.BandLimits.GetItem(limit).GetProcessingValue()); }
  };
} // namespace MultibandTest
