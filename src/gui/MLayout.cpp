#include "gui/MLayout.h"

#include "gui/MControl.h"
#include "gui/controls/MStyle.h"
#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <climits>
#include <memory>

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

namespace
{
  int Clamp(long long v) noexcept { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

  // A definition value of a 32-bit attribute when the item has it.
  void ReadInt(MXmlItem& item, char const* name, int& field)
  {
    if (item.HasAttribute(MStringAndHashT<24>(name)))
      field = item.GetAttribute().GetInt32();
  }

  // The length of a plastic child along the vertical axis for the outer width `cross` (vertical), or along the
  // horizontal axis for the outer height `cross`.
  int PlasticLength(MControl& child, bool vertical, int cross)
  {
    MStyle* style = child.GetMainStyle();
    char const across = vertical ? 0 : 1;
    int client = style ? style->GetClientSizeFromSize(child, across, cross) : cross;
    int const length = child.GetPlasticClientSize(vertical ? 0 : 1, client);
    return style ? style->GetSizeFromClientSize(child, char(1 - across), length) : length;
  }

  bool IsRatioChild(MControl& c, bool vertical) noexcept
  {
    return vertical ? c.LayoutRatio.y != 0 && !c.IsCollapsed() : c.LayoutRatio.x != 0;
  }

  int Ratio(MControl& c, bool vertical) noexcept { return vertical ? c.LayoutRatio.y : c.LayoutRatio.x; }

  int Length(MControl& c, bool vertical, MLayout::SizeComputer& computer)
  {
    return vertical ? computer.GetH(c) : computer.GetW(c);
  }

  void CheckSide(MSide::Enum side)
  {
    if (side < MSide::Left || side > MSide::Bottom)
      throw MException(MStringT<60>(), MStringT<60>("Invalid side-layout direction."), 0);
  }
}

void MLayout::LoadDefinition(MXmlItem& item)
{
  ReadInt(item, "layoutspace", LayoutSpace);
  ReadInt(item, "deflayoutborderx", DefaultLayoutBorderX);
  ReadInt(item, "deflayoutbordery", DefaultLayoutBorderY);
}

void MLayoutSideBase::LoadControlDefinition(MControl& child, MXmlItem& item)
{
  ReadInt(item, "space", child.LayoutValue);
}

int MLayoutSideBase::LargestVisible(bool width, SizeComputer& computer)
{
  int largest = -1;
  bool any = false;
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    int const v = width ? computer.GetW(c) : computer.GetH(c);
    largest = any ? std::max(largest, v) : v;
    any = true;
  }
  return any ? largest : INT_MIN;
}

MLayoutSideBase::Totals MLayoutSideBase::CalculateLayoutTotalSize(bool vertical, int cross, SizeComputer& computer)
{
  Totals t;
  long long const s = GetSpacing();
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    ++t.Visible;
    MVector2DT<int> const border = c.GetEffectiveLayoutBorder();
    int const ratio = Ratio(c, vertical);
    if (c.GetFlag(MControl::Flag::Plastic))
    {
      int const length = PlasticLength(c, vertical, Clamp(static_cast<long long>(cross) -
                                                          2LL * (vertical ? border.x : border.y)));
      MVector2DT<int> size = c.GetSize();
      (vertical ? size.y : size.x) = length;
      c.StoreSize(size);
      (ratio != 0 ? t.PlasticRatio : t.PlasticFixed) += length;
      t.Ratios += ratio;
    }
    else if (IsRatioChild(c, vertical))
      t.Ratios += ratio;
    else
      t.Fixed += Length(c, vertical, computer);
    t.Fixed += s + c.LayoutValue;
  }
  return t;
}

int MLayoutSideBase::DistributeRatio(bool vertical, long long fixed, long long ratios, SizeComputer& computer)
{
  long long need = 0;
  if (ratios >= 1)
    for (int i = 0; i < GetCount(); ++i)
    {
      MControl& c = GetControl(i);
      int const ratio = Ratio(c, vertical);
      if (!c.IsVisible() || c.GetFlag(MControl::Flag::Plastic) || ratio <= 0 || (vertical && c.IsCollapsed()))
        continue;
      // A 32-bit length times a sum of 32-bit ratios fits in 64 bits as long as fewer than 2^31 children add up.
      need = std::max(need, static_cast<long long>(Length(c, vertical, computer)) * ratios / ratio);
    }
  return Clamp(std::max(0LL, fixed - GetSpacing() + need));
}

