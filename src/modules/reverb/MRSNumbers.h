#pragma once

// Reading the numbers of a parameter text for the filter, crossover, level and channel processors: the leading
// decimal number (a comma taken as the decimal point), then limited to the processor's range.

#include "kernel/strings/MString.h"

#include <cmath>

namespace MRS
{
  /// The leading number of `text`; 0 when there is none, and also for "nan" (a non-number reads as 0), while
  /// "inf" and overflowing numbers stay infinite so that limiting takes them to the nearer end.
  inline double NumberParameter(MStringT<60> const& text)
  {
    double const value = text.GetDouble();
    return std::isnan(value) ? 0.0 : value;
  }

  /// `value` limited to low .. high.
  inline double Limit(double value, double low, double high) noexcept
  {
    return value < low ? low : (value > high ? high : value);
  }

  /// True when the text has no value before its next ";" (or its end).
  inline bool FieldIsEmpty(MStringT<60> const& text) noexcept
  {
    return text.IsEmpty() || text[0] == ';';
  }
} // namespace MRS
