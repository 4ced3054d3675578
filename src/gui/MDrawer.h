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

/// Narrows a drawer's clip rectangle for a scope. The clip in force at construction is saved; the constructor and
/// each Set install a new clip, `r` (intersected with the saved clip when `intersect` is non-zero), unless that is
/// empty: then only the empty flag is set and the clip in force stays, so a clip installed by an earlier Set
/// remains. The destructor gives back the saved clip when a call changed it, also when an exception leaves the
/// scope. [main thread]
class MClipRect
{
public:
  MClipRect(MDrawer& drawer, MRectT<int> const& r, char intersect) : m_drawer(&drawer), m_saved(drawer.GetClipRect())
  {
    Set(r, intersect);
  }
  ~MClipRect()
  {
    if (m_changed)
    {
      m_changed = false;
      m_drawer->SetClipRect(m_saved);
    }
  }
  MClipRect(MClipRect const&) = delete;
  MClipRect& operator=(MClipRect const&) = delete;

  /// Replaces the scope's clip, always against the clip saved at construction.
  void Set(MRectT<int> const& r, char intersect)
  {
    MRectT<int> clip = r;
    if (intersect)
      clip = MRectT<int>(std::max(r.left, m_saved.left), std::max(r.top, m_saved.top),
                         std::min(r.right, m_saved.right), std::min(r.bottom, m_saved.bottom));
    m_empty = clip.right < clip.left || clip.bottom < clip.top;
    if (m_empty)
      return;
    m_changed = true;
    m_drawer->SetClipRect(clip);
  }

  /// The last clip asked for was empty: nothing can be drawn, so the scope's owner skips its drawing.
  bool IsEmpty() const noexcept { return m_empty; }
  /// A clip was installed and is given back at the end of the scope.
  bool IsChanged() const noexcept { return m_changed; }
  /// The clip in force when the scope began.
  MRectT<int> const& GetSavedClipRect() const noexcept { return m_saved; }

private:
  MDrawer* m_drawer;
  MRectT<int> m_saved;
  bool m_empty = false;
  bool m_changed = false;
};
