/*
 * Formats the stored position and a given ratio through the same MOscillator::GetText, so both
 * read alike.
 */
#include "audio/generators/MValueSignalGeneratorShape.h"

#include "audio/generators/MOscillator.h"

MValueSignalGeneratorShape::MValueSignalGeneratorShape() noexcept : MValueStepDouble(Storage(5.0), 0.0, 15.0) {}

MStringT<60> MValueSignalGeneratorShape::GetText_() const
{
  return MOscillator::GetText(GetValue());
}

MStringT<60> MValueSignalGeneratorShape::GetRatioText(double ratio) const
{
  // GetText takes a shape position, so the ratio is converted first.
  return MOscillator::GetText(RatioToValue(ratio));
}
