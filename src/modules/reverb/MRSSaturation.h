#pragma once

// Colour and noise processors of the reverb structure language: "sat"/"saturation" (a waveshaper followed by a fixed
// −1.5 dB) and "noise" (uniform noise in [0, 1) that ignores its input; inside "mul" it is an amplitude modulator).
//
// Threads: none of their own; a processor is used by the thread that runs its tree. Initialize allocates (per-channel
// states grow), processing never does.

#include "audio/saturation/MSaturation.h"
#include "kernel/system/MRandom.h"
#include "modules/reverb/MRSProcessor.h"

#include <vector>

namespace MRS
{
  /// "sat(mix;shape)": out = ((1 − mix) × x + mix × shaped(x)) × 0.84139514, the shape one of MSaturation's nine
  /// (0 Soft1 … 8 Clip3 with folding), drive 0, without normalisation or anti-aliasing. A negative mix (the default)
  /// is drawn from channel 0's Settings at every initialisation.
  class Saturation : public Processor
  {
  public:
    /// The shaper set up for shape 0.
    Saturation();

    /// Field 1: mix, not limited (always read); field 2: the shape as an integer, limited to [0, 8].
    void LoadParameters(MStringT<60> text) override;
    /// Every state cleared.
    void Reset() override;
    /// Channel 0 only: the shaper for `Shape`, the mix (drawn when negative), and one cleared state per channel of
    /// the record's channelCount. Other channels return at once. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    /// 10^(−1.5/20) in single precision.
    static constexpr float OutputGain = 0.84139514f;

    int Shape = 0;
    double Mix = -1;
    MSaturation Shaper;
    std::vector<MSaturationState> States;
  };

  /// "noise": out[i] = a unit draw of its own generator, rounded to float; the input is not read. One generator for
  /// all channels, seeded from the clock at construction (milliseconds, low 32 bits) and never reset, so channels
  /// processed in turn get successive, different noise.
  class Noise : public Processor
  {
  public:
    Noise() noexcept;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel, channel 0 first.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    MRand Random;
  };
} // namespace MRS
