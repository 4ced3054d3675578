#pragma once

// MValueSignalGeneratorShape: a signal generator's shape position, 0..15 in steps of 0.01 (default 5), shown as the
// shape's name, or as the share of its two neighbours between whole positions (MOscillator::GetText).
//
// Threads: as MValueNumber; the text operations allocate.

#include "values/MValueNumber.h"

class MValueSignalGeneratorShape : public MValueStepDouble
{
public:
  MValueSignalGeneratorShape() noexcept;
  MStringT<60> GetText_() const override;
  MStringT<60> GetRatioText(double ratio) const override;
};
