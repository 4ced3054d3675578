#pragma once

// MParameterModulation: the modulation of one continuous parameter as the parameter sees it. The parameter owns it
// (MParameterDoubleBase::EnableModulation asks its owner to make it), stores its settings in a "MOD" sub-item and
// asks it for each block's modulation; the plug-in core's MModulationProcessor implements it.

#include "kernel/strings/MString.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

class MModulationManagerVoice;
class MParameterRegistry;
class MXmlStore;

/// The voice a block of per-sample values is asked for (polyphonic modulators keep one state per voice).
struct MVoiceInfo
{
  int Voice = 0;
  /// The note the voice plays (0..127), its MIDI channel (0..15) and its velocity (0..1).
  int Note = 0;
  int Channel = 0;
  double Velocity = 0.0;
  /// The voice's own 48-bit generator state, stepped with MRandT::Step by draws that take a voice (mutable: voices
  /// are passed as const pointers).
  mutable std::uint64_t Random = 0;
  /// The voice's modulation streams and analog drift curves (plugin/modulation/MModulationManager.h), prepared by
  /// whoever processes the voice; null when the voice has none (sources then read as switched off and the
  /// per-sample drift is left out). Not owned.
  MModulationManagerVoice* ModulationVoice = nullptr;
};

class MParameterModulation
{
public:
  MParameterModulation() = default;
  virtual ~MParameterModulation() = default;
  MParameterModulation(MParameterModulation const&) = delete;
  MParameterModulation& operator=(MParameterModulation const&) = delete;

  /// Adds the modulation's own parameters (its depth) to the plug-in's host list under `section`, after the
  /// parameter it modulates. [main thread; allocates]
  virtual void AddParametersToPlugin(MParameterRegistry& plugin, MStringT<60> const& section) = 0;

  /// Adds the parameter's modulation for `voice` to `count` ratios in place and keeps them in 0..1 (KeepInRange; in
  /// the linear frequency domain through AddLinearFrequency). A ratio that is not a number counts as 0.
  /// [audio thread; no allocation, no lock]
  virtual void GenerateModulation(MVoiceInfo const& voice, float* ratios, int count) const noexcept = 0;

  /// The voice's modulation for a block of `count` samples, constant over the block: in ratio units, or in units of
  /// 10000 Hz in the linear frequency domain. [audio thread; no allocation, no lock]
  virtual double GetModulationValue(MVoiceInfo const& voice, int count) const noexcept = 0;

  /// Writes `count` per-sample modulation values of `voice` (the offsets GenerateModulation adds); zeros here.
  /// [audio thread; no allocation]
  virtual void GenerateModulationValues(MVoiceInfo const& voice, float* values, int count) const noexcept
  {
    (void)voice;
    for (int k = 0; k < count; ++k)
      values[k] = 0.0f;
  }

  /// Whether analog drift modulates the parameter (even without sources); none here. [audio thread; no lock]
  virtual bool IsAnalogDriftEnabled() const noexcept { return false; }
  /// Whether the modulation cannot change within a block, so per-voice processing may take one value per block;
  /// not known here, so false. [audio thread; no lock]
  virtual bool IsConstantAlways() const noexcept { return false; }

  /// The ratio `ratio` moved by `modulation` units of 10000 Hz on the exponential 20 Hz .. 20 kHz scale: the
  /// frequency stays inside that range and comes back as a ratio of the scale. [any thread]
  static double AddLinearFrequency(double ratio, double modulation) noexcept
  {
    double frequency = std::exp(ratio * 6.907755278982137 + 2.995732273553991) + modulation * 10000.0;
    // fmax/fmin pass a NaN frequency to the bound instead of into ln.
    frequency = std::fmin(std::fmax(frequency, 20.0), 20000.0);
    return std::log(frequency) * 0.14476482730108395 - 0.4336766652213271;
  }

  /// A modulated ratio brought back into 0..1: wrapped around (circular) or clamped. Not a number counts as 0, an
  /// infinity wraps to 0, so nothing outside the range reaches a value. [any thread]
  static double KeepInRange(double ratio, bool circular) noexcept
  {
    if (std::isnan(ratio))
      return 0.0;
    if (circular)
    {
      if (!std::isfinite(ratio))
        return 0.0;
      double shifted = ratio + 10.0;
      return shifted - std::floor(shifted);
    }
    return std::clamp(ratio, 0.0, 1.0);
  }

  /// The domain value of the linear frequency domain (Domain).
  static constexpr int LinearFrequencyDomain = 1;

  /// Saves or loads the modulation's settings as attributes of the store's item (the parameter's "MOD" sub-item).
  /// [main thread, under the plug-in's locks; allocates]
  virtual void Store(MXmlStore& store) = 0;

  /// Modulation is switched on (the default).
  bool Enabled = true;
  /// Circular modulation: values that leave 0..1 wrap around instead of stopping at the ends.
  bool Circular = false;
  /// Number of active rows of modulation items (0..4; the stored "Count").
  int SourceCount = 0;
  /// How the modulation adds to a ratio: LinearFrequencyDomain in Hz on the 20 Hz .. 20 kHz scale, any other
  /// value in plain ratio units.
  int Domain = 0;
};