void MLayoutSideBase::AccomplishLayout(bool vertical, MRectT<int> const& r, long long fixed, long long ratios)
{
  int visible = 0;
  MControl* only = nullptr;
  for (int i = 0; i < GetCount(); ++i)
    if (GetControl(i).IsVisible())
    {
      ++visible;
      only = &GetControl(i);
    }
  if (visible == 0)
    return;
  if (visible == 1)
  {
    only->LayoutItself(r);
    return;
  }
  bool keep = false;
  for (int i = 0; i < GetCount(); ++i)
    keep = keep || (GetControl(i).IsVisible() && (GetControl(i).GetFlag(18) || GetControl(i).GetFlag(19)));
  long long const s = GetSpacing();
  long long const nearEdge = vertical ? r.top : r.left;
  long long const farEdge = vertical ? r.bottom : r.right;
  long long const extent = farEdge - nearEdge + 1;
  long long available = std::max(0LL, keep ? extent - s : extent - (fixed - s));
  long long p = Reversed ? farEdge : nearEdge;
  int const n = GetCount();
  for (int k = 0; k < n; ++k)
  {
    int const i = Reversed ? n - 1 - k : k;
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    MVector2DT<int> const border = c.GetEffectiveLayoutBorder();
    int const ratio = Ratio(c, vertical);
    long long length = 0;
    bool shares = false;
    MVector2DT<int> const minimal = c.GetMinimalSize();
    if (!vertical && (c.GetFlag(18) || c.GetFlag(19)) && minimal.x > 0 && minimal.y > 0)
    {
      long long g = available;
      for (int j = i + 1; j < n; ++j)
        g -= GetControl(j).GetMinimalSize().x;
      long long const height = static_cast<long long>(r.bottom) - r.top - 2LL * border.y + 1;
      length = std::min(g * minimal.y, height * minimal.x) / minimal.y;
      shares = true;
    }
    else if (!vertical && i == 0 && c.GetFlag(MControl::Flag::PartOfParent))
    {
      length = p - r.left + 1;
      shares = ratio != 0;
    }
    else if (IsRatioChild(c, vertical))
    {
      length = ratios != 0 ? static_cast<long long>(ratio) * available / ratios : 0;
      bool const resizable = c.GetFlag2(vertical ? MControl::Flag2::ResizableY : MControl::Flag2::ResizableX);
      int const m = resizable ? (vertical ? c.MaximalSize.y : c.MaximalSize.x) : (vertical ? minimal.y : minimal.x);
      if (m != INT_MAX)
      {
        MStyle* style = c.GetMainStyle();
        int const cap = style ? (vertical ? style->ConvertStandardY(m) : style->ConvertStandardX(m)) : m;
        length = std::min(length, static_cast<long long>(cap));
      }
      shares = true;
    }
    else
    {
      MVector2DT<int> const size = c.GetSize();
      MVector2DT<int> const collapsed = c.GetCollapsedSize();
      length = vertical ? (c.IsCollapsed() ? collapsed.y : size.y) + 2LL * border.y
                        : (c.IsCollapsed() ? std::max(size.x, collapsed.x) : size.x) + 2LL * border.x;
    }
    if (shares)
    {
      available -= length;
      ratios -= ratio;
    }
    long long const start = Reversed ? p - length + 1 : p;
    long long const end = Reversed ? p : p + length - 1;
    MRectT<int> place = r;
    (vertical ? place.top : place.left) = Clamp(start);
    (vertical ? place.bottom : place.right) = Clamp(end);
    c.LayoutItself(place);
    p = Reversed ? start - 1 - s - c.LayoutValue : end + 1 + s + c.LayoutValue;
  }
}

