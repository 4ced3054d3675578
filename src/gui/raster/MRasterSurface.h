#pragma once

// MRasterSurface: the view of 32-bit pixels that the software drawer's members draw into: rows `Stride` pixels
// apart and the clip rectangle in force, which lies inside the surface. Made per call from the drawer's target.

#include "audio/types/MColor.h"
#include "gui/MRect.h"

#include <algorithm>
#include <cstddef>

struct MRasterSurface
{
  MColor* Pixels = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;
  MRectT<int> Clip = MRectT<int>(0, 0, -1, -1);

  MColor* Row(int y) const noexcept { return Pixels + std::ptrdiff_t(y) * Stride; }
  /// Cuts `r` to the clip rectangle; false when nothing is left.
  bool Cut(MRectT<int>& r) const noexcept
  {
    r.left = std::max(r.left, Clip.left);
    r.top = std::max(r.top, Clip.top);
    r.right = std::min(r.right, Clip.right);
    r.bottom = std::min(r.bottom, Clip.bottom);
    return r.left <= r.right && r.top <= r.bottom;
  }
  bool Contains(int x, int y) const noexcept
  {
    return x >= Clip.left && x <= Clip.right && y >= Clip.top && y <= Clip.bottom;
  }
};
