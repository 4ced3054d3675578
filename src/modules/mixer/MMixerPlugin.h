#pragma once

// The mixer module: a variable number of input buses (as the grid routes them) into one output. Each input has a
// panel of mute, solo, volume, gain and panorama; every input after the first joins the sum of the earlier ones
// either by plain addition or through a signal merger mode (modulation, ring modulation, frequency shift,
// convolution and others) with its own dry/wet and depth.
//
// Threads: construction and feature set-up on the main thread; set-up under the core's set-up locks; the block and
// voice paths on the audio thread (no allocation: the scratch is sized at set-up to the block limit, and every
// merger is prepared for all modes, so a mode change re-initialises it in place).

#include "audio/delays/MSignalMerger.h"
#include "kernel/containers/MList.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterGain.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueScales.h"

#include <limits>
#include <vector>

class MMixerPlugin : public MAudioPlugin
{
public:
  /// The input sets a mixer without a parent has: the product's grid line count.
  static constexpr int DefaultInputCount = 6;
  /// The merge modes the Mode parameter offers (the merger's first eight).
  static constexpr int ModeCount = 8;

  /// One input's panel: its header group and its parameters.
  class MInputParameters : public MParameterGroup
  {
  public:
    /// Ranges and defaults of the construction; the plain-mixing volume already 0..2 at 1, so a path that reads it
    /// unregistered passes the input at unity.
    MInputParameters();

    MParameterBool Mute;
    MParameterBool Solo;
    /// Read by the block path; registered only when the core does not play voices.
    MParameterVolumeSqrT<MValueScalePowerT<MValueVolumeSqr, 2>> VolumePlain;
    /// Read by the voice path; registered only when the core plays voices.
    MParameterVolumeSqrT<MValueVolumeSqr> VolumeVoice;
    MParameterGainT<MValueGainCO> Gain;
    MPanParameter Panorama;
    MParameterDoubleT<MValueDryWet, double> DryWet;
    MParameterDoubleT<MValuePercents, double> Depth;
    MParameterEnumT<MSignalMergerMode> Mode;
  };

  /// The mergers, one per input bus (entry 0 is set up but never merges into).
  struct MVoice
  {
    MList<MSignalMerger, 6> Mergers;
  };

  /// ID "MMixer", group "Tools"; no input sets until the features are initialised. [main thread; allocates]
  explicit MMixerPlugin(MPluginCreateParams const& params);
  ~MMixerPlugin() override;

  /// Plain mixing and the merge modes (module description above); without an input bus the output is cleared.
  /// [audio thread; no allocation]
  void ProcessBasicPlugin(float** in, float** out, int samples) override;
  /// No tail.
  int GetTailSamples() override { return 0; }
  /// The core's features, then one panel per grid line (the parent's line count); no parameter asks for the
  /// change notification. [main thread; allocates]
  void InitializePluginFeatures() override;
  /// One merger per input bus (at most one per input set), prepared for every mode and set to "Mix"; the scratch
  /// for the block limit. [set-up; allocates]
  void SetupBasicPlugin() override;
  /// The core's change notification, then the per-block update of each used input's volume, gain and panorama
  /// that has a modulation processor. [audio thread]
  void ProcessVoicesBefore(int samples) override;
  /// Voice mixing: additive only (no merge modes), with each parameter's voiced value. Returns 0.
  /// [audio or worker thread; no allocation once set up]
  int ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int samples, char flag) override;

  /// The number of input buses processing uses: the bus count, at most the number of input sets and of mergers.
  int GetUsedInputCount() const noexcept;
  /// How often merger `index` was initialised since the last set-up (set-up itself counts once). [any thread]
  int GetMergerInitializeCount(int index) const noexcept;

  MList<MInputParameters, 6> InputSets;
  MVoice Voice;

private:
  /// Whether the core plays voices (feature flag 0x80): decides which volume and which parameters register.
  bool PlaysVoices() const noexcept;
  int ProcessedChannels() const noexcept;
  /// Input `j` takes part in this block.
  [[gnu::always_inline]] inline bool TakesPart(int j, bool soloed) const noexcept;
  bool AnySolo(int used) const noexcept;
  /// One stretch of at most the scratch length.
  void ProcessStretch(float** in, float** out, int samples, int used);
  /// Whether input set `index` is only scaled this block (volume, gain and panorama held, panorama centred), with
  /// the factor; its held ramps are then taken.
  [[gnu::always_inline]] inline bool HeldFactor(int index, int samples, float& factor);
  /// HeldFactor's answer for an input set and the values it came from: the processing and previous values of the
  /// plain volume, the gain and the panorama (NaN first: nothing matches before the first answer).
  struct HeldInput
  {
    double Values[6] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0, 0.0, 0.0};
    float Factor = 1.0f;
    bool Held = false;
  };
  /// Whether a value of `set` now differs in its bits from the kept ones.
  [[gnu::always_inline]] static inline bool HeldValuesDiffer(MInputParameters const& set,
                                                             HeldInput const& kept) noexcept;
  /// HeldFactor for values that differ from the kept ones: tests them, keeps them and the answer. Out of line, so
  /// that the kept answer costs no stack frame.
  [[gnu::noinline]] bool FindHeldFactor(MInputParameters& set, HeldInput& kept, int samples, float& factor);
  /// One per input set, sized with them. [audio thread after the features are initialised]
  std::vector<HeldInput> m_heldInputs;
  int m_heldInputCount = 0;

  /// The scratch channels and their storage, sized at set-up.
  std::vector<float> m_scratch;
  std::vector<float*> m_scratchChannels;
  int m_scratchSamples = 0;
  std::vector<int> m_initializeCounts;
};

/// The basic build: the same module, marked basic by its creator.
class MMixerPluginBasic final : public MMixerPlugin
{
public:
  using MMixerPlugin::MMixerPlugin;
  ~MMixerPluginBasic() override;
};

/// A new MMixerPlugin (basic build); the caller owns it.
MAudioPlugin& MMixerPluginBasicInterface(MPluginCreateParams& params);
