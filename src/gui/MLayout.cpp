#include "gui/MLayout.h"

#include "gui/MControl.h"
#include "gui/controls/MStyle.h"

#include <algorithm>
#include <climits>

namespace
{
  // Sizes and borders may come from definitions: twice a border added to a size saturates instead of wrapping.
  int Plus2(int size, int border) noexcept
  {
    long long v = static_cast<long long>(size) + 2LL * border;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
  }
}

int MLayout::CurrentSizeComputer::GetW(MControl& c)
{
  int const bx = c.GetEffectiveLayoutBorder().x;
  if (c.GetFlag(MControl::Flag::Plastic))
    return Plus2(c.GetMinimalSize().x, bx);
  return Plus2(std::max(c.GetMinimalSize().x, c.GetEffectiveSize().x), bx);
}

int MLayout::CurrentSizeComputer::GetH(MControl& c)
{
  int const by = c.GetEffectiveLayoutBorder().y;
  int const minimal = c.IsCollapsed() ? 0 : c.GetMinimalSize().y;
  if (c.GetFlag(MControl::Flag::Plastic))
    return Plus2(minimal, by);
  return Plus2(std::max(c.GetEffectiveSize().y, minimal), by);
}

int MLayout::MinimalSizeComputer::GetW(MControl& c)
{
  int const bx = c.GetEffectiveLayoutBorder().x;
  if (c.IsCollapsed())
    return Plus2(c.GetCollapsedSize().x, bx);
  if (c.LayoutRatio.x == 0 && !c.GetFlag(MControl::Flag::Plastic))
    return Plus2(std::max(c.GetMinimalSize().x, c.GetSize().x), bx);
  return Plus2(c.GetMinimalSize().x, bx);
}

int MLayout::MinimalSizeComputer::GetH(MControl& c)
{
  int const by = c.GetEffectiveLayoutBorder().y;
  if (c.IsCollapsed())
    return Plus2(c.GetCollapsedSize().y, by);
  if (c.LayoutRatio.y == 0 && !c.GetFlag(MControl::Flag::Plastic))
    return Plus2(std::max(c.GetMinimalSize().y, c.GetSize().y), by);
  return Plus2(c.GetMinimalSize().y, by);
}

int MLayout::GetSpacing() const noexcept
{
  if (m_controls.empty())
    return 0;
  MStyle* style = m_controls.front()->GetMainStyle();
  long long const m = style ? style->GetMetrics(MStyleMetrics::DefLayoutSpace) : MStyleMetrics::Defaults[4];
  long long const s = m + LayoutSpace;
  return s < 0 ? 0 : s > INT_MAX ? INT_MAX : int(s);
}
