#pragma once

// MPitchCorrectionComputer: pulls a detected pitch (a MIDI note number with fractions) toward the nearest note a
// scale allows. A new target note fades the correction in over 1/rampStep samples; the offset between detected and
// target note is smoothed over smoothingTime samples, so quick movements such as vibrato pass while the mean is
// pulled to the target.
//
// Threads: none inside; the owner's audio thread calls ProcessPitch once per block. No allocation.

class MPitchCorrectionComputer
{
public:
  double speed = 0.5;        ///< 0..1: how fast a correction reaches full strength after a note change
  double depth = 0.5;        ///< 0..1: how closely the output follows the target note
  double sampleRate = 0.0;   ///< Hz, set by the owner
  int targetNote = -1;       ///< last ideal note, −1 none
  double detectedNote = -1.0;
  double correctedNote = -1.0;
  double ramp = 0.0;         ///< 0..1, strength of the correction
  double rampStep = 0.0;     ///< per sample
  double offset = 0.0;       ///< smoothed distance between detected and target note
  double smoothingTime = 0.0; ///< samples
  bool scale[12] = {true, true, true, true, true, true, true, true, true, true, true, true}; ///< index: note % 12

  /// Derives the ramp step and the smoothing time from speed, depth and the sample rate. Call after changing them.
  void Initialize() noexcept;
  /// The allowed note nearest to `note` (neighbours on the side of the unrounded note first), or −1 for a negative
  /// note or an empty scale.
  int GetIdealPitch(double note) const noexcept;
  /// One update for a block of `samples` samples; the result is correctedNote. [audio thread]
  void ProcessPitch(double note, int samples) noexcept;
};

/// Adds harmonics 2 … Order to a signal by Chebyshev polynomials of the clipped, driven input.
template<int Order>
class MHarmonicGenerator
{
public:
  struct Settings
  {
    double inputGain = 1.0;
    double weights[Order] = {}; ///< weights[k − 1] of harmonic k; harmonic 1 is the driven input itself
  };

  /// In place. Silence stays silence; orders above the highest weight above 1e-8 cost nothing. One pass over the
  /// block (MHarmonics_Chebyshev_Float). [audio thread] No allocation.
  template<class T>
  static void Process(Settings const& settings, T* samples, int count);
};

extern template void MHarmonicGenerator<5>::Process<float>(Settings const&, float*, int);
