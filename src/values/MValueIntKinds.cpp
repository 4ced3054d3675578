/*
 * Changes only the text side of two integer values and leaves storing and range limits to
 * MValueNumber. A signed count loses the '+' of its text before the base reads it. An index is
 * shifted up by one in OneBased on its way out and down by one in ReadIndex on its way in, so the
 * stored number stays zero-based.
 */
#include "values/MValueIntKinds.h"

#include "kernel/text/MStringFormatter.h"
#include "values/MContent.h"

#include <algorithm>
#include <climits>
#include <cmath>

MStringT<60> MValueIntSigned::WithoutPlus(MStringT<60> const& text)
{
  int i = 0;
  while (i < text.GetLength() && (text[i].Code == ' ' || text[i].Code == '\t'))
    ++i;
  // Blanks before a '+' go with it, so "  +3" becomes "3"; text without a '+' comes back whole,
  // blanks included.
  if (i < text.GetLength() && text[i].Code == '+')
    return text.GetSubString(i + 1, text.GetLength() - i - 1);
  return text;
}

bool MValueIntSigned::SetText_(MStringT<60> const& text)
{
  return MValueNumber::SetText_(WithoutPlus(text));
}

double MValueIntSigned::ParseRatioText(MStringT<60> const& text) const
{
  return MValueNumber::ParseRatioText(WithoutPlus(text));
}

MStringT<60> MValueIntPlus1::OneBased(long long index) const
{
  if (!m_format.IsEmpty())
    return MStringFormatter{MStringT<60>(m_format)}.arg(index + 1).GetString();
  return MStringT<60>::InitializeInt(index + 1);
}

long long MValueIntPlus1::ReadIndex(MStringT<60> const& text) noexcept
{
  // Read wide, so the step back from the one-based number never wraps.
  return (long long)ReadPlain(text) - 1;
}

MStringT<60> MValueIntPlus1::GetText_() const
{
  return OneBased(GetValue());
}

bool MValueIntPlus1::SetText_(MStringT<60> const& text)
{
  // ReadPlain can return INT_MIN, and one less no longer fits an int, so the limit comes before
  // the cast.
  long long n = std::clamp<long long>(ReadIndex(text), INT_MIN, INT_MAX);
  return StoreTyped(int(n));
}

MStringT<60> MValueIntPlus1::GetRatioText(double ratio) const
{
  double v = double(GetMinimum()) + (double(GetMaximum()) - double(GetMinimum())) * ratio;
  if (std::isnan(v))
    v = GetMinimum();
  // Half the 64-bit range leaves room for the + 1 in OneBased. Over 0..3 a ratio of 0.5 gives 1.5,
  // rounds to 2 and shows "3".
  v = std::clamp(v, double(LLONG_MIN / 2), double(LLONG_MAX / 2));
  return OneBased((long long)std::nearbyint(v));
}

double MValueIntPlus1::ParseRatioText(MStringT<60> const& text) const
{
  return ValueToRatio(double(ReadIndex(text)));
}

MContent MValueIntPlus1::GetAvailableValueContent(int index) const
{
  return MContent(MStringT<60>::InitializeInt((long long)GetMinimum() + index + 1), MContent::TextOptions());
}

bool MValueIntPlus1::SetAvailableValue(int index)
{
  long long n = std::clamp<long long>((long long)GetMinimum() + index, GetMinimum(), GetMaximum());
  return StoreTyped(int(n));
}
