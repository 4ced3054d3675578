#pragma once

// Function graphs: a layer over any base that answers GetValue(x), painted as a filled curve sampled once per pixel
// column. MGraphWithRanges maps the base's fixed X and Y ranges, through the editor's zoom, onto its mapping
// rectangle; MFunctionGraphT samples and draws. The sample list keeps its storage between paints, so only the first
// paint (or a wider one) allocates.

#include "gui/MDrawer.h"
#include "gui/MGraphColors.h"
#include "gui/editors/MGraphEditor.h"

#include <algorithm>
#include <cmath>

template<class B>
class MGraphWithRanges : public B
{
public:
  using B::B;

  /// The visible part of the ranges onto the mapping rectangle: x = (px − left) × InverseXScale − XShift and
  /// py = (v + YShift) × YScale + BottomPixel. An empty rectangle or range maps everything onto its start.
  void Actualise(MGraphEditor& editor) noexcept
  {
    MRectT<int> const& m = editor.MappingRect;
    double zx0 = 0, zx1 = 1, zy0 = 0, zy1 = 1;
    this->GetZoom(editor, zx0, zx1, zy0, zy1);
    double const x0 = XMinimum + (XMaximum - XMinimum) * zx0;
    double const x1 = XMinimum + (XMaximum - XMinimum) * zx1;
    double const y0 = YMinimum + (YMaximum - YMinimum) * zy0;
    double const y1 = YMinimum + (YMaximum - YMinimum) * zy1;
    LeftPixel = m.left;
    BottomPixel = m.bottom;
    InverseXScale = m.right > m.left ? (x1 - x0) / (m.right - m.left) : 0;
    XScale = x1 != x0 ? (m.right - m.left) / (x1 - x0) : 0;
    XShift = -x0;
    YScale = y1 != y0 ? -double(m.bottom - m.top) / (y1 - y0) : 0;
    YShift = -y0;
    VisibleYMinimum = std::min(y0, y1);
    VisibleYMaximum = std::max(y0, y1);
  }
  void Zoomed(MGraphEditor& editor) override { Actualise(editor); }

  double XMinimum = 0, XMaximum = 1, YMinimum = 0, YMaximum = 1;
  /// Pixels per X unit, kept beside its inverse so that the column of an X value is exact.
  double InverseXScale = 0, XScale = 0, XShift = 0, YScale = 0, YShift = 0;
  double VisibleYMinimum = 0, VisibleYMaximum = 1;
  int LeftPixel = 0, BottomPixel = 0;
};

template<class B>
class MFunctionGraphT : public MGraphWithRanges<B>
{
public:
  using MGraphWithRanges<B>::MGraphWithRanges;

  /// Flag 0x01: the parts above and below 0 are sampled into two lists and the fill runs between them.
  static constexpr unsigned char SplitFlag = 0x01;
  /// Flag 0x02: the colour goes through the drawer's AdjustColor.
  static constexpr unsigned char AdjustColorFlag = 0x02;

  /// Within the mapping rectangle and the clip: runs the base's Paint (its preparation), then either Bars bars
  /// or the continuous curve: every column of the clip sampled (the value clamped into the visible Y range), filled
  /// down to the baseline (or, split, between the positive and negative parts) with the fill alpha and the line
  /// drawn with the line alpha, all alpha blended. The clip is restored on every exit. [main thread]
  void Paint(MGraphEditor& editor, MDrawer& drawer) override
  {
    MClipRect clip(drawer, editor.MappingRect, 1);
    if (clip.IsEmpty())
      return;
    B::Paint(editor, drawer);
    this->Actualise(editor);
    MColor color = this->GetColor(drawer.GetColor(this->ColorIndex));
    color.A = std::max<unsigned char>(color.A, 1);
    if (Flags & AdjustColorFlag)
      color = drawer.AdjustColor(color);
    // The value-colour map is built on the stack per paint, its stops at the layer's alpha times the scale.
    MColor stops[9];
    float const stopAlpha = this->AlphaFactor * 255.0f * ColorAlphaScale;
    for (int i = 0; i < 9; ++i)
    {
      stops[i] = MGraphValueColorStops[i];
      stops[i].A = !(stopAlpha > 0.0f) ? 0 : (stopAlpha >= 255.0f ? 255 : static_cast<unsigned char>(stopAlpha));
    }
    MGraphColorsValueToColorT<9> valueMap(stops, color);
    MGraphColorsConstant constant(color, color);
    MGraphColors& source = ValueColorSource ? *ValueColorSource : (ValueColors ? static_cast<MGraphColors&>(valueMap)
                                                                               : static_cast<MGraphColors&>(constant));
    int const base = PixelOfValue(Baseline);
    if (Bars >= 1)
    {
      PaintBars(drawer, source, color, base);
      return;
    }
    bool const split = (Flags & SplitFlag) != 0;
    MRectT<int> const c = drawer.GetClipRect();
    Samples.Clear(false, false);
    Lower.Clear(false, false);
    for (int px = c.left; px <= c.right; ++px)
    {
      double const v = ClampedValue((px - this->LeftPixel) * this->InverseXScale - this->XShift);
      if (split)
      {
        Samples.Add(MVector2DT<double>(px, RowOf(ClampToRange(std::max(v, 0.0)))));
        Lower.Add(MVector2DT<double>(px, RowOf(ClampToRange(std::min(v, 0.0)))));
      }
      else
        Samples.Add(MVector2DT<double>(px, RowOf(v)));
    }
    if (FillAlpha > 1e-10)
    {
      source.SetAlpha(FillAlpha);
      if (split)
        drawer.PaintHorizontalIntervalGraph(Samples, Lower, source.GetColorBase(0), MColorOp::AlphaBlend,
                                            MVector2DT<int>(0, 0));
      else
        drawer.PaintHorizontalGraph(Samples, base, source, MColorOp::AlphaBlend, MVector2DT<int>(0, 0));
    }
    if (LineAlpha > 1e-10)
    {
      MLineParams line;
      line.Color = color;
      line.Color.A = static_cast<unsigned char>(std::min(255.0f, LineAlpha * float(color.A)));
      line.Width = LineWidth >= 2 ? drawer.ConvertStandardX(LineWidth) : LineWidth;
      drawer.PaintHorizontalPolyLine(Samples, line, MVector2DT<int>(0, 0));
    }
  }