MLayoutSide& MLayoutSide::Create(MControl& owner, MSide::Enum side)
{
  auto layout = std::unique_ptr<MLayoutSide>(new MLayoutSide(owner, side));
  MLayoutSide& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

template <MSide::Enum S>
MLayoutSideOf<S>& MLayoutSideOf<S>::Create(MControl& owner)
{
  auto layout = std::unique_ptr<MLayoutSideOf>(new MLayoutSideOf(owner));
  MLayoutSideOf& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}
template class MLayoutSideOf<MSide::Left>;
template class MLayoutSideOf<MSide::Right>;
template class MLayoutSideOf<MSide::Top>;
template class MLayoutSideOf<MSide::Bottom>;

MRectT<int> MLayoutSide::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  if (GetCount() == 0)
    return r;
  CheckSide(m_side);
  bool const column = Vertical();
  if (GetCount() == 1)
  {
    MControl& c = GetControl(0);
    if (c.GetFlag(MControl::Flag::Plastic) && c.IsVisible())
    {
      MVector2DT<int> minimal = c.GetMinimalSize();
      if (column)
        minimal.x = PlasticLength(c, false, Clamp(static_cast<long long>(r.bottom) - r.top + 1));
      else
        minimal.y = PlasticLength(c, true, Clamp(static_cast<long long>(r.right) - r.left + 1));
      c.SetMinimalSize(minimal);
    }
  }
  CurrentSizeComputer computer;
  int const w = LargestVisible(column, computer);
  if (w == INT_MIN)
    return r;
  Totals const t = CalculateLayoutTotalSize(column, w, computer);
  if (w <= 0)
    return r;
  long long const s = GetSpacing();
  MRectT<int> strip = r;
  MRectT<int> rest = r;
  switch (m_side)
  {
  case MSide::Left:
    strip.right = Clamp(static_cast<long long>(r.left) + w - 1);
    rest.left = Clamp(static_cast<long long>(r.left) + w + s);
    break;
  case MSide::Right:
    strip.left = Clamp(static_cast<long long>(r.right) - w + 1);
    rest.right = Clamp(static_cast<long long>(r.right) - w - s);
    break;
  case MSide::Top:
    strip.bottom = Clamp(static_cast<long long>(r.top) + w - 1);
    rest.top = Clamp(static_cast<long long>(r.top) + w + s);
    break;
  default:
    strip.top = Clamp(static_cast<long long>(r.bottom) - w + 1);
    rest.bottom = Clamp(static_cast<long long>(r.bottom) - w - s);
    break;
  }
  AccomplishLayout(column, strip, t.Fixed + t.PlasticFixed, t.Ratios);
  return rest;
}

void MLayoutSide::GetSizeOrMinSize(MControl&, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                                   int& sb, SizeComputer& computer)
{
  if (GetCount() == 0)
    return;
  CheckSide(m_side);
  bool const column = Vertical();
  int const w = LargestVisible(column, computer);
  if (w == INT_MIN)
    return;
  Totals const t = CalculateLayoutTotalSize(column, w, computer);
  if (w <= 0)
    return;
  long long const f = DistributeRatio(column, t.Fixed + t.PlasticFixed, t.Ratios, computer);
  long long const taken = static_cast<long long>(w) + GetSpacing();
  long long const s = GetSpacing();
  if (column)
  {
    fw = Clamp(fw + taken);
    long long const lowered = cw - taken;
    (m_side == MSide::Left ? sl : sr) = Clamp(std::max(0LL, std::min(s, -lowered)));
    st = sb = 0;
    cw = Clamp(std::max(0LL, lowered));
    ch = Clamp(std::max(static_cast<long long>(ch), f));
  }
  else
  {
    fh = Clamp(fh + taken);
    long long const lowered = ch - taken;
    sl = sr = 0;
    (m_side == MSide::Top ? st : sb) = Clamp(std::max(0LL, std::min(s, -lowered)));
    ch = Clamp(std::max(0LL, lowered));
    cw = Clamp(std::max(static_cast<long long>(cw), f));
  }
}

