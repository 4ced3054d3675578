#pragma once

// MDrawer: the drawing interface every control paints through, and a complete drawer of its own: it owns no
// surface and forwards every operation to an inner drawer (not owned), shifted by its origin, so one region of a
// surface (a control in a window, an overlay in a graph) gets its own coordinates. Rectangles are inclusive. Every
// drawing operation takes a colour operation (MColorOp::Enum; a value outside 1 … 26 draws nothing).
//
// What travels: coordinates of the destination (rectangles, points, centres, corners, the offset of point lists)
// get the origin added, doubles as doubles; radii, angles, arc limits, source rectangles and source points never.
// AlignedTextOutCore goes on unshifted: AlignedTextOut adds the origins of the whole chain before calling it. Sums
// saturate at the int limits instead of overflowing.
//
// Without an inner drawer (a drawer made only for the style queries of MDrawerUsingStyle) the drawing operations
// do nothing and the queries answer neutrally: the size override or 0, the clip {0, 0, -1, -1}, transparent black,
// metrics 0, conversions unchanged, state 0, the shared empty mask and bitmap and a plain font. Builds with debug
// checks report each such call as a usage error.
//
// MClipRect narrows a drawer's clip for a scope and restores it.
//
// Threads: a drawer is used by the thread that owns its window. [main thread]

#include "audio/types/MColor.h"
#include "gui/MControlState.h"
#include "gui/MDrawerFillModes.h"
#include "gui/MDrawingTypes.h"
#include "gui/MRect.h"
#include "gui/MRectangleDrawParams.h"
#include "gui/MVector2D.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/controls/MStyle.h"
#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"
#include "values/MEnumerations.h"

#include <algorithm>

class MAlphaMask;
class MBitmap;
class MFont;

class MDrawer
{
public:
  MDrawer() = default;
  MDrawer(MDrawer const&) = delete;
  MDrawer& operator=(MDrawer const&) = delete;
  /// Releases nothing: the inner drawer is not owned.
  virtual ~MDrawer() = default;

  /// The width override when not 0, else the inner drawer's width minus origin x.
  virtual int GetWidth() const;
  /// The height override when not 0, else the inner drawer's height minus origin y.
  virtual int GetHeight() const;

  // The style queries: forwarded here, answered from a style by MDrawerUsingStyle.
  virtual MAlphaMask& GetIcon(MStdIcon::Enum id);
  virtual MBitmap& GetBitmap(MStdBitmap::Enum id);
  virtual MFont& GetFont(MStdFont::Enum id);
  virtual MColor GetColor(MStdColor::Enum id);
  virtual MColor AdjustColor(MColor color);
  virtual int GetMetrics(MStyleMetrics::Enum metric);
  virtual int ConvertStandardX(int value);
  virtual int ConvertStandardY(int value);
  virtual MControlState::Set GetControlState() const;
  virtual void SetControlState(MControlState::Set state);

  /// The inner drawer's clip moved back by the origin.
  virtual MRectT<int> GetClipRect() const;
  /// Sets the inner drawer's clip to `clip` moved by the origin; nothing checks it against the size.
  virtual void SetClipRect(MRectT<int> const& clip);

