#pragma once

// MAudioAmp: a small amplifier-stage model. Optional 8-times oversampling (zero-stuffing and a 16th-order
// Butterworth low-pass each way), a normalised clipping curve with an even-order term, added third and fifth
// harmonics, a hard limit for "Modern", a drive-dependent make-up gain and a 10 Hz DC-blocking high-pass.
//
// Threads: Initialize on the owner's set-up path; SetParameters and ProcessSamples on the audio thread under the
// owner's processing lock. One State per channel, owned by the caller.

#include "audio/filters/MFilter.h"
#include "audio/pitch/MPitchCorrectionComputer.h"
#include "audio/saturation/MSaturation.h"

#include <cstdint>

class MAudioAmp
{
public:
  struct Type
  {
    enum Enum : int
    {
      Vintage1 = 0, Vintage2 = 1, Modern = 2
    };
    static constexpr int Count = 3;
    static char const* const Names[3];
  };

  /// One channel's filter and saturation memory; zero-filled (value-initialised) to clear.
  struct State
  {
    MFilterState HighPass;
    MFilterState Up[10];
    MFilterState Down[10];
    MSaturationState Saturation;
  };

  MFilter HighPass;
  MFilter LowPass[10];
  std::int32_t LowPassCount = 10;
  MSaturation Saturation;
  MHarmonicGenerator<5>::Settings Harmonics;
  float OutputGain = 1.0f;
  double SampleRate = 0.0;
  std::int32_t Type = Type::Vintage1;
  char Oversample = 0;

  MAudioAmp();

  /// Designs the high-pass and the oversampling cascade (with its fused pairs made here, so processing never
  /// allocates). Call on every sample-rate change. [set-up] Allocates the first time.
  void Initialize(double sampleRate);
  /// Curve, harmonics and make-up gain. A negative type acts as "Vintage 2", one above 2 as "Modern". Cheap when
  /// nothing changed. [audio thread] No allocation.
  void SetParameters(Type::Enum type, double drive, double character, char oversample);
  /// One channel; `in` and `out` may be the same buffer. [audio thread] No allocation without oversampling, nor up
  /// to 128 samples with it; above, the MTemp block that ReserveScratch provides at set-up.
  void ProcessSamples(State& state, float const* in, float* out, int count);
  /// ProcessSamples of two channels (the same bits as two calls), their high-passes in one pass. Each `out` may be
  /// its `in`; the channels' blocks do not overlap. [audio thread] As ProcessSamples.
  void ProcessSamplesPair(State& state0, State& state1, float const* in0, float const* in1, float* out0, float* out1,
                          int count);

  /// Fills the scratch pools for blocks of up to maxBlock samples, so ProcessSamples allocates nothing. [set-up]
  static void ReserveScratch(int maxBlock, bool oversample);

private:
  /// Every stage but the closing high-pass.
  void ProcessBeforeHighPass(State& state, float const* in, float* out, int count);
};
