#pragma once

// Small rules the processors of the reverb structure language share: reading and limiting a parameter, a phase
// increment, and the FFT size of a text and of a sample rate.

#include "kernel/strings/MString.h"

#include <cmath>

namespace MRS
{
  /// The leading number of `text` (a comma taken as the decimal point); 0 when there is none, and also for "nan",
  /// while "inf" and overflowing numbers stay infinite so that limiting takes them to the nearer end.
  inline double NumberParameter(MStringT<60> const& text)
  {
    double const value = text.GetDouble();
    return std::isnan(value) ? 0.0 : value;
  }

  /// True when the text has no value before its next ";" (or its end).
  inline bool FieldIsEmpty(MStringT<60> const& text) noexcept
  {
    return text.IsEmpty() || text[0] == ';';
  }

  /// `value` limited to [low, high]; not-a-number gives `low`.
  inline double LimitParameter(double value, double low, double high) noexcept
  {
    if (!(value >= low))
      return low;
    return value > high ? high : value;
  }

  /// The leading number of a parameter text as float, limited to `low` … `high` (no number, or "nan", reads as 0).
  inline float ParameterValue(MStringT<60> const& text, float low, float high)
  {
    return float(LimitParameter(NumberParameter(text), low, high));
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
