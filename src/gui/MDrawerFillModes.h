#pragma once

// The keyword tables of the compound drawing helpers: how a bitmap region fills its rectangle (MBitmapFill) and the
// gradient types (MGradientType). Style definitions name them by these words; a keyword's value is its position.

#include "kernel/strings/MString.h"

namespace MBitmapFill
{
  /// The fill values act as bits: 1 repeats the source horizontally, 2 vertically, 4 switches the region off.
  enum Enum : int
  {
    Stretch = 0, HPattern = 1, VPattern = 2, Pattern = 3, Disabled = 4
  };
  inline constexpr int Count = 5;
  inline constexpr char const* Names[Count + 1] = {"Stretch", "HPattern", "VPattern", "Pattern", "Disabled", nullptr};
  /// The value a keyword names (letter case and diacritics ignored), or -1 for an empty or unknown text.
  /// [any thread]
  int IndexOf(MStringT<60> const& text);
} // namespace MBitmapFill

namespace MGradientType
{
  enum Enum : int
  {
    Vertical = 0, VerticalInverted = 1, VerticalDouble = 2, VerticalDoubleInverted = 3, Horizontal = 4,
    HorizontalInverted = 5, HorizontalDouble = 6, HorizontalDoubleInverted = 7
  };
  inline constexpr int Count = 8;
  inline constexpr char const* Names[Count + 1] = {
    "Vertical", "Vertical inverted", "Vertical double", "Vertical double inverted", "Horizontal",
    "Horizontal inverted", "Horizontal double", "Horizontal double inverted", nullptr};
  /// The value a keyword names (letter case and diacritics ignored), or -1 for an empty or unknown text.
  /// [any thread]
  int IndexOf(MStringT<60> const& text);
} // namespace MGradientType