  /// The column of an X value, truncated; everything on the left pixel when the X mapping is empty.
  int PixelOfX(double x) const noexcept
  {
    if (this->InverseXScale == 0)
      return this->LeftPixel;
    return TruncatedPixel(this->LeftPixel + (x + this->XShift) * this->XScale);
  }
  /// The row of a value, rounded (the baseline's row).
  int PixelOfValue(double v) const noexcept { return TruncatedPixel(std::round(RowOf(ClampToRange(v)))); }

  float LineAlpha = 1.0f;
  int LineWidth = 2;
  float FillAlpha = 0.4f;
  unsigned char Flags = 0;
  /// The value the fill and the bars reach to.
  double Baseline = 0;
  /// 0: a continuous curve; N ≥ 1: N bars over X 0 … 1, each at the value of its centre.
  int Bars = 0;
  /// Fills and bars take their colours from the nine value stops (alpha: AlphaFactor × 255 × ColorAlphaScale).
  bool ValueColors = false;
  float ColorAlphaScale = 1.0f;
  /// A colour source of the owner's in place of the graph's colour or the value stops (not owned; null: none).
  MGraphColors* ValueColorSource = nullptr;
  /// The samples: the curve (split: its part above 0) and, split, its part below 0.
  MPolygonT<MVector2DT<double>> Samples, Lower;

private:
  double ClampToRange(double v) const noexcept
  {
    return v == v ? std::clamp(v, this->VisibleYMinimum, this->VisibleYMaximum) : this->VisibleYMinimum;
  }
  double ClampedValue(double x) const { return ClampToRange(this->GetValue(x)); }
  double RowOf(double v) const noexcept { return (v + this->YShift) * this->YScale + this->BottomPixel; }
  static int TruncatedPixel(double p) noexcept
  {
    // Far outside any window; keeps the cast defined for huge or not-a-number positions.
    return p == p ? int(std::clamp(p, -1e9, 1e9)) : 0;
  }
  static unsigned char Faded(unsigned char a) noexcept { return static_cast<unsigned char>(((a + 1) * 100) / 256); }

  /// Bar k of N (1 … N) from 2 pixels right of the previous bar (the first from the column of X = 0) to the column
  /// of X = k / N, from the row of its centre's value to the baseline, in a vertical gradient that fades to
  /// ((alpha + 1) × 100) / 256.
  void PaintBars(MDrawer& drawer, MGraphColors& source, MColor color, int base)
  {
    int left = PixelOfX(0);
    for (int k = 1; k <= Bars; ++k)
    {
      int const right = PixelOfX(double(k) / Bars);
      int const row = TruncatedPixel(RowOf(ClampedValue((k - 0.5) / Bars)));
      MColor first = color;
      if (ValueColors || ValueColorSource)
      {
        first = source.GetColor(float(k - 1) / float(Bars));
        float const a = float(first.A) * ColorAlphaScale;
        first.A = !(a > 0.0f) ? 0 : (a >= 255.0f ? 255 : static_cast<unsigned char>(a));
      }
      MColor second = first;
      second.A = Faded(first.A);
      drawer.FillRectangleGradient(MRectT<int>(left, std::min(row, base), right, std::max(row, base)), first, second,
                                   MOrientation::Vertical, MColorOp::AlphaBlend);
      left = right + 2;
    }
  }
};
