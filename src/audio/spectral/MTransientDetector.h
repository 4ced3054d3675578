#pragma once
// Transient detection: the relative rise of a smoothed level from one value to the next, scaled and limited to
// 0..1. MTransientDetector follows the square root of a moving mean of its input (the RMS level when fed squared
// samples) and smooths it over a second window; MTransientDetectorC adds a held, decaying output for detectors run
// once per analysis frame (one per FFT bin in the spectral crossover).
// Threads: one detector per channel (or bin) and thread; Initialize at set-up; processing allocates nothing.
#include "audio/dynamics/MRMS.h"

class MTransientDetector
{
public:
  /// Time 0.01 s, both windows one value long and cleared.
  MTransientDetector();

  /// Set-up for a sample (or frame) rate from the current Time: sensitivity sampleRate/44100, level window of
  /// max(Time, 0.01)·rate values, smoothing window of Time·rate values (at least 1; a window whose length changes
  /// is cleared), the limit from Time. [set-up] Allocates for windows above 8 values.
  void Initialize(double sampleRate);

  /// The ceiling of the scaled change for a window time (a polynomial fit in the window time).
  static double LimitForTime(double time) noexcept;

  /// Detects over a block: Symmetric 0 reports rises only, 1 rises and falls. Each output is the detection value w
  /// in 0..1, or w·in[i] when multiply is set. A count below 1 does nothing. in and out may be the same array.
  /// For finite input the windows' running sums take four values a step from the start of each 64-value chunk of
  /// the call (MRMS::AddFour), so blocks differ from one value a call at rounding only: within 1e-6 of the input's
  /// scale of numpy's float64 model (MSpectralBlocksTest). [audio thread] No allocation.
  template<int Symmetric>
  void ProcessSamples(float const* in, float* out, int count, bool multiply) noexcept;

  /// Zeroes both windows (values, position, sum).
  void ResetWindows() noexcept;

  double Time = 0.01;
  double SampleRate = 0;
  double Sensitivity = 0;
  double Limit = 0;
  /// The level of the last processed value.
  double Level = 0;
  MRMS LevelWindow;
  MRMS SmoothWindow;

private:
  /// ProcessSamples for finite input and finite window sums.
  template<int Symmetric>
  void ProcessPipelined(float const* in, float* out, int count, bool multiply) noexcept;
};

extern template void MTransientDetector::ProcessSamples<0>(float const*, float*, int, bool) noexcept;
extern template void MTransientDetector::ProcessSamples<1>(float const*, float*, int, bool) noexcept;

/// A detector run once per frame, with a release: the owner keeps HeldValue = max(HeldValue·Decay, new value).
class MTransientDetectorC : public MTransientDetector
{
public:
  /// Seconds.
  double Release = 0;
  /// Factor per frame.
  double Decay = 0;
  /// The last output.
  double HeldValue = 0;
};
