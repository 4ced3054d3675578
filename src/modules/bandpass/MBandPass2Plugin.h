#pragma once

// The band-pass module: a high-pass stage and then a low-pass stage, each in a switchable panel with frequency, Q and
// a slope of 6 to 120 dB per octave (up to ten cascaded sections), then an output gain and a dry/wet mix. While
// frequency or Q move, the stage is redesigned for every sample of the block, so the response glides instead of
// jumping.
//
// Threads: construction and feature set-up on the main thread; set-up under the core's set-up locks; the change
// notification and the block path on the audio thread (no allocation: the states are sized at set-up).

#include "audio/equalizer/MEqualizerBase.h"
#include "audio/filters/MFIR.h"
#include "audio/filters/MFilter.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterFrequency.h"
#include "parameters/MParameterGain.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"

#include <vector>

class MBandPass2Plugin : public MAudioPlugin
{
public:
  /// The sections a stage may cascade.
  static constexpr int MaxSections = 10;
  /// Designs never go above this share of the sample rate.
  static constexpr double MaxFrequencyShare = 0.499;
  /// A glided section's output is held inside ±this.
  static constexpr double GlideLimit = 100000.0;

  using FrequencyParameter = MParameterFrequency_GetSetLogT<MParameterDoubleT<MValueFrequencyLog, double>>;
  using QParameter = MParameterDoubleT<MValueScalePowerT<MValueDouble2, 4>, double>;

  /// One filter stage: its designed sections and the number in use.
  struct MStage
  {
    MMultiFilter<MaxSections> Sections;
  };

  /// ID "MBandPass", group "Filter"; both panels off, no sections. [main thread; allocates]
  explicit MBandPass2Plugin(MPluginCreateParams const& params);
  ~MBandPass2Plugin() override;

  /// Copies the panel switches and designs the sections of each enabled stage from the processing values. A
  /// disabled stage keeps its sections. [audio thread; no allocation]
  void AnyChangeNotify() override;
  /// High-pass, low-pass (gliding while frequency or Q move, each glide ending on the new values at the block's
  /// last sample; not in a stage's first block after set-up), gain, dry/wet; both panels off: input × gain.
  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  /// The filters ring on: 16384 samples.
  int GetTailSamples() override { return 16384; }
  /// The core's features, then the parameters in host order. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// One cleared state per channel and stage, neither stage started. [set-up; allocates]
  void SetupBasicPlugin() override;

  /// Designs `sections` for slope index `slope` at `frequency` Hz (limited to 0.499 × `sampleRate`) and `q`:
  /// "Off" none, 1 one first-order section, 2 one second-order section at q, 3 and up the Butterworth cascade of
  /// slope − 2 + 1 sections, the first at q·√2 times its table Q (with `tableQ`, every section at its table Q).
  /// [any thread; no allocation]
  static void Design(MMultiFilter<MaxSections>& sections, bool highPass, int slope, double frequency, double q,
                     double sampleRate, bool tableQ) noexcept;

  MParameterDoubleT<MValuePercents, double> DryWet;
  MParameterGainT<MValueGainCO> Gain;
  MParameterGroup HighPass;
  FrequencyParameter HighPassFrequency;
  QParameter HighPassQ;
  MParameterEnumT<MHighPassType> HighPassSlope;
  MParameterGroup LowPass;
  FrequencyParameter LowPassFrequency;
  QParameter LowPassQ;
  MParameterEnumT<MLowPassType> LowPassSlope;
  bool HighPassEnabled = false;
  bool LowPassEnabled = false;
  MStage HighPassStage;
  MStage LowPassStage;
  /// Running state per channel of each stage.
  std::vector<MMultiFilter<MaxSections>::State> HighPassStates;
  std::vector<MMultiFilter<MaxSections>::State> LowPassStates;

private:
  int ProcessedChannels() const noexcept;
  /// One stage from `in` into `out` (the same arrays allowed) with its running states.
  void ProcessStage(bool highPass, float** in, float** out, int samples);

  /// Set at set-up, cleared by the stage's first block: until then a moved value is taken without a glide.
  bool m_highPassFresh = true;
  bool m_lowPassFresh = true;
};

/// The basic build: the same module, marked basic by its creator.
class MBandPass2PluginBasic final : public MBandPass2Plugin
{
public:
  using MBandPass2Plugin::MBandPass2Plugin;
  ~MBandPass2PluginBasic() override;
};

/// A new MBandPass2Plugin (basic build); the caller owns it.
MAudioPlugin& MBandPass2PluginBasicInterface(MPluginCreateParams& params);
