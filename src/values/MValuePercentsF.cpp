/*
 * Converts between a float fraction and percent text, for the stored value and for a knob ratio.
 */
#include "values/MValuePercentsF.h"

#include "kernel/text/MValueTexts.h"

MStringT<60> MValuePercentsF::GetText_() const
{
  return MLocale().PercentsToString(double(GetValue()));
}

bool MValuePercentsF::SetText_(MStringT<60> const& text)
{
  // "12.5" becomes 0.125, which StoreTyped then clamps into the range.
  return StoreTyped(float(text.GetDouble() * 0.01));
}

MStringT<60> MValuePercentsF::GetRatioText(double ratio) const
{
  return MLocale().PercentsToString(double(RatioToValue(ratio)));
}

double MValuePercentsF::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(text.GetDouble() * 0.01);
}
