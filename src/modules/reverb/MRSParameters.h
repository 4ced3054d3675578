#pragma once

// Small rules the modulation, pitch, saturation, noise, spectral and transient processors of the reverb structure
// language share: limiting a parameter, a phase increment, and the FFT size of a text and of a sample rate.

#include "kernel/strings/MString.h"

namespace MRS
{
  /// `value` limited to [low, high]; not-a-number gives `low`.
  inline double LimitParameter(double value, double low, double high) noexcept
  {
    if (!(value >= low))
      return low;
    return value > high ? high : value;
  }

  /// The part of a phase that lies in [0, 2π): a floating remainder, so any value (also a huge one) gives the same
  /// result as stepping by 2π; not-a-number and infinities give 0.
  double WrapPhase(double phase) noexcept;

  /// 2π × frequency / sampleRate as its equivalent in [0, 2π) (0 for a rate of 0 or a non-finite result).
  double RateIncrement(double frequency, double sampleRate) noexcept;

  /// The FFT size of a text at 48000 Hz: its leading integer (IntegerParameter) limited to [64, 16384], then raised
  /// to the next power of two. Limiting first gives the same result as raising first and cannot overflow.
  int FFTSizeParameter(MStringT<60> const& text) noexcept;

  /// The size at `sampleRate` of an FFT of `size` at 48000 Hz: n = size × rate / 48000 rounded, then the power of
  /// two nearest to n (the smaller on a tie; n itself below 3). At least 2 (0 and negative rates give 2).
  int FFTSizeAtRate(int size, double sampleRate) noexcept;
} // namespace MRS
