#pragma once

// The volume and panorama module: output gain, volume, separate left and right gains, a panorama with an adjustable
// pan law and a stereo widening on one stereo bus. No latency, no tail, no signal state; the gain parameters keep
// their previous processing values, so a change ramps over the block it arrives in.
//
// Threads: construction and feature set-up on the main thread; the block and voice paths on the audio thread
// (no allocation).

#include "plugin/MAudioPlugin.h"

#include <limits>

class MVolumePanoramaPlugin : public MAudioPlugin
{
public:
  /// One input bus, one output bus; ID "MSFVolumePanorama", group "Filter". [main thread; allocates]
  explicit MVolumePanoramaPlugin(MPluginCreateParams const& params);
  ~MVolumePanoramaPlugin() override;

  /// Gain, volume, the left gain, then on a stereo pair the right gain and the panorama with its law, then the
  /// widening with power compensation; without an input the outputs are cleared. [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  int GetTailSamples() override { return 0; }
  /// The core's features, then the parameters in host order. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// The core's change notification, then the per-block update of each parameter with a modulation processor.
  void ProcessVoicesBefore(int samples) override;
  /// Per voice: gain, volume, panorama with its law, then the left and right gains (not per voice) and the
  /// widening. Returns 0. [audio thread; no allocation]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

  MParameterVolumeSqrT<MValueVolumeSqr> Volume;
  MParameterGainT<MValueGainCO> Gain;
  MPanParameter Panorama;
  MPanLawParameter PanoramaLaw;
  MParameterGainT<MValueGainCO> GainLeft;
  MParameterGainT<MValueGainCO> GainRight;
  MWidthParameter Widening;

private:
  /// Without an input the processed output channels are cleared.
  void ClearOutputs(float** out, int samples);
  /// A stereo block with every level, the panorama and the widening held: the gains folded into one factor per
  /// channel and applied with the panorama in one pass (a copy at unity). False, having changed nothing, otherwise.
  bool ProcessHeldStereo(float** in, float** out, int samples);
  /// The pan law's factor of the processing value, 1 within 1e-5 of unity; kept while the law holds.
  double LawFactor();
  double m_lawDecibels = std::numeric_limits<double>::quiet_NaN();
  double m_lawFactor = 1.0;
  /// The held path's folded channel factors and the processing values of Gain, Volume, Gain left and Gain right
  /// they came from (NaN: none yet): a held factor is a function of its value alone.
  double m_heldValues[4] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0};
  float m_heldLeft = 1.0f;
  float m_heldRight = 1.0f;
};

/// The basic build: the same module, marked basic by its creator.
class MVolumePanoramaPluginBasic final : public MVolumePanoramaPlugin
{
public:
  using MVolumePanoramaPlugin::MVolumePanoramaPlugin;
  ~MVolumePanoramaPluginBasic() override;
};

/// A new MVolumePanoramaPlugin (basic build); the caller owns it.
MAudioPlugin& MVolumePanoramaPluginBasicInterface(MPluginCreateParams& params);
