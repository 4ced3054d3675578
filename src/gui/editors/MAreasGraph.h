#pragma once

// MAreasGraphT: the layer that paints a set of areas (MAreasT, not owned) as coloured, labelled boxes in rows over
// the editor's mapping rectangle. Display only: it handles no events. Stored with its areas (Store forwards).

#include "audio/equalizer/MAreas.h"
#include "gui/MDrawer.h"
#include "gui/MFont.h"
#include "gui/editors/MGraphEditor.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

template<class V>
class MAreasGraphT : public MGraph
{
public:
  using Areas = MAreasT<V>;

  /// Over `areas`, which must outlive the layer; colour index 1 ("shape").
  explicit MAreasGraphT(Areas& areas) noexcept : AreasSet(areas) { ColorIndex = MStdColor::Shape; }

  void Store(MXmlStore& store) { AreasSet.Store(store); }

  /// Holds the list lock. Per shown area (check on): the box from its two ends' ratios across the visible part of
  /// the axis and its rows (row pitch the row height, counted up from the bottom or down from the top, rows
  /// inverted or stretched to fill the height as set), filled in its colour with alpha ((alpha + 1) × a8) / 256,
  /// outlined in white or black (by the colour's luminance) when that fill alpha is 128 or more, else in the shape
  /// colour, the outline alpha scaled by the border alpha, and labelled left-bottom in the small font: the whole
  /// name inside the box when its first word fits, else word by word on lines in a box widened by 999 pixels
  /// each way. With invert or maximize rows and no shown area, or all of them 0 rows high, nothing is drawn.
  /// The clip is restored on every exit. [main thread]
  void Paint(MGraphEditor& editor, MDrawer& drawer) override
  {
    MLockerT<1> locker(AreasSet.ListLock);
    if (AreasSet.GetCount() == 0)
      return;
    MRectT<int> const m = editor.MappingRect;
    MClipRect clip(drawer, m, 1);
    if (clip.IsEmpty())
      return;
    MFont& font = drawer.GetFont(MStdFont::Small);
    MColor const shape = drawer.GetColor(MStdColor::Shape);
    int const a8 = int(255 * AreasSet.Alpha), b8 = int(255 * AreasSet.BorderAlpha);
    double p = drawer.ConvertStandardY(AreasSet.RowHeight);
    double const s = drawer.ConvertStandardY(0);
    for (int i = 0; i < AreasSet.GetCount(); ++i)
      AreasSet.GetItem(i).EffectiveRow = AreasSet.GetItem(i).Row;
    if (AreasSet.InvertRows || AreasSet.MaximizeRows)
    {
      int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
      for (int i = 0; i < AreasSet.GetCount(); ++i)
      {
        auto const& a = AreasSet.GetItem(i);
        if (!a.Enabled)
          continue;
        lo = std::min(lo, a.Row);
        hi = std::max(hi, a.Row + a.Height);
      }
      if (lo == std::numeric_limits<int>::max())
        return;
      hi = std::max(hi, 0);
      if (AreasSet.MaximizeRows && hi <= lo)
        return;
      for (int i = 0; i < AreasSet.GetCount(); ++i)
      {
        auto& a = AreasSet.GetItem(i);
        if (AreasSet.InvertRows)
          a.EffectiveRow = lo + hi - (a.Row + a.Height);
        if (AreasSet.MaximizeRows)
          a.EffectiveRow -= lo;
      }
      if (AreasSet.MaximizeRows)
        p = ((m.bottom - m.top) + (1 - (hi - lo)) * s) / (hi - lo);
    }
    int const base = AreasSet.FromTop ? m.top : m.bottom;
    if (AreasSet.FromTop)
      p = -p;
    p += s;
    double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
    this->GetZoom(editor, zx0, zx1, zy0, zy1);
    double const zoom = zx1 - zx0;
    for (int i = 0; i < AreasSet.GetCount(); ++i)
    {
      auto const& a = AreasSet.GetItem(i);
      if (!a.Enabled)
        continue;
      auto column = [&](V const& v)
      {
        double const r = v.ValueToRatio(v.GetValue());
        double const x = zoom != 0 ? (r - zx0) * (m.right - m.left) / zoom + m.left : m.left;
        return Clamped(x);
      };
      int const x1 = column(a.Minimum), x2 = column(a.Maximum);
      int const y1 = Clamped(base - std::round(a.EffectiveRow * p));
      int const y2 = Clamped(base - std::round((double(a.EffectiveRow) + a.Height) * p));
      MRectT<int> const box(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
      MColor fill = a.Color;
      fill.A = static_cast<unsigned char>(((a.Color.A + 1) * a8) / 256);
      drawer.FillRectangle(box, fill, MColorOp::AlphaBlend);
      MColor outline = shape;
      int baseAlpha = shape.A;
      if (fill.A >= 128)
      {
        int const luminance = (a.Color.R * 19595 + a.Color.G * 38469 + a.Color.B * 7471) / 65536;
        outline = luminance < 128 ? MColor(255, 255, 255) : MColor(0, 0, 0);
        baseAlpha = a8;
      }
      MColor border = outline;
      border.A = static_cast<unsigned char>(((baseAlpha + 1) * b8) / 256);
      drawer.Rectangle(box, border, MColorOp::AlphaBlend);
      MColor label = outline;
      label.A = static_cast<unsigned char>(baseAlpha);
      int const blank = a.Name.SearchCST(" ");
      MRectT<int> r;
      MStringT<60> text = a.Name;
      if (blank >= 0 && font.GetTextWidth(a.Name.GetSubString(0, blank)) <= box.right - 1 - box.left)
        r = MRectT<int>(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
      else
      {
        text.ReplaceAll(MChar(u' '), MChar(u'\n'));
        r = MRectT<int>(box.left - 999, box.top + 1, box.right + 999, box.bottom - 1);
      }
      // The text goes to the drawer in its own coordinates, so the origin is added here.
      r = MRectT<int>(Clamped(double(r.left) + drawer.Origin.x), Clamped(double(r.top) + drawer.Origin.y),
                      Clamped(double(r.right) + drawer.Origin.x), Clamped(double(r.bottom) + drawer.Origin.y));
      drawer.AlignedTextOutCore(font, r, text, MSet<char>::FromBits(9), label, MColorOp::AlphaBlend);
    }
  }

  Areas& AreasSet;

private:
  /// A coordinate as int, far from the limits so that the box edges ±999 never overflow.
  static int Clamped(double v) noexcept { return v == v ? int(std::clamp(v, -1e9, 1e9)) : 0; }
};

/// The equalizer's areas layer, over log10 frequencies.
using MFrequencyAreasGraph = MAreasGraphT<MValueFrequencyLog>;
