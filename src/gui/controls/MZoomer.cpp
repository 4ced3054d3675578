// The zoomer: the visible part of a range kept inside it, the scroll bar's units, zooming about the centre or a
// point, scrolling, the buttons, definitions, help and saved state.

#include "gui/controls/MZoomer.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MScrollBar.h"

#include <algorithm>
#include <cmath>

namespace
{
  /// A double as an int inside lo .. hi, decided in double (not a number gives lo), so the conversion is defined.
  int ToUnits(double v, double lo, double hi) noexcept
  {
    if (!(v >= lo))
      return int(lo);
    if (v > hi)
      return int(hi);
    return int(v);
  }

  /// Reads a double attribute into `target` when present and finite.
  void ReadFinite(MXmlItem& item, MStringAndHashT<24> const& name, double& target)
  {
    if (!item.HasAttribute(name))
      return;
    // GetAttribute takes no name: it reads the attribute that HasAttribute has just found, so no
    // other lookup may come between the two.
    double const v = item.GetAttribute().GetDouble();
    if (std::isfinite(v))
      target = v;
  }

  /// The MTypeStorage rule: a bound storage is shared from then on, an own value with the set mark is written into
  /// the storage in use, an own value without it returns to the own storage. True when the value in use changed.
  template<class T>
  bool Apply(MTypeStorage<T, T>& mine, MTypeStorage<T, T> const& given)
  {
    // Taken before the pointer moves, so the result compares the values in use, not the storages:
    // binding to a storage that holds the same value counts as unchanged.
    T const before = mine.Get();
    if (!given.IsOwn())
      mine = given;
    else if (given.Set)
      *mine.Pointer = given.Own;
    else
      mine.Pointer = &mine.Own;
    return !(mine.Get() == before);
  }

  constexpr double TinyDouble = 2.3e-308;
}

MZoomer::MZoomer(MControl& parent, MStringT<60> const& name, MOrientation::Enum orientation, double minimum,
                 double maximum, int buttons, double minimalPageSize)
    : MControl(&parent, name), Minimum(minimum), Maximum(maximum), MinimalPageSize(minimalPageSize)
{
  ControlType = MControlType::Empty;
  SetFlag(Flag::TabStop, false);
  m_position = MTypeStorage<double, double>(minimum);
  m_pageSize = MTypeStorage<double, double>(maximum - minimum);
  CreateParts(orientation == MOrientation::Horizontal, buttons);
  Actualise(0);
}

// Leaves the part pointers null until LoadDefinition; Actualise, SetLocked, Scroll and OnScroll
// test them for that reason.
MZoomer::MZoomer(MControl& parent, MStringT<60> const& name) : MControl(&parent, name)
{
  ControlType = MControlType::Empty;
  SetFlag(Flag::TabStop, false);
}

// Creates just the parts whose pointer is still null, so a second call adds missing buttons but
// leaves the orientation of existing parts alone. Both callers run Actualise afterwards, which
// replaces the bar's provisional numbers.
void MZoomer::CreateParts(bool horizontal, int buttons)
{
  if (!m_scrollBar)
  {
    m_scrollBar = new MScrollBar(*this, MStringT<60>("ScrollBar"),
                                 horizontal ? MOrientation::Horizontal : MOrientation::Vertical, 0, 100, 0, 10);
    SetClientLayout(m_scrollBar);
    m_scrollBar->SetFlag(52, true); // the zoomer's help
    m_scrollBar->OnChange.Add(this, &MZoomer::OnScroll);
  }
  if ((buttons & ZoomDefaultButton) && !m_zoomDefault)
    m_zoomDefault = CreateButton(horizontal, MStringT<60>("ZoomDefault"), MStdIcon::Zoomdefault,
                                 &MZoomer::OnZoomDefaultHandler, nullptr);
  if ((buttons & ZoomOutButton) && !m_zoomOut)
    m_zoomOut = CreateButton(horizontal, MStringT<60>("ZoomOut"), MStdIcon::Zoomout, &MZoomer::OnZoomOutHandler,
                             nullptr);
  if ((buttons & ZoomInButton) && !m_zoomIn)
    m_zoomIn = CreateButton(horizontal, MStringT<60>("ZoomIn"), MStdIcon::Zoomin, &MZoomer::OnZoomInHandler, nullptr);
  // The button is tied to the lock value itself, the one IsLocked reads, so OnZoomLockHandler has
  // nothing to flip and only refreshes the states.
  if ((buttons & ZoomLockButton) && !m_zoomLock)
    m_zoomLock = CreateButton(horizontal, MStringT<60>("ZoomLock"), MStdIcon::Lock, &MZoomer::OnZoomLockHandler,
                              m_locked.Pointer);
}

