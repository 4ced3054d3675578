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
    double const x0 = XMinimum + (XMaximum - XMinimum) * editor.ZoomX0;
    double const x1 = XMinimum + (XMaximum - XMinimum) * editor.ZoomX1;
    double const y0 = YMinimum + (YMaximum - YMinimum) * editor.ZoomY0;
    double const y1 = YMinimum + (YMaximum - YMinimum) * editor.ZoomY1;
    LeftPixel = m.left;
    BottomPixel = m.bottom;
    InverseXScale = m.right > m.left ? (x1 - x0) / (m.right - m.left) : 0;
    XShift = -x0;
    YScale = y1 != y0 ? -double(m.bottom - m.top) / (y1 - y0) : 0;
    YShift = -y0;
    VisibleYMinimum = std::min(y0, y1);
    VisibleYMaximum = std::max(y0, y1);
  }
  void Zoomed(MGraphEditor& editor) override { Actualise(editor); }

  double XMinimum = 0, XMaximum = 1, YMinimum = 0, YMaximum = 1;
  double InverseXScale = 0, XShift = 0, YScale = 0, YShift = 0;
  double VisibleYMinimum = 0, VisibleYMaximum = 1;
  int LeftPixel = 0, BottomPixel = 0;
};

template<class B>
class MFunctionGraphT : public MGraphWithRanges<B>
{
public:
  using MGraphWithRanges<B>::MGraphWithRanges;

  /// Flag 0x02: the colour goes through the drawer's AdjustColor.
  static constexpr unsigned char AdjustColorFlag = 0x02;

  /// Within the mapping rectangle and the clip: runs the base's Paint (its preparation), samples every column of
  /// the clip (the value clamped into the visible Y range), fills down to the baseline with the fill alpha and
  /// draws the line with the line alpha, both alpha blended. The clip is restored on every exit. [main thread]
  void Paint(MGraphEditor& editor, MDrawer& drawer) override
  {
    MClipRect clip(drawer, editor.MappingRect, 1);
    if (clip.IsEmpty())
      return;
    B::Paint(editor, drawer);
    this->Actualise(editor);
    MColor color = this->GetColor(drawer.GetColor(this->ColorIndex));
    if (Flags & AdjustColorFlag)
      color = drawer.AdjustColor(color);
    unsigned const alpha = std::max<unsigned>(color.A, 1);
    MRectT<int> const c = drawer.GetClipRect();
    Samples.Clear(false, false);
    for (int px = c.left; px <= c.right; ++px)
    {
      double v = this->GetValue((px - this->LeftPixel) * this->InverseXScale - this->XShift);
      v = v == v ? std::clamp(v, this->VisibleYMinimum, this->VisibleYMaximum) : this->VisibleYMinimum;
      Samples.Add(MVector2DT<double>(px, (v + this->YShift) * this->YScale + this->BottomPixel));
    }
    if (FillAlpha > 1e-10)
    {
      MGraphColorsConstant constant(color, color);
      constant.SetAlpha(FillAlpha);
      int const base = int(std::lround((Baseline + this->YShift) * this->YScale + this->BottomPixel));
      drawer.PaintHorizontalGraph(Samples, base, ValueColors ? *ValueColors : constant, MColorOp::AlphaBlend,
                                  MVector2DT<int>(0, 0));
    }
    if (LineAlpha > 1e-10)
    {
      MLineParams line;
      line.Color = color;
      line.Color.A = static_cast<unsigned char>(std::min(255.0f, LineAlpha * float(alpha)));
      line.Width = LineWidth >= 2 ? drawer.ConvertStandardX(LineWidth) : LineWidth;
      drawer.PaintHorizontalPolyLine(Samples, line, MVector2DT<int>(0, 0));
    }
  }

  float LineAlpha = 1.0f;
  int LineWidth = 2;
  float FillAlpha = 0.4f;
  unsigned char Flags = 0;
  /// The value the fill reaches to.
  double Baseline = 0;
  /// Colours the fill by value in place of the graph's colour (not owned; null: the graph's colour).
  MGraphColors* ValueColors = nullptr;
  MPolygonT<MVector2DT<double>> Samples;
};
