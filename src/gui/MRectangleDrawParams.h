#pragma once

// The description of a styled box that MDrawer::PaintRectangle paints in one call: a background (plain or a
// gradient) and a border whose shape the corner type chooses. Style painters and the list and selector controls
// fill one in from their style's keywords. MCornerType::Names are those keywords; a keyword's value is its position.

#include "audio/types/MColor.h"
#include "gui/MDrawerFillModes.h"
#include "gui/MRect.h"
#include "gui/bitmaps/MColorOp.h"
#include "kernel/strings/MString.h"

namespace MCornerType
{
  enum Enum : int
  {
    Normal = 0,
    Round = 1,
    RoundExterior = 2,
    RoundLeftLine = 3,
    RoundRightLine = 4,
    RoundLeftRightLine = 5,
    RoundTopLine = 6,
    RoundBottomLine = 7,
    RoundTopBottomLine = 8,
    Triangle = 9,
    TriangleExterior = 10
  };
  inline constexpr int Count = 11;
  inline constexpr char const* Names[Count + 1] = {
    "Normal", "Round", "Round exterior", "Round left line", "Round right line", "Round left & right line",
    "Round top line", "Round bottom line", "Round top & bottom line", "Triangle", "Triangle exterior", nullptr};
  /// The value a keyword names (letter case and diacritics ignored), or -1 for an empty or unknown text.
  /// [any thread]
  int IndexOf(MStringT<60> const& text);
} // namespace MCornerType

/// A styled box. A colour whose alpha is 0 switches its part off; widths and corner sizes below 0 count as 0.
struct MRectangleDrawParams
{
  /// The box, both corners inclusive.
  MRectT<int> rect;
  /// The colour operation of everything the border draws.
  MColorOp::Enum borderOp = MColorOp::AlphaBlend;
  /// The colour operation of the background.
  MColorOp::Enum fillOp = MColorOp::AlphaBlend;
  /// Border thickness in pixels.
  int borderWidth = 0;
  /// Corner radius ("Round") or cut length ("Triangle") in pixels.
  int cornerSize = 0;
  MColor borderColor;
  /// The background, and the start of a gradient.
  MColor fillColor;
  /// The end of the gradient; the background is plain when it equals fillColor in all four bytes.
  MColor fillColor2;
  MGradientType::Enum gradientType = MGradientType::Vertical;
  MCornerType::Enum cornerType = MCornerType::Normal;
};