MButton* MZoomer::CreateButton(bool horizontal, MStringT<60> const& name, MStdIcon::Enum icon,
                               void (MZoomer::*onClick)(MOnClickParams&), char* switchValue)
{
  MContent content(icon, MSet<unsigned char>());
  content.SetBorderSize(horizontal ? 4 : 0, horizontal ? 0 : 4);
  MButton* button = switchValue ? new MButton(*this, name, content, switchValue) : new MButton(*this, name, content);
  button->OnClick.Add(this, onClick);
  button->ControlType = MControlType::Nobackground;
  button->SetFlag(Flag::TabStop, false);
  button->SetFlag(52, true); // the zoomer's help
  button->Placement = 0;
  if (switchValue)
  {
    button->SetButtonFlag(MButton::ButtonFlag::Switchable, true);
    button->SetSecondaryContentColor(MStdColor::Red);
  }
  MLayoutSide::Create(*this, horizontal ? MSide::Right : MSide::Bottom).Add(*button);
  return button;
}

void MZoomer::Actualise(char notify)
{
  // The page is limited first, since the highest position depends on it: in 0 .. 1 with page 0.5,
  // position 0.8 becomes 0.5. Minimum is applied last and wins when the page is longer than the
  // range. Writing through Pointer clamps a bound storage too.
  double const range = Maximum - Minimum;
  // The minimal page size wins over a smaller range.
  *m_pageSize.Pointer = std::max(std::min(m_pageSize.Get(), range), MinimalPageSize);
  *m_position.Pointer = std::max(std::min(m_position.Get(), Maximum - m_pageSize.Get()), Minimum);
  if (m_scrollBar)
  {
    // Units per range value; the special case keeps a range of zero from being divided by.
    double const k = std::fabs(range) < 1e-10 ? double(Units) : double(Units) / range;
    MScrollBar& bar = *m_scrollBar;
    bar.Minimum = 0;
    bar.Maximum = Units;
    // Clamped in double before the conversion: a page beyond 32 bits of units is the whole bar.
    bar.PageSize = ToUnits(std::floor(std::max(k * m_pageSize.Get(), 1.0) + 0.5), 1.0, 1073741824.0);
    // Needs the page just stored, as the upper bound leaves room for it. The page is rounded and
    // the position truncated: in 0 .. 1, page 0.5 at 0.25 gives 536870912 and 268435455 units.
    bar.Position = ToUnits(std::trunc((m_position.Get() - Minimum) * k), 0.0, 1073741824.0 - bar.PageSize);
    bool const play = bar.PageSize < 1073741824;
    if (bar.HideWhenFull)
      bar.SetVisible(play ? 1 : 0);
    else
      bar.SetEnabled(play ? 1 : 0);
    bar.Invalidate();
  }
  bool const locked = IsLocked();
  if (m_zoomIn)
    m_zoomIn->SetEnabled(m_pageSize.Get() > MinimalPageSize + TinyDouble && !locked ? 1 : 0);
  bool const canGrow = m_pageSize.Get() < (Maximum - TinyDouble) - Minimum && !locked;
  if (m_zoomOut)
    m_zoomOut->SetEnabled(canGrow ? 1 : 0);
  if (m_zoomDefault)
    m_zoomDefault->SetEnabled(canGrow ? 1 : 0);
  // Comes last, so that handlers read clamped values and a bar that matches them.
  if (notify)
    ExecuteOnChangeImmediately();
}