void MLayoutSide::GetMinSize(MControl& control, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                             int& sb)
{
  if (GetCount() == 1)
  {
    MControl& c = GetControl(0);
    if (c.GetFlag(MControl::Flag::Plastic) && c.IsVisible())
    {
      MStyle* style = control.GetMainStyle();
      MVector2DT<int> minimal = c.GetMinimalSize();
      if (Vertical())
        minimal.x = PlasticLength(c, false, style ? style->ConvertStandardY(control.MinClientSizeY)
                                                  : control.MinClientSizeY);
      else
        minimal.y = PlasticLength(c, true, style ? style->ConvertStandardX(control.MinClientSizeX)
                                                 : control.MinClientSizeX);
      c.SetMinimalSize(minimal);
    }
  }
  MinimalSizeComputer computer;
  GetSizeOrMinSize(control, fw, fh, cw, ch, sl, st, sr, sb, computer);
}

unsigned char MLayoutSide::DetectResizability()
{
  bool const column = Vertical();
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    if (column && c.LayoutRatio.y > 0 && (c.DetectResizability() & 2))
      return 2;
    if (!column && c.LayoutRatio.x > 0 && (c.DetectResizability() & 1))
      return 1;
  }
  return 0;
}

MLayoutClient& MLayoutClient::Create(MControl& owner, bool vertical)
{
  auto layout = std::unique_ptr<MLayoutClient>(new MLayoutClient(owner, vertical));
  MLayoutClient& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}

template <bool V>
MLayoutClientOf<V>& MLayoutClientOf<V>::Create(MControl& owner)
{
  auto layout = std::unique_ptr<MLayoutClientOf>(new MLayoutClientOf(owner));
  MLayoutClientOf& made = *layout;
  owner.GetLayouts().push_back(std::move(layout));
  return made;
}
template class MLayoutClientOf<true>;
template class MLayoutClientOf<false>;

bool MLayoutClient::IsVertical() const noexcept
{
  bool vertical = Orientation == 1;
  if (FlipWhenCollapsed)
  {
    bool expanded = false;
    for (int i = 0; i < GetCount(); ++i)
      expanded = expanded || (GetControl(i).IsVisible() && !GetControl(i).IsCollapsed());
    if (!expanded)
      vertical = !vertical;
  }
  return vertical;
}

MRectT<int> MLayoutClient::ExecuteLayout(MControl&, MRectT<int> const& r)
{
  MRectT<int> const none(0, 0, -1, -1);
  if (GetCount() == 0)
    return none;
  bool const vertical = IsVertical();
  CurrentSizeComputer computer;
  long long const cross = vertical ? static_cast<long long>(r.right) - r.left + 1
                                   : static_cast<long long>(r.bottom) - r.top + 1;
  Totals const t = CalculateLayoutTotalSize(vertical, Clamp(cross), computer);
  if (t.Visible > 0)
    AccomplishLayout(vertical, r, t.Fixed + t.PlasticFixed, t.Ratios);
  return none;
}

void MLayoutClient::GetSizeOrMinSize(MControl&, int& fw, int& fh, int& cw, int& ch, int& sl, int& st, int& sr,
                                     int& sb, SizeComputer& computer)
{
  if (GetCount() == 0)
    return;
  bool const vertical = IsVertical();
  int const w = LargestVisible(vertical, computer);
  if (w != INT_MIN)
  {
    Totals const t = CalculateLayoutTotalSize(vertical, w, computer);
    long long const f =
        DistributeRatio(vertical, t.Fixed + t.PlasticRatio + t.PlasticFixed, t.Ratios, computer);
    long long const taken = static_cast<long long>(w) + GetSpacing();
    if (vertical)
    {
      fw = Clamp(fw + taken);
      cw = Clamp(std::max(0LL, cw - taken));
      ch = Clamp(std::max(static_cast<long long>(ch), f));
    }
    else
    {
      fh = Clamp(fh + taken);
      ch = Clamp(std::max(0LL, ch - taken));
      cw = Clamp(std::max(static_cast<long long>(cw), f));
    }
  }
  sl = st = sr = sb = 0;
}

unsigned char MLayoutClient::DetectResizability()
{
  unsigned char bits = 0;
  for (int i = 0; i < GetCount(); ++i)
  {
    MControl& c = GetControl(i);
    if (!c.IsVisible())
      continue;
    unsigned char const own = c.DetectResizability();
    if (c.LayoutRatio.x > 0)
      bits |= own & 1;
    if (c.LayoutRatio.y > 0)
      bits |= own & 2;
  }
  return bits;
}
