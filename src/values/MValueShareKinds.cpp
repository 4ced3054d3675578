#include "values/MValueShareKinds.h"

#include "kernel/text/MValueTexts.h"

#include <climits>
#include <cmath>

namespace
{
  // Nearest integer, halves to even; NaN and far values end at the int limits instead of being undefined.
  int WholePercent(double fraction) noexcept
  {
    double p = std::nearbyint(fraction * 100);
    if (std::isnan(p))
      return 0;
    if (p >= double(INT_MAX))
      return INT_MAX;
    if (p <= double(INT_MIN))
      return INT_MIN;
    return int(p);
  }
} // namespace

MStringT<60> MValuePercentsRough::Text(double value) const
{
  return MStringFormatter("{0}%").arg(WholePercent(value)).GetString();
}

MStringT<60> MValuePercentsWithSign::Text(double value) const
{
  return MLocale().PercentsToStringPlus(value);
}

MValueRatioAB::MValueRatioAB() noexcept
{
  m_own = 1;
  m_default = 1;
}

MStringT<60> MValueRatioAB::GetRatioText(double ratio) const
{
  int b = WholePercent(RatioToValue(ratio));
  return MStringFormatter("A {0}% , B {1}%").arg(100 - b).arg(b).GetString();
}

double MValueRatioAB::ParseRatioText(MStringT<60> const& text) const
{
  // The shown form reads as the B share it names; any other text by its leading number.
  MStringScanner scanner("A {0}% , B {1}%", text);
  double a = 0;
  double b = 0;
  scanner.arg(a).arg(b);
  double share = scanner.GetPlaceholdersReached() == 2 ? b : text.GetDouble();
  return ValueToRatio(share * 0.01);
}