// The values are stored first and clamped together by the one Actualise, so their order does not
// matter. Unlike the single setters, this actualises and notifies even when nothing changed.
void MZoomer::SetAll(double minimum, double maximum, double position, double pageSize, char notify)
{
  if (std::isfinite(minimum))
    Minimum = minimum;
  if (std::isfinite(maximum))
    Maximum = maximum;
  if (std::isfinite(position))
    *m_position.Pointer = position;
  if (std::isfinite(pageSize))
    *m_pageSize.Pointer = pageSize;
  Actualise(notify);
}

void MZoomer::SetPosition(MTypeStorage<double, double> position, char notify)
{
  if (Apply(m_position, position))
    Actualise(notify);
}

void MZoomer::SetPageSize(MTypeStorage<double, double> pageSize, char notify)
{
  if (Apply(m_pageSize, pageSize))
    Actualise(notify);
}

void MZoomer::SetLocked(MTypeStorage<char, char> locked, char notify)
{
  bool const changed = Apply(m_locked, locked);
  if (m_zoomLock)
  {
    // Done even when the value is equal, because Apply may have switched to another storage and
    // the button would stay tied to the old one.
    m_zoomLock->Switched = MTypeStorage<char, char>::Bind(*m_locked.Pointer);
    m_zoomLock->Invalidate();
  }
  if (changed)
    Actualise(notify);
}

void MZoomer::ZoomIn(char notify, char evenIfLocked)
{
  if (IsLocked() && !evenIfLocked)
    return;
  // Half of the lost length goes to each side, so the centre stays: position 0 and page 1 become
  // 0.1 and 0.8 at factor 0.8. The position goes first because it needs the old page.
  if (!ZoomRequests)
  {
    *m_position.Pointer = m_position.Get() + (0.5 - ZoomFactor / 2) * m_pageSize.Get();
    *m_pageSize.Pointer = m_pageSize.Get() * ZoomFactor;
  }
  else
  {
    // Kept from before the event, whose handler is expected to set the page size. The old centre
    // is then restored: position 0.2 with page 0.4 cut to 0.2 gives 0.3. A position set by the
    // handler is overwritten.
    double const position = m_position.Get(), page = m_pageSize.Get();
    MOnNotifyParams params;
    params.Sender = this;
    ZoomInRequest.ExecuteImmediately(params);
    *m_position.Pointer = position + (page - m_pageSize.Get()) / 2;
  }
  Actualise(notify);
}

void MZoomer::ZoomOut(char notify, char evenIfLocked)
{
  if (IsLocked() && !evenIfLocked)
    return;
  if (!ZoomRequests)
  {
    // The reverse of ZoomIn, here with the page first: 0.1 and 0.8 return to 0 and 1. At an edge
    // the position can fall below Minimum, and Actualise shifts the view back inside.
    double const page = m_pageSize.Get();
    *m_pageSize.Pointer = page / ZoomFactor;
    *m_position.Pointer = m_position.Get() - (m_pageSize.Get() - page) / 2;
  }
  else
  {
    double const position = m_position.Get(), page = m_pageSize.Get();
    MOnNotifyParams params;
    params.Sender = this;
    ZoomOutRequest.ExecuteImmediately(params);
    *m_position.Pointer = position + (page - m_pageSize.Get()) / 2;
  }
  Actualise(notify);
}

// Scaling the distance from `x` by the same factor as the page keeps its relative place: with
// position 0, page 1 and `x` 0.25, the new position 0.05 and page 0.8 still put `x` a quarter of
// the way in.
void MZoomer::ZoomInAtPos(double x, char notify, char evenIfLocked)
{
  if (IsLocked() && !evenIfLocked)
    return;
  if (ZoomRequests)
  {
    // Unlike in ZoomIn, nothing follows the event here: no recentring and no Actualise, and `x` is
    // not passed on.
    MOnNotifyParams params;
    params.Sender = this;
    ZoomInRequest.ExecuteImmediately(params);
    return;
  }
  *m_position.Pointer = (m_position.Get() - x) * ZoomFactor + x;
  *m_pageSize.Pointer = m_pageSize.Get() * ZoomFactor;
  Actualise(notify);
}

