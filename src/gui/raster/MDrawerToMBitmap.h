#pragma once

// MDrawerToMBitmap: the software drawer. It draws into a target MBitmap (32-bit pixels), or into a surface of MColor
// rows (a window's back buffer), in the target's own coordinates. Every drawing operation is a dispatcher: it picks
// the member of the operation's type (MColorOp::Visit) and runs it inside one guard, so no exception leaves a
// drawing call: an MException ends the call silently, any other is reported once as "SYSTEM EXCEPTION!
// MDrawerToMBitmap::<name>" (MReportSystemException). An operation outside 1 … 26 draws and reports nothing.
//
// A drawer without a target, or whose target has no 32-bit pixels (empty or palettised), draws nothing; without a
// target the size is 0 and the clip {0, 0, -1, -1}. A dispatcher that calls a member marks a target bitmap changed,
// once per call, so cached textures are refreshed.
//
// Drawn so far, for all 26 operations: filled rectangles, filled rounded rectangles and gradients; block blits
// (MRasterBlit.h; Copy moves all four bytes at full strength) and scaled blits (nearest pixel) in each operation's
// source form; mask blits in the shape form with the mask byte as coverage; single pixels; hard-edged polygons and
// triangles (non-zero winding; double points truncated after the offset, points with a non-finite coordinate left
// out); antialiased lines and polylines (MRasterLine.h), rectangle outlines (MRasterOutline.h), rounded-rectangle
// outlines (MRasterRoundOutline.h), circle outlines and discs; tiled pattern blits (MRasterPattern.h), one-axis
// stretched blits (MRasterBandBlit.h), arc blits (MRasterArcBlit.h), rotated blits (MRasterRotatedBlit.h), graph
// areas, and text through the glyph cache (each glyph through the mask blit of the operation, MRasterText.h).
// [main thread]

#include "gui/MDrawer.h"
#include "gui/raster/MRasterSurface.h"

class MDrawerToMBitmap : public MDrawer
{
public:
  /// A drawer without a target: only for style queries (through MDrawerUsingStyle).
  MDrawerToMBitmap() noexcept = default;
  /// Draws into `bitmap` (not owned).
  explicit MDrawerToMBitmap(MBitmap& bitmap) noexcept : m_bitmap(&bitmap) {}
  /// Draws into `width` × `height` pixels, rows `stride` pixels apart, clip: the whole surface.
  MDrawerToMBitmap(MColor* pixels, int width, int height, int stride) noexcept;

  /// The bitmap drawn into (null for none, or for a drawer over a pixel surface).
  MBitmap* GetTarget() const noexcept { return m_bitmap; }
  /// Draws into `bitmap` from now on (null for none); a pixel surface given at construction is let go.
  void SetTarget(MBitmap* bitmap) noexcept;
  /// The LineTo and LineToF calls since the last LineFinish.
  int GetLineCounter() const noexcept { return m_lineCounter; }

  int GetWidth() const override;
  int GetHeight() const override;
  MRectT<int> GetClipRect() const override;
  /// Sets the clip, limited to the target.
  void SetClipRect(MRectT<int> const& clip) override;

  void PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                      MColorOp::Enum op) override;
  void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op) override;
  void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  /// The destination rounded to the nearest integers, then StretchBlt.
  void StretchBltF(MRectT<double> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                   MColorOp::Enum op) override;
  void StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                  MColorOp::Enum op) override;
  void StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                     unsigned char alpha, MColorOp::Enum op) override;
  void AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment, MColor color,
                          MColorOp::Enum op) override;
  /// Counts the call; while the counter was 0 only the current point is recorded.
  void LineTo(MVector2DT<int> const& point, MLineParams const& params) override;
  void Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params) override;
  void LineToF(MVector2DT<double> const& point, MLineParams const& params) override;
  void LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params) override;
  /// The line counter becomes 0.
  void LineFinish() override { m_lineCounter = 0; }
  void Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  /// Corners in any order. Copy and opaque AlphaBlend fill plainly (alpha overwritten); every operation gives the
  /// pixels of its rule at coverage 255.
  void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  /// Corners in any order; one FillRectangle per column (horizontal) or row (otherwise), FillRectangleGradientDefault.
  void FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                             MColorOp::Enum op) override;
  void RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op) override;
  /// Corners in any order; the radius limited to (min(W, H) − 1) / 2, a negative one drawing the plain rectangle.
  void FillRoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op) override;
  void Circle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
  void FillCircle(MVector2DT<int> centre, int radius, MColor color, MColorOp::Enum op) override;
  void FillTriangle(MVector2DT<int> a, MVector2DT<int> b, MVector2DT<int> c, MColor color, MColorOp::Enum op) override;
  void PolyLine(MPolygonT<MVector2DT<int>>& points, MLineParams const& params, MVector2DT<int> const& offset) override;
  void PolyLineF(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                 MVector2DT<int> const& offset) override;
  void FillPolygon(MPolygonT<MVector2DT<int>>& points, MColor color, MColorOp::Enum op,
                   MVector2DT<int> const& offset) override;
  void FillPolygonF(MPolygonT<MVector2DT<double>>& points, MColor color, MColorOp::Enum op,
                    MVector2DT<int> const& offset) override;
  /// This drawer's PolyLineF.
  void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                               MVector2DT<int> const& offset) override;
  void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int mode, MGraphColors& colors, MColorOp::Enum op,
                            MVector2DT<int> const& offset) override;
  void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                    MColor color, MColorOp::Enum op, MVector2DT<int> const& offset) override;
  /// Inside the clip, the pixel becomes `color`, all four bytes.
  void SetPixel(MVector2DT<int> const& point, MColor color) override;

  /// Tests only: called with the report name inside each dispatcher's guard just before its member step, so a test
  /// can make that step throw. Null (the default) in the product.
  static void (*TestFaultHook)(char const* name);

private:
  /// The view of the target's pixels; false (nothing may be drawn) without 32-bit pixels.
  bool Surface(MRasterSurface& surface) const noexcept;
  /// Runs `step` in the guard, with the test hook first and the changed flag set; false when it threw.
  template<class Step>
  bool Guarded(char const* name, Step&& step) noexcept;
  MVector2DT<int> CurrentPoint() const noexcept;
  MVector2DT<double> CurrentPointF() const noexcept;
  void SetCurrentPoint(MVector2DT<int> const& point) noexcept;
  void SetCurrentPointF(MVector2DT<double> const& point) noexcept;

  MBitmap* m_bitmap = nullptr;
  MColor* m_pixels = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  MRectT<int> m_clip = MRectT<int>(0, 0, -1, -1);
  int m_lineCounter = 0;
  // The current points of polylines over a pixel surface; a target bitmap keeps them as its pen positions.
  MVector2DT<int> m_point;
  MVector2DT<double> m_pointF;
};