  /// Tiles `from` of `source` over `r`.
  virtual void PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                              MColorOp::Enum op);
  /// Draws the part of `source` that starts at `from` into `r`, each source pixel weighted by its alpha and
  /// `alpha`.
  virtual void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op);
  /// Paints `color` through the part of `mask` that starts at `from`.
  virtual void AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op);
  /// Draws `from` of `source` scaled onto `r`.
  virtual void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op);
  virtual void StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                           MColorOp::Enum op);
  /// This drawer's own BitBlt (not forwarded: an override of BitBlt serves it).
  virtual void BitBltImage(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha,
                           MColorOp::Enum op);
  /// This drawer's own AlphaMask.
  virtual void BitBltImage(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op);
  virtual void StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op);
  virtual void StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op);
  /// `angle` in radians.
  virtual void RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                          MColorOp::Enum op);
  /// Only the pixels whose angle about the centre lies between the two limits.
  virtual void StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                             unsigned char alpha, MColorOp::Enum op);
  /// Text in `r`, already in the coordinates of the drawer that draws it: forwarded unshifted.
  virtual void AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment,
                                  MColor color, MColorOp::Enum op);
  /// Text in `r` of this drawer's coordinates: AlignedTextOutCore with the rectangle moved by the origins of every
  /// drawer down the chain, first (for a line height of 11 or more and ((A + 1) × TextShadowAlpha) >> 8 = s not 0)
  /// a shadow one pixel right and down in (255 − R, 255 − G, 255 − B, s). Nothing when the colour's alpha is 0; no
  /// shadow for a font without processor. An MException ends it silently; any other is reported
  /// ("MDrawer::AlignedTextOut").
  void AlignedTextOut(MFont& font, MRectT<int> const& r, MStringT<60> const& text, MSet<char> alignment, MColor color,
                      MColorOp::Enum op);
  /// The part `from` of `bitmap` placed in `dest` by the alignment bits (MDrawerAligned::GetRect): blitted unscaled
  /// when its extents are kept, else stretched. Returns the rectangle drawn into, (0, 0, −1, −1) for none.
  MRectT<int> AlignedBlt(MRectT<int> const& dest, MBitmap& bitmap, MRectT<int> const& from, MSet<unsigned char> align,
                         unsigned char alpha, MColorOp::Enum op, MVector2DT<int> size = MVector2DT<int>(-1, -1));
  virtual void LineTo(MVector2DT<int> const& point, MLineParams const& params);
  virtual void Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params);
  virtual void LineToF(MVector2DT<double> const& point, MLineParams const& params);
  virtual void LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params);
  /// Ends the polyline drawn by LineTo and LineToF calls.
  virtual void LineFinish();
  virtual void Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op);
  /// Fills `r` with `color` (its alpha the operation alpha).
  virtual void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op);
  virtual void FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                     MColorOp::Enum op);
  virtual void RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op);
  virtual void FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op);
  virtual void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op);
  virtual void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op);
  virtual void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op);
  // The point lists travel unchanged; the implementation adds `offset` to every point.
  virtual void PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params, MVector2DT<int> const& offset);
  virtual void PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                         MVector2DT<int> const& offset);
  virtual void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                           MVector2DT<int> const& offset);
  virtual void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                            MVector2DT<int> const& offset);
  virtual void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                                       MVector2DT<int> const& offset);
  virtual void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int mode, MGraphColors& colors,
                                    MColorOp::Enum op, MVector2DT<int> const& offset);
  virtual void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                            MColor color, MColorOp::Enum op, MVector2DT<int> const& offset);
  /// Sets one pixel, all four bytes, without a colour operation.
  virtual void SetPixel(MVector2DT<int> const& point, MColor color);

  // ---- Compound helpers: non-virtual, drawing only through this drawer's own operations ----------------------------
  // Alpha and operation travel unchanged to the operations called unless said otherwise.

  /// StretchBlt of the whole bitmap into the `size` rectangle centred on `centre` (left = x − w / 2, truncating).
  void StretchBltCenter(MVector2DT<int> centre, MBitmap& bitmap, MVector2DT<int> size, unsigned char alpha,
                        MColorOp::Enum op);
  /// The bitmap scaled to the rectangle's width with its aspect kept, its last `stretched` rows (0 … H) stretched
  /// down to the bottom; with none, the rest is filled with `fill` at alpha ((A + 1) × alpha) >> 8. Nothing for an
  /// empty bitmap.
  void StretchBltBottomStretch(MRectT<int> r, MBitmap& bitmap, int stretched, MColor fill, unsigned char alpha,
                               MColorOp::Enum op);
  /// One blit of `from` into `r` by the fill mode (MBitmapFill): Stretch StretchBlt, HPattern StretchBltV, VPattern
  /// StretchBltH, Pattern PatBltFromRect; nothing for Disabled (bit 4) or an empty bitmap. Throws MException
  /// "Invalid bitmap layout flags specified for processing." for another value.
  void FillBlt(MRectT<int> const& r, MBitmap& bitmap, MRectT<int> const& from, MSet<char> mode, unsigned char alpha,
               MColorOp::Enum op);
  /// The nine-patch: corners of `corner` source pixels (limited to half the bitmap; negative counts as 0) drawn
  /// unscaled when they fit at `scale` 1, else all scaled by the smaller fitting factor; edges and centre through
  /// FillBlt with their modes. Returns the corner scale used (1 without corners).
  double StretchBltWithCorners(MRectT<int> const& r, MBitmap& bitmap, MRectT<int> const& from, MVector2DT<int> corner,
                               MSet<char> centreMode, MSet<char> horizontalMode, MSet<char> verticalMode,
                               unsigned char alpha, MColorOp::Enum op, double scale);
  /// One FillRectangle per column (horizontal) or row (otherwise) within the clip, each in the colour at weight
  /// ((k − start) × 255) / max(extent, 1) of the unclipped rectangle, so clipping never shifts the gradient.
  void FillRectangleGradientDefault(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                    MColorOp::Enum op);
  /// The eight gradient types through FillRectangleGradient; another type draws nothing.
  void FillRectangleGradientFull(MRectT<int> r, MColor first, MColor second, MGradientType::Enum type,
                                 MColorOp::Enum op);
  /// first → second over the first half, second → first over the other (rows for vertical, else columns).
  void FillRectangleGradientDouble(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                                   MColorOp::Enum op);
  /// A translucent selection: the style colour at alpha (A × 50 + 50) >> 8 with an opaque one-pixel outline.
  void DrawSelection(MRectT<int> r, MStdColor::Enum color);

  // ---- Styled boxes (MDrawerStyledRect.cpp): non-virtual, drawing only through this drawer's own operations ----
  /// A background and a border shaped by the corner type (MRectangleDrawParams); nothing when both colours have
  /// alpha 0. Exceptions from the operations pass on, the clip restored.
  void PaintRectangle(MRectangleDrawParams const& params);
  /// Border bars of the params' width at the left and right edges, from top + inset to bottom - inset, left first.
  /// A bar with inverted extents is skipped and none reaches outside the box.
  void PaintRectangleBordersLR(MRectangleDrawParams const& params, int inset, char left, char right);
  /// Border bars at the top and bottom edges, from left + inset to right - inset, top first; skipped as above.
  void PaintRectangleBordersUD(MRectangleDrawParams const& params, int inset, char top, char bottom);

  /// The objects a drawer without a style answers with: an empty mask, an empty bitmap, a font without glyphs.
  /// Shared; never draw into them. [main thread]
  static MAlphaMask& EmptyMask();
  static MBitmap& EmptyBitmap();
  static MFont& PlainFont();

  /// The drawer the operations go to; not owned, null for a drawer asked only style queries.
  MDrawer* Drawer = nullptr;
  /// Added to every coordinate that travels to the inner drawer.
  MVector2DT<int> Origin;
  /// Width and height overrides; 0 derives the size from the inner drawer.
  MVector2DT<int> Size;
  /// The alpha of text shadows, 0 for none (read by the text helpers).
  unsigned char TextShadowAlpha = 0;

