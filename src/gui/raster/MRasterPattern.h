#pragma once

// The tiled pattern blit: one rectangle of a source bitmap repeated side by side, unscaled, over a destination
// rectangle, each source pixel applied in its operation's source form (weight ((sA + 1) × A) >> 8). The tiles are
// anchored at a phase point (the dispatcher passes the unclipped destination's top-left corner), so clipping never
// moves the pattern. One template for all 26 operations; Copy honours the alpha like the rest.

#include "audio/types/MColor.h"
#include "gui/MRect.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace MRaster
{
  /// The remainder of `a` by `b` (b > 0) taken into 0 … b − 1, in 64 bits (no bias, no overflow).
  inline long long FloorMod(long long a, long long b) noexcept
  {
    long long const m = a % b;
    return m < 0 ? m + b : m;
  }

  /// Fills `r` (cut to the surface's clip) with copies of `tile` of the `width` × `height` pixels `source`, tile
  /// corners on (phaseX + k × tw, phaseY + l × th). The tile is first cut to the source (skin definitions are outside
  /// input); an empty or inverted tile, or an empty destination, draws nothing. [any thread; no allocation]
  template<class Operation>
  void PatBlt(MRasterSurface const& s, MRectT<int> r, MColor const* source, int width, int height, MRectT<int> tile,
              Operation const& op, int phaseX, int phaseY) noexcept
  {
    if (!source || width <= 0 || height <= 0)
      return;
    tile.left = std::max(tile.left, 0);
    tile.top = std::max(tile.top, 0);
    tile.right = std::min(tile.right, width - 1);
    tile.bottom = std::min(tile.bottom, height - 1);
    if (tile.right < tile.left || tile.bottom < tile.top || !s.Cut(r))
      return;
    long long const tw = (long long)tile.right - tile.left + 1;
    long long const th = (long long)tile.bottom - tile.top + 1;
    int const c0 = tile.left + int(FloorMod((long long)r.left - phaseX, tw));
    int row = tile.top + int(FloorMod((long long)r.top - phaseY, th));
    // Whether the source shares no memory with the pixels drawn (else the rule's pixel order is kept).
    MColor const* const firstPixel = s.Row(r.top) + r.left;
    [[maybe_unused]] bool const separate = !Overlap(source, std::size_t(width) * std::size_t(height) * sizeof(MColor), firstPixel,
                                   std::size_t(s.Row(r.bottom) + r.right + 1 - firstPixel) * sizeof(MColor));
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* d = s.Row(y);
      MColor const* line = source + std::ptrdiff_t(row) * width;
      if constexpr (Operation::Value == MColorOp::Copy)
        if (op.Color.A == 255)
        {
          // Copy at full opacity writes the source pixels as they are ((sA + 1) × 255) >> 8 = sA): whole runs.
          long long x = r.left, c = c0;
          while (x <= r.right)
          {
            long long const n = std::min<long long>(tile.right - c + 1, (long long)r.right - x + 1);
            std::memmove(d + x, line + c, std::size_t(n) * sizeof(MColor)); // the source may be the target
            x += n;
            c = tile.left;
          }
          row = row < tile.bottom ? row + 1 : tile.top;
          continue;
        }
      if constexpr (FastSourceSpan<Operation>)
        if (separate)
        {
          // AlphaBlend and Copy: each stretch of the tile row combined four pixels at a time.
          long long x = r.left, c = c0;
          while (x <= r.right)
          {
            long long const n = std::min<long long>(tile.right - c + 1, (long long)r.right - x + 1);
            SourceSpan(d + x, line + c, std::ptrdiff_t(n), op);
            x += n;
            c = tile.left;
          }
          row = row < tile.bottom ? row + 1 : tile.top;
          continue;
        }
      int c = c0;
      for (int x = r.left; x <= r.right; ++x)
      {
        op.ProcessPixel(d[x], line[c]);
        c = c < tile.right ? c + 1 : tile.left;
      }
      row = row < tile.bottom ? row + 1 : tile.top;
    }
  }
} // namespace MRaster
