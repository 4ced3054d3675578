#pragma once

// MDrawerToServerOrder: the software drawer over a surface whose pixels are bytes B, G, R, A (the X server's usual
// 0x00RRGGBB word on a little-endian machine), so a window's back buffer can be put on the screen as it stands.
// Every operation but the HSV ones treats R and B alike, so swapping R and B of its colours and of the source
// pixels it reads paints the swapped picture exactly: each call swaps its colours, and blits read a swapped copy of
// the part of the source they sample. The HSV operations (Color, ColorWithSaturation, ColorMulSaturation, CopyS,
// CopyV) are not symmetric in 8-bit hue steps: for them the clip rectangle is swapped to R, G, B, A in place,
// drawn with the colours as given, and swapped back. Calls the base makes into other members of its own (a
// gradient's rows) pass through unchanged; the graphs, StretchBltF and the horizontal polyline are the base's,
// drawing through the members here. [main thread]

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <memory>
#include <vector>

class MDrawerToServerOrder final : public MDrawerToMBitmap
{
public:
  /// Draws into `width` × `height` pixels of bytes B, G, R, A, rows `stride` pixels apart.
  MDrawerToServerOrder(MColor* pixels, int width, int height, int stride) noexcept;

  void PatBltFromRect(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha,
                      MColorOp::Enum op) override;
  void BitBlt(MRectT<int> r, MBitmap& source, MVector2DT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void AlphaMask(MRectT<int> r, MAlphaMask& mask, MVector2DT<int> from, MColor color, MColorOp::Enum op) override;
  void StretchBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBltH(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void StretchBltV(MRectT<int> r, MBitmap& source, MRectT<int> from, unsigned char alpha, MColorOp::Enum op) override;
  void RotatedBlt(MRectT<int> r, MBitmap& source, MRectT<int> from, float angle, unsigned char alpha,
                  MColorOp::Enum op) override;
  void StretchBltArc(MRectT<int> r, MBitmap& source, MRectT<int> from, double limit1, double limit2,
                     unsigned char alpha, MColorOp::Enum op) override;
  void AlignedTextOutCore(MFont& font, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment, MColor color,
                          MColorOp::Enum op) override;
  void LineTo(MVector2DT<int> const& point, MLineParams const& params) override;
  void Line(MVector2DT<int> const& from, MVector2DT<int> const& to, MLineParams const& params) override;
  void LineToF(MVector2DT<double> const& point, MLineParams const& params) override;
  void LineF(MVector2DT<double> const& from, MVector2DT<double> const& to, MLineParams const& params) override;
  void Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override;
  void FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                             MColorOp::Enum op) override;
  void RoundRectangle(MRectT<int> r, int radius, MColor color, MColorOp::Enum op) override;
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
  void SetPixel(MVector2DT<int> const& point, MColor color) override;

private:
  /// Runs `draw(swapped)` once at the outermost call: with `swapped` true for a symmetric operation (the caller
  /// swaps its colours and sources), false for an HSV one around which the clip rectangle is swapped in place.
  /// Nested calls run `draw(false)` plainly.
  template<class Draw>
  void Run(MColorOp::Enum op, Draw&& draw);
  /// The part `region` (cut to the source) of `source` with R and B swapped, in the scratch bitmap; `origin` is
  /// where the scratch's first pixel lies in the source. False when nothing of the source is in the region.
  bool SwappedPart(MBitmap& source, MRectT<int> region, MVector2DT<int>& origin);
  /// For the bilinear, band, rotated and arc blits: a bitmap of the source's size holding, at the same places, the
  /// part they sample (`from` grown by a margin) swapped; null when nothing of it is in the source. Their float
  /// sample positions stay as they are (a moved rectangle would round differently).
  MBitmap* SwappedSampled(MBitmap& source, MRectT<int> from);
  void SwapClip() noexcept;

  MColor* m_surface;
  int m_surfaceStride;
  int m_depth = 0;
  MBitmap m_scratch;
  /// Bitmaps of sources' sizes for SwappedSampled, the last used first (a few, so alternating sources reuse theirs).
  std::vector<std::unique_ptr<MBitmap>> m_sampled;
};
