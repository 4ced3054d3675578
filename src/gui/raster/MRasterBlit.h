#pragma once

// The block-transfer and mask-blit members of the software drawer, templates over the operation type.
// - BitBlt: a source bitmap's pixels at the same size through the operation's source form; rows top to bottom,
//   pixels left to right, each source pixel read just before its target pixel is written (so a blit within one
//   bitmap that moves content up or left gives the moved picture). AlphaBlend and Add run through the vectorised
//   pixel kernels (several pixels a step by the processor, exactly as the rule) where the rows do not overlap; Add
//   takes all rows in one kernel call where no target row can share memory with a source row.
// - AlphaMask: the operation colour through a coverage mask, each clipped pixel once through the shape form with the
//   mask byte (or its complement 255 − m under the inversion flag) as coverage.
// Both clip as ClipTransfer describes, in 64-bit arithmetic, and allocate nothing.

#include "audio/kernels/MKernels.h"
#include "gui/MVector2D.h"
#include "gui/bitmaps/MBaseBitmap.h"
#include "gui/raster/MColorOpSpan.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "gui/raster/MRasterSurface.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace MRaster
{
  /// `dest` and `from` cut for a transfer from a `width` × `height` source as MBaseBitmap::ClipBlockTransfer cuts
  /// them; false (both unchanged) when nothing is left.
  inline bool ClipTransfer(MRectT<int> const& clip, MRectT<int>& dest, int width, int height,
                           MVector2DT<int>& from) noexcept
  {
    if (width <= 0 || height <= 0)
      return false;
    MRectT<int> d = dest;
    MVector2DT<int> f = from;
    if (MBaseBitmap::ClipBlockTransfer(clip, d, width, height, f))
      return false;
    dest = d;
    from = f;
    return true;
  }

  /// `source` (`width` × `height` pixels, rows `width` apart) from `from` into `r`, through `op.ProcessPixel`.
  template<class Operation>
  void BitBlt(MRasterSurface const& s, MRectT<int> r, MColor const* source, int width, int height,
              MVector2DT<int> from, Operation const& op) noexcept
  {
    if (!source || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    if constexpr (Operation::Value == MColorOp::Add)
    {
      // One kernel call for all rows when no target row can share memory with a source row.
      MColor const* const first = source + std::ptrdiff_t(from.y) * width + from.x;
      std::size_t const rows = std::size_t(r.bottom - r.top);
      std::size_t const targetBytes = (std::size_t(s.Stride) * rows + std::size_t(n)) * sizeof(MColor);
      std::size_t const sourceBytes = (std::size_t(width) * rows + std::size_t(n)) * sizeof(MColor);
      if (s.Stride >= n && !Overlap(s.Row(r.top) + r.left, targetBytes, first, sourceBytes))
      {
        MPixel_AddSourceRowsPtr(reinterpret_cast<unsigned char*>(s.Row(r.top) + r.left), std::ptrdiff_t(s.Stride) * 4,
                                reinterpret_cast<unsigned char const*>(first), std::ptrdiff_t(width) * 4, n,
                                r.bottom - r.top + 1, op.Color.A);
        return;
      }
    }
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      MColor const* srow = source + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      // AlphaBlend and Add four pixels at a time, unless the rows share memory: there each source pixel must be
      // read just before its target pixel is written.
      if constexpr (Operation::Value == MColorOp::AlphaBlend || Operation::Value == MColorOp::Add)
        if (!Overlap(row, std::size_t(n) * sizeof(MColor), srow, std::size_t(n) * sizeof(MColor)))
        {
          auto* const d = reinterpret_cast<unsigned char*>(row);
          auto const* const from = reinterpret_cast<unsigned char const*>(srow);
          if constexpr (Operation::Value == MColorOp::AlphaBlend)
            MPixel_AlphaBlendSourcePtr(d, from, n, op.Color.A);
          else
            MPixel_AddSourcePtr(d, from, n, op.Color.A);
          continue;
        }
      for (int i = 0; i < n; ++i)
        op.ProcessPixel(row[i], srow[i]);
    }
  }

  /// Add's amounts of a `width` × `height` source (MPixel_AddAmounts, rows 3 × `width` bytes apart) from `from` into
  /// `r`, clipped as BitBlt clips: each target colour byte plus its amount, saturated, which is BitBlt's Add on the
  /// source the amounts were made from. The amounts must not share memory with the target.
  inline void AddAmounts(MRasterSurface const& s, MRectT<int> r, unsigned char const* amounts, int width, int height,
                         MVector2DT<int> from) noexcept
  {
    if (!amounts || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    MPixel_AddSaturatedPtr(reinterpret_cast<unsigned char*>(s.Row(r.top) + r.left), std::ptrdiff_t(s.Stride) * 4,
                           amounts + (std::ptrdiff_t(from.y) * width + from.x) * 3, std::ptrdiff_t(width) * 3,
                           r.right - r.left + 1, r.bottom - r.top + 1);
  }

  /// The colour of `op` through `mask` (`width` × `height` bytes, rows `width` apart) from `from` into `r`. Without
  /// the inversion flag a row goes through MColorOpSpan (exactly the shape form, four pixels at a time where it
  /// can); with it pixel by pixel at 255 − m.
  template<class Operation>
  void AlphaMask(MRasterSurface const& s, MRectT<int> r, unsigned char const* mask, int width, int height,
                 MVector2DT<int> from, Operation const& op, bool inverted) noexcept
  {
    if (!mask || !ClipTransfer(s.Clip, r, width, height, from))
      return;
    int const n = r.right - r.left + 1;
    for (int y = r.top; y <= r.bottom; ++y)
    {
      MColor* row = s.Row(y) + r.left;
      unsigned char const* mrow = mask + std::ptrdiff_t(from.y + (y - r.top)) * width + from.x;
      if (!inverted)
        MColorOpSpan::Shape(op, row, n, mrow);
      else
        for (int i = 0; i < n; ++i)
          op.ProcessShapePixel(row[i], static_cast<unsigned char>(255 - mrow[i]));
    }
  }
} // namespace MRaster
