#include "gui/editors/oscillator/MPiano.h"

#include "gui/MLayout.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MZoomer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
  // The white key index of each pitch class, and for a black key the white key on its left.
  constexpr int WhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

  int WhiteKeyBefore(int key) noexcept { return key / 12 * 7 + WhiteIndex[key % 12]; }
}

MPiano::MPiano(MControl& parent, MStringT<60> const& name, int scrollMode)
    : MControl(parent, name), m_scrollMode(scrollMode)
{
  if (scrollMode != ZoomerScrollMode)
    return;
  // All 75 white keys at first; zooming in stops at an octave.
  m_zoomer = new MZoomer(*this, MStringT<60>("Zoomer"), MOrientation::Horizontal, 0, WhiteKeyCount,
                         MZoomer::ZoomInButton | MZoomer::ZoomOutButton | MZoomer::ZoomDefaultButton, 7);
  // The bar's own least height is none: the strip below the keys keeps a fixed one.
  m_zoomer->MinClientSizeY = ZoomerHeight;
  m_zoomer->StoreSize(MVector2DT<int>(0, ZoomerHeight));
  MLayoutSide::Create(*this, MSide::Bottom).Add(*m_zoomer);
  m_zoomer->OnChange.Add(this, &MPiano::OnZoomerChange);
}

double MPiano::GetFirstWhiteKey() const noexcept { return m_zoomer ? m_zoomer->GetPosition() : 0; }

double MPiano::GetVisibleWhiteKeys() const noexcept
{
  double const page = m_zoomer ? m_zoomer->GetPageSize() : WhiteKeyCount;
  return page > 0 && std::isfinite(page) ? page : WhiteKeyCount;
}

MRectT<int> MPiano::GetKeyArea() const noexcept
{
  if (!m_zoomer)
    return MRectT<int>(0, 0, GetSize().x - 1, GetSize().y - 1);
  return GetClientRect();
}

int MPiano::WhiteEdge(double w) const noexcept
{
  MRectT<int> const area = GetKeyArea();
  double const x = area.left + (w - GetFirstWhiteKey()) * (area.right - area.left + 1) / GetVisibleWhiteKeys();
  if (!std::isfinite(x))
    return area.left;
  return int(std::clamp(std::floor(x + 1e-9), double(INT_MIN / 2), double(INT_MAX / 2)));
}

void MPiano::EnsureVisible(int key)
{
  m_scrolledKey = key;
  if (!m_zoomer || key < 0 || key >= KeyCount)
    return;
  double const w = WhiteKeyBefore(key);
  double const first = GetFirstWhiteKey(), page = GetVisibleWhiteKeys();
  // A black key needs its right neighbour too.
  double const last = w + (IsBlack(key) ? 2 : 1);
  if (w < first)
    m_zoomer->SetPosition(MTypeStorage<double, double>(w), 0);
  else if (last > first + page)
    m_zoomer->SetPosition(MTypeStorage<double, double>(last - page), 0);
  Invalidate();
}

bool MPiano::IsBlack(int key) noexcept
{
  int pitchClass = ((key % 12) + 12) % 12;
  return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

void MPiano::SetSelected(MTypeStorage<int, int> const& storage, bool scroll)
{
  m_selected = storage;
  if (scroll)
    EnsureVisible(m_selected.Get());
  Invalidate();
}

void MPiano::InitializeControl()
{
  MControl::InitializeControl();
  if (PianoFlags & ScrollSelectedOnInitialize)
    EnsureVisible(m_selected.Get());
}

MRectT<int> MPiano::GetKeyRect(int key) const noexcept
{
  if (key < 0 || key >= KeyCount)
    return MRectT<int>();
  MRectT<int> const area = GetKeyArea();
  int const height = area.bottom - area.top + 1;
  int w = WhiteKeyBefore(key);
  if (!IsBlack(key))
    return MRectT<int>(WhiteEdge(w), area.top, WhiteEdge(w + 1) - 1, area.bottom);
  // A black key: two thirds of a white key wide, centred on the boundary after white key w, 60 % of the height.
  int boundary = WhiteEdge(w + 1);
  int half = int((area.right - area.left + 1) / (3 * GetVisibleWhiteKeys()));
  return MRectT<int>(boundary - half, area.top, boundary + half - 1, area.top + height * 3 / 5 - 1);
}

int MPiano::KeyAt(MVector2DT<int> position) const noexcept
{
  auto inside = [&](MRectT<int> const& r) {
    return position.x >= r.left && position.x <= r.right && position.y >= r.top && position.y <= r.bottom;
  };
  MRectT<int> const area = GetKeyArea();
  int const width = area.right - area.left + 1;
  if (width <= 0 || position.x < area.left || position.x > area.right || position.y < area.top ||
      position.y > area.bottom)
    return -1;
  double const at = GetFirstWhiteKey() + (position.x - area.left) * GetVisibleWhiteKeys() / width;
  if (!(at >= 0) || at >= WhiteKeyCount)
    return -1;
  int w = int(at);
  // Rounding at a key's edge: the key whose rectangle holds the point.
  if (w + 1 < WhiteKeyCount && position.x >= WhiteEdge(w + 1))
    ++w;
  else if (w > 0 && position.x < WhiteEdge(w))
    --w;
  // The white key under the point, then the black keys beside it, which lie over it.
  int octave = w / 7, step = w % 7;
  constexpr int WhiteKey[7] = {0, 2, 4, 5, 7, 9, 11};
  int white = octave * 12 + WhiteKey[step];
  for (int black : {white - 1, white + 1})
    if (black >= 0 && black < KeyCount && IsBlack(black) && inside(GetKeyRect(black)))
      return black;
  if (white < KeyCount && inside(GetKeyRect(white)))
    return white;
  return -1;
}

int MPiano::Event(MSystemEventParams const& event)
{
  if (event.Kind == MSystemEventParams::LeftDown)
  {
    int key = KeyAt(MVector2DT<int>(event.Position.x - GetAbsoluteOrigin().x, event.Position.y - GetAbsoluteOrigin().y));
    if (key >= 0)
    {
      // Written into the bound variable, if any, so the click's handlers read it there.
      *m_selected.Pointer = key;
      Invalidate();
    }
  }
  return MControl::Event(event);
}