void MZoomer::ZoomOutAtPos(double x, char notify, char evenIfLocked)
{
  if (IsLocked() && !evenIfLocked)
    return;
  if (ZoomRequests)
  {
    MOnNotifyParams params;
    params.Sender = this;
    ZoomOutRequest.ExecuteImmediately(params);
    return;
  }
  *m_pageSize.Pointer = m_pageSize.Get() / ZoomFactor;
  *m_position.Pointer = (m_position.Get() - x) / ZoomFactor + x;
  Actualise(notify);
}

void MZoomer::Scroll(int steps, char notify)
{
  if (!m_scrollBar)
    return;
  MScrollBar& bar = *m_scrollBar;
  // Widened first, as negating the lowest int would overflow.
  long long const count = steps < 0 ? -(long long)steps : (long long)steps;
  for (long long i = 0; i < count; ++i)
  {
    // Read anew in each round, because a move can come back through OnScroll and Actualise, which
    // rewrite the bar. A page of 536870912 units, half the range, gives steps of 33554432.
    long long const step = std::max(bar.PageSize / 16, 1);
    long long const wanted = (long long)bar.GetScrollPosition() + (steps > 0 ? -step : step);
    bar.SetPosition(bar.Clamp(wanted), notify);
  }
}

// The inverse of the unit mapping in Actualise: in 100 .. 200, unit 0 is 100 and unit 1073741823
// is 200, after which Actualise pulls the position back to leave room for the page.
void MZoomer::OnScroll(MOnNotifyParams&)
{
  if (!m_scrollBar)
    return;
  *m_position.Pointer = double(m_scrollBar->GetScrollPosition()) / double(Units) * (Maximum - Minimum) + Minimum;
  Actualise(1);
}

void MZoomer::OnZoomDefaultHandler(MOnClickParams&)
{
  if (IsLocked())
    return;
  *m_pageSize.Pointer = Maximum - Minimum;
  *m_position.Pointer = Minimum;
  Actualise(1);
}

void MZoomer::GetHelpInfo(MXmlItem& item)
{
  if (!GetHelpMessage().IsEmpty())
    item.SetAttribute("info", GetHelpMessage());
  item.SetAttribute("controlname", MStringT<60>("Zoomer"));
  item.SetAttribute("control", MStringT<60>("Zoomer provides a simple way to zoom and move in an enlargeable view. "));
  char const* const hints[] = {
      "<control><img icon=zoomin> Plus button</control> zooms-in.",
      "<control><img icon=zoomout> Minus button</control> zooms-out.",
      "<control><img icon=zoomdefault> Zoom default button</control> zooms to the default ratio, which typically "
      "means full zoom-out.",
      "<control><img icon=lock> Lock button</control> locks the zoom ratio.",
  };
  for (char const* hint : hints)
    item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(hint)));
}

void MZoomer::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  bool const vertical = !item.HasAttribute("vertical") || MDefinitionSwitch(item);
  // Values that are not finite count as absent.
  ReadFinite(item, "mmin", Minimum);
  ReadFinite(item, "mmax", Maximum);
  ReadFinite(item, "minpagesize", MinimalPageSize);
  // Read into locals because the values in use may live in a bound storage, reached through
  // Pointer.
  double page = m_pageSize.Get(), position = m_position.Get();
  ReadFinite(item, "pagesize", page);
  ReadFinite(item, "position", position);
  *m_pageSize.Pointer = page;
  *m_position.Pointer = position;
  CreateParts(!vertical, ZoomInButton | ZoomOutButton | ZoomDefaultButton | ZoomLockButton);
  Actualise(0);
}

bool MZoomer::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  item.SetAttribute("mmin", MVariant(Minimum));
  item.SetAttribute("mmax", MVariant(Maximum));
  item.SetAttribute("pos", MVariant(m_position.Get()));
  item.SetAttribute("pagesize", MVariant(m_pageSize.Get()));
  return true;
}

// A missing or non-finite value keeps the current one, and this class's OnChange is not fired by
// the final Actualise.
void MZoomer::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  double page = m_pageSize.Get(), position = m_position.Get();
  ReadFinite(item, "mmin", Minimum);
  ReadFinite(item, "mmax", Maximum);
  ReadFinite(item, "pos", position);
  ReadFinite(item, "pagesize", page);
  *m_pageSize.Pointer = page;
  *m_position.Pointer = position;
  Actualise(0);
}
