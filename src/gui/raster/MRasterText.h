#pragma once

// MRaster::TextOut: the output loop of laid-out text, one template over the target, the operation and the layout
// engine. Each piece the engine hands out with a glyph mask goes to the target's AlphaMask member with the
// destination (x, y, x + width − 1, y + height − 1), the source position (0, 0), the operation and inversion 0;
// pieces without a mask (blanks, glyphs without pixels) are passed over, their advance being in the engine's pen
// already. Nothing is clipped to the layout rectangle: the target clips to its own clip rectangle (or bounds).
// The loop allocates nothing and has no exception guard: what the engine or the glyph cache throws reaches the
// caller, and glyphs drawn before stay drawn.
//
// Targets: MTextSurfaceTarget (a drawer's pixel surface, each glyph through MRaster::AlphaMask in the shape form of
// the operation) and MTextMaskTarget (an alpha mask, each glyph through MAlphaMask::AlphaMask with MAlphaOp::Add).

#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/raster/MRasterBlit.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <climits>

namespace MRaster
{
  /// Glyphs into a pixel surface.
  struct MTextSurfaceTarget
  {
    MRasterSurface const& Surface;

    template<class Operation>
    void AlphaMask(MRectT<int> r, MAlphaMask const& mask, MVector2DT<int> from, Operation const& op,
                   int inverted) const noexcept
    {
      // A glyph touches a few pixels on each of its rows, each row usually a cache line of its own: asking for all
      // of them first lets the misses overlap.
      MRectT<int> rows = r;
      if (Surface.Cut(rows))
        for (int y = rows.top; y <= rows.bottom; ++y)
          __builtin_prefetch(Surface.Row(y) + rows.left, 1);
      MRaster::AlphaMask(Surface, r, mask.GetBytes(), mask.GetWidth(), mask.GetHeight(), from, op, inverted != 0);
    }
  };

  /// Glyph coverage added into a mask.
  struct MTextMaskTarget
  {
    MAlphaMask& Mask;

    void AlphaMask(MRectT<int> r, MAlphaMask const& mask, MVector2DT<int> from, MAlphaOp::Add op,
                   int inverted) const noexcept
    {
      Mask.AlphaMask(r, mask, from, op, inverted);
    }
  };

  /// The destination of a glyph mask at (x, y); the far corner saturates at the int range (the target's clip
  /// cuts it anyway).
  inline MRectT<int> GlyphRect(int x, int y, int width, int height) noexcept
  {
    auto const far = [](int start, int extent) {
      return static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(start) + extent - 1));
    };
    return MRectT<int>(x, y, far(x, width), far(y, height));
  }

  template<class Target, class Operation, class Engine>
  void TextOut(Target const& target, Engine& engine, Operation const& op)
  {
    MRenderingNextParams piece;
    piece.Left = 0;
    piece.Top = 0;
    piece.Right = -1;
    piece.Bottom = -1;
    while (engine.GetNext(piece))
    {
      if (!piece.Mask)
        continue;
      MAlphaMask const& mask = *piece.Mask;
      target.AlphaMask(GlyphRect(piece.GlyphX, piece.GlyphY, mask.GetWidth(), mask.GetHeight()), mask,
                       MVector2DT<int>(0, 0), op, 0);
    }
  }
}
