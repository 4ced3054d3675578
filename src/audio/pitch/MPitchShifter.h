#pragma once
// Pitch shifting in the frequency domain with peak locking: the spectrum is cut into regions around its peaks,
// each region moves as a whole to its peak's shifted frequency, all its bins taking the peak's phase rotation, and
// the spectral envelope can keep the formants in place.
//
// - MFrequencyTransformer: the analysis of MPitchFFTBase plus the synthesis; a Voice holds one output channel's
//   running phases.
// - MPitchFFTPeak: runs the analysis on every frame of an overlap-add processor and hands the frame to the hooks.
// - MPitchShifter: the complete shifter (overlap 0.75, synthesis window).
// Threads: Initialize, Actualise and Voice::Clear at set-up; frames on one thread at a time allocate nothing.
#include "audio/pitch/MPitchDetector.h"
#include "audio/spectral/MAudioFFTProcessor.h"

/// A compile-time flag as a type.
template<char V>
struct MBoolValue
{
  static constexpr char Value = V;
};

class MFrequencyTransformer : public MPitchFFTBase
{
public:
  /// One output channel's phases (N/2) and its frame flags.
  struct Voice
  {
    /// Phases sized to fftSize/2 and zeroed, both flags cleared. [set-up] Allocates.
    void Clear(int fftSize);
    MStaticList<double, 0> Phases;
    bool Silent = false;
    bool ShiftingDown = false;
  };

  /// A frame whose peak magnitude is below this counts as silent.
  static constexpr double SilentLimit = 1.0;

  /// The detector's set-up, then the synthesis arrays sized to N/2. [set-up] Allocates.
  void Initialize(double overlap, double sampleRate, int fftSize);

  /// Synthesises one frame of N floats into `spectrum` from the last analysis: every peak region moved by `ratio`
  /// (in pitch-aware mode the regions below the fundamental kept or dropped), magnitudes times `gain`, with
  /// Flag::Value 1 the formant correction by the spectral envelope (keepFormants 0 moves the formants with the
  /// pitch, 1 keeps them; the envelope is read at the position times formantShift, the factor capped at 100).
  /// With `add` the frame is added to the spectrum. [audio thread] No allocation.
  template<class Flag>
  void SynthesizePitchShiftT(double ratio, double gain, double keepFormants, double formantShift, Voice& voice,
                             float* spectrum, Flag const& flag, char add);
  /// Writes (or adds) the synthesis magnitudes with the voice's phases into bins 1 .. N/2 − 1.
  void FinishSynthesis(Voice& voice, float* spectrum, char add);

  MStaticList<float, 0> Envelope;
  MStaticList<double, 0> SynthesisMagnitudes;
  MStaticList<double, 0> Cosines;
  MStaticList<double, 0> Sines;
  MStaticList<double, 0> PhaseScratch;
  int PeakCount = 0;
  MStaticList<int, 0> Peaks;
  MStaticList<int, 0> RegionBounds;
  bool DetectPitch = false;
  bool KeepBelowPitch = true;
  bool KillBelowPitch = false;
};

extern template void MFrequencyTransformer::SynthesizePitchShiftT<MBoolValue<0>>(double, double, double, double, Voice&,
                                                                                 float*, MBoolValue<0> const&, char);
extern template void MFrequencyTransformer::SynthesizePitchShiftT<MBoolValue<1>>(double, double, double, double, Voice&,
                                                                                 float*, MBoolValue<1> const&, char);

class MPitchFFTPeak : public MAudioFFTProcessor
{
public:
  using MAudioFFTProcessor::Actualise;
  /// The processor's reset, then the transformer initialised for the processor's geometry.
  void Reset() override;
  /// The processor's Actualise, then the transformer initialised for `sampleRate`. [set-up] Allocates.
  virtual void Actualise(double sampleRate);
  /// The autocorrelation estimate of the raw frame.
  void ProcessBeforeWindowing(int size, float* frame) override;
  /// Analysis (pitch decision when asked), peaks, envelope, then DoTransformation, DoPitchShifting and
  /// DoTransformationAfter.
  void ProcessFFT(int size, float* spectrum) override;
  /// Clears the spectrum.
  virtual void DoTransformation(int size, float* spectrum);
  virtual void DoTransformationAfter(int size, float* spectrum);
  virtual void DoPitchShifting(float* spectrum);

  MFrequencyTransformer Transformer;
};

class MPitchShifter : public MPitchFFTPeak
{
public:
  /// Overlap 0.75 with the synthesis window.
  MPitchShifter();
  /// The plain form when formants move with the pitch, else the formant-corrected one; added to the cleared frame.
  void DoPitchShifting(float* spectrum) override;

  MFrequencyTransformer::Voice ShifterVoice;
  /// Output frequency over input frequency.
  double PitchRatio = 1.0;
  /// 0 moves the formants with the pitch, 1 keeps them in place.
  double KeepFormants = 1.0;
  /// The envelope is read at the corrected position times this factor.
  double FormantShift = 1.0;
};
