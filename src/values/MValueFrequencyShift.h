#pragma once

// MValueFrequencyShiftT<N>: a frequency shift of up to ±N Hz on a cubic law. The value v lies in −1..+1 and stands
// for N × v³ Hz, so the knob is fine around 0 Hz and coarse towards the ends. Ratio texts read the ratio as linear
// over −1..+1 (y = 2r − 1), whatever the range; typed texts are hertz ("-125" with N = 1000 is v = −0.5).
//
// Threads: as MValueNumber; every text operation allocates.

#include "kernel/text/MValueTexts.h"
#include "values/MValueUnits.h"

#include <cmath>

template<int N>
class MValueFrequencyShiftT : public MValueDouble
{
public:
  static_assert(N > 0, "the full-scale shift is positive");

  /// Range −1..+1, value and default 0, increments 0.0005 and 0.005.
  MValueFrequencyShiftT() noexcept : MValueDouble(Storage(0.0), -1.0, 1.0) { SetIncrements(0.0005, 0.005); }
  using MValueDouble::MValueDouble;

  /// The shift in hertz that `v` stands for.
  static double ShiftOf(double v) noexcept { return N * v * v * v; }
  /// The value of a typed shift in hertz: its signed cube root over the full scale, not limited (NaN reads as 0).
  static double ValueOf(double hertz) noexcept
  {
    if (std::isnan(hertz))
      return 0.0;
    double sign = hertz > 0 ? 1.0 : (hertz < 0 ? -1.0 : 0.0);
    return sign == 0.0 ? 0.0 : sign * std::cbrt(std::fabs(hertz) / N);
  }

  MStringT<60> GetText_() const override { return MFREQUENCYTOSTRING(ShiftOf(GetValue())); }
  MStringT<60> GetRatioText(double ratio) const override { return MFREQUENCYTOSTRING(ShiftOf(2 * ratio - 1)); }
  /// The ratio of a typed shift, limited to the full scale.
  double ParseRatioText(MStringT<60> const& text) const override
  {
    double y = ValueOf(text.GetDouble());
    y = y > 1 ? 1 : (y < -1 ? -1 : y);
    return y * 0.5 + 0.5;
  }
  /// Stores the typed shift (limited by EnsureRange); true when it differs from the value before by 1e-10 or more,
  /// measured before the limit.
  bool SetText_(MStringT<60> const& text) override
  {
    double before = GetValue();
    double y = ValueOf(text.GetDouble());
    StoreTyped(y);
    return std::fabs(y - before) >= 1e-10;
  }
};
