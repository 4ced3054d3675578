#pragma once

// MDrawer: what painting code draws through: a clip rectangle and the primitives, each taking a colour operation
// (MColorOp::Enum; a value outside 1 … 26 draws nothing, and a drawer draws nothing for an operation it does not
// implement). Rectangles are inclusive and in the drawer's coordinates. So far the filled rectangle and the blits
// of bitmaps, unscaled and stretched (nearest pixel); shapes, masks and text join with the rasterizer.
// MClipRect narrows a drawer's clip for a scope and restores it.

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "gui/bitmaps/MColorOp.h"

#include <algorithm>

class MBitmap;

class MDrawer
{
public:
  MDrawer() = default;
  MDrawer(MDrawer const&) = delete;
  MDrawer& operator=(MDrawer const&) = delete;
  virtual ~MDrawer() = default;

  virtual MRectT<int> GetClipRect() const = 0;
  virtual void SetClipRect(MRectT<int> const& clip) = 0;

  /// Fills `r` with `color` (its alpha the operation alpha). [main thread]
  virtual void FillRectangle(MRectT<int> const& r, MColor color, MColorOp::Enum op) = 0;
  /// Draws the part of `source` that starts at `from` into `r`, each source pixel weighted by its alpha and
  /// `alpha`. [main thread]
  virtual void BitBlt(MRectT<int> const& r, MBitmap const& source, MVector2DT<int> from, unsigned char alpha,
                      MColorOp::Enum op) = 0;
  /// Draws the source rectangle `from` of `source` scaled onto `r` (nearest pixel). [main thread]
  virtual void StretchBlt(MRectT<int> const& r, MBitmap const& source, MRectT<int> const& from, unsigned char alpha,
                          MColorOp::Enum op) = 0;
};

/// Keeps a drawer's clip rectangle for a scope: the clip becomes `r` (intersected with the current one when
/// `intersect` is non-zero); when that is empty the clip is left and the scope shows nothing (IsEmpty).
class MClipRect
{
public:
  MClipRect(MDrawer& drawer, MRectT<int> const& r, char intersect) : m_drawer(drawer), m_saved(drawer.GetClipRect())
  {
    MRectT<int> clip = r;
    if (intersect)
      clip = MRectT<int>(std::max(r.left, m_saved.left), std::max(r.top, m_saved.top),
                         std::min(r.right, m_saved.right), std::min(r.bottom, m_saved.bottom));
    m_empty = clip.IsEmpty();
    if (!m_empty)
      drawer.SetClipRect(clip);
  }
  ~MClipRect()
  {
    if (!m_empty)
      m_drawer.SetClipRect(m_saved);
  }
  MClipRect(MClipRect const&) = delete;
  MClipRect& operator=(MClipRect const&) = delete;

  /// The scope's clip is empty: draw nothing.
  bool IsEmpty() const noexcept { return m_empty; }

private:
  MDrawer& m_drawer;
  MRectT<int> m_saved;
  bool m_empty;
};