protected:
  /// The inner drawer, or null after reporting the usage error of drawing without one.
  MDrawer* Inner(char const* operation) const noexcept;
  /// `v` plus `o` in 64 bits, saturated to the int range.
  static int Add(int v, int o) noexcept { return Saturate((long long)v + o); }
  /// `v` minus `o` in 64 bits, saturated to the int range.
  static int Sub(int v, int o) noexcept { return Saturate((long long)v - o); }
  static int Saturate(long long s) noexcept
  {
    return s > 2147483647LL ? 2147483647 : s < -2147483648LL ? int(-2147483647 - 1) : int(s);
  }
  MRectT<int> Shift(MRectT<int> const& r) const noexcept
  {
    return MRectT<int>(Add(r.left, Origin.x), Add(r.top, Origin.y), Add(r.right, Origin.x), Add(r.bottom, Origin.y));
  }
  MRectT<double> Shift(MRectT<double> const& r) const noexcept
  {
    double const x = Origin.x, y = Origin.y;
    return MRectT<double>(r.left + x, r.top + y, r.right + x, r.bottom + y);
  }
  MVector2DT<int> Shift(MVector2DT<int> const& p) const noexcept
  {
    return MVector2DT<int>(Add(p.x, Origin.x), Add(p.y, Origin.y));
  }
  MVector2DT<double> Shift(MVector2DT<double> const& p) const noexcept
  {
    return MVector2DT<double>(p.x + double(Origin.x), p.y + double(Origin.y));
  }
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
