#include "gui/editors/oscillator/MPiano.h"

#include "gui/MSystemEventParams.h"

namespace
{
  // The white key index of each pitch class, and for a black key the white key on its left.
  constexpr int WhiteIndex[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};

  int WhiteKeyBefore(int key) noexcept { return key / 12 * 7 + WhiteIndex[key % 12]; }

  /// The left edge of white key w of `count` over `width` pixels: the keys share the width evenly.
  int WhiteEdge(int w, int width) noexcept { return int((long long)w * width / MPiano::WhiteKeyCount); }
}

MPiano::MPiano(MControl& parent, MStringT<60> const& name, int scrollMode)
    : MControl(parent, name), m_scrollMode(scrollMode)
{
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
    m_scrolledKey = m_selected.Get();
  Invalidate();
}

void MPiano::InitializeControl()
{
  MControl::InitializeControl();
  if (PianoFlags & ScrollSelectedOnInitialize)
    m_scrolledKey = m_selected.Get();
}

MRectT<int> MPiano::GetKeyRect(int key) const noexcept
{
  if (key < 0 || key >= KeyCount)
    return MRectT<int>();
  int width = GetSize().x, height = GetSize().y;
  int w = WhiteKeyBefore(key);
  if (!IsBlack(key))
    return MRectT<int>(WhiteEdge(w, width), 0, WhiteEdge(w + 1, width) - 1, height - 1);
  // A black key: two thirds of a white key wide, centred on the boundary after white key w, 60 % of the height.
  int boundary = WhiteEdge(w + 1, width);
  int half = int((long long)width / (3 * WhiteKeyCount));
  return MRectT<int>(boundary - half, 0, boundary + half - 1, height * 3 / 5 - 1);
}

int MPiano::KeyAt(MVector2DT<int> position) const noexcept
{
  auto inside = [&](MRectT<int> const& r) {
    return position.x >= r.left && position.x <= r.right && position.y >= r.top && position.y <= r.bottom;
  };
  int width = GetSize().x;
  if (width <= 0 || position.x < 0 || position.x >= width)
    return -1;
  int w = int((long long)position.x * WhiteKeyCount / width);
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
