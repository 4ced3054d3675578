#pragma once

// MValuePercentsF: a fraction held as a 32-bit float, shown and read as percent like MValuePercents (1 = 100 %,
// "12,5" reads as 0.125). The float instance of the numeric base does the range, ratio and storing.

#include "values/MValueNumber.h"

class MValuePercentsF : public MValueNumber<float, double, 0, 0>
{
public:
  /// Range 0..1, value and default 0.
  MValuePercentsF() noexcept = default;
  MValuePercentsF(Storage const& storage, float minimum, float maximum) noexcept
      : MValueNumber<float, double, 0, 0>(storage, minimum, maximum)
  {
  }
  MStringT<60> GetText_() const override;
  bool SetText_(MStringT<60> const& text) override;
  MStringT<60> GetRatioText(double ratio) const override;
  double ParseRatioText(MStringT<60> const& text) const override;
};
