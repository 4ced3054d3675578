#pragma once

// A drawer for tests that records its calls (name and arguments, one line each) and answers the style queries
// from settable fields: colours by index, a standard-pixel factor, a clip. It draws nothing.

#include "gui/MDrawer.h"
#include "gui/MFont.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class MRecordingDrawer : public MDrawer
{
public:
  struct Call
  {
    std::string Name;
    MRectT<int> Rect;
    MColor Color;
    std::string Text;
    int Alignment = 0;
    int Op = 0;
  };

  MColor GetColor(MStdColor::Enum id) override
  {
    auto it = Colors.find(int(id));
    return it != Colors.end() ? it->second : MColor();
  }
  MFont& GetFont(MStdFont::Enum id) override
  {
    FontsAsked.push_back(int(id));
    return Font;
  }
  int ConvertStandardX(int value) override { return value * Scale; }
  int ConvertStandardY(int value) override { return value * Scale; }
  MRectT<int> GetClipRect() const override { return Clip; }
  void SetClipRect(MRectT<int> const& clip) override
  {
    Clip = clip;
    Calls.push_back({"clip", clip, MColor(), "", 0, 0});
  }
  void FillRectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override
  {
    Calls.push_back({"fill", r, color, "", 0, int(op)});
  }
  void Rectangle(MRectT<int> r, MColor color, MColorOp::Enum op) override
  {
    Calls.push_back({"rect", r, color, "", 0, int(op)});
  }
  void AlignedTextOutCore(MFont&, MRectT<int> r, MStringT<60> const& text, MSet<char> alignment, MColor color,
                          MColorOp::Enum op) override
  {
    std::string t;
    for (int i = 0; i < text.GetLength(); ++i)
      t += char(text[i].Code);
    Calls.push_back({"text", r, color, t, int(alignment.GetBits()), int(op)});
  }

  void PaintHorizontalGraph(MPolygonT<MVector2DT<double>>& points, int mode, MGraphColors& colors,
                            MColorOp::Enum op, MVector2DT<int> const&) override
  {
    Calls.push_back({"graph", MRectT<int>(0, mode, 0, mode), colors.GetColor(0), "", 0, int(op)});
    Points.assign(points.begin(), points.end());
  }
  void PaintHorizontalPolyLine(MPolygonT<MVector2DT<double>>& points, MLineParams const& params,
                               MVector2DT<int> const&) override
  {
    Calls.push_back({"polyline", MRectT<int>(), params.Color, "", params.Width, int(params.Operation)});
    LinePoints.assign(points.begin(), points.end());
  }

  // Gradients record both colours (the second in Text as its hex word) and the orientation in Alignment; interval
  // graphs keep both point lists.
  void FillRectangleGradient(MRectT<int> r, MColor first, MColor second, MOrientation::Enum orientation,
                             MColorOp::Enum op) override
  {
    Calls.push_back({"gradient", r, first, std::to_string(second.GetWord()), int(orientation), int(op)});
    SecondColors.push_back(second);
  }
  void PaintHorizontalIntervalGraph(MPolygonT<MVector2DT<double>>& upper, MPolygonT<MVector2DT<double>>& lower,
                                    MColor color, MColorOp::Enum op, MVector2DT<int> const&) override
  {
    Calls.push_back({"interval", MRectT<int>(), color, "", 0, int(op)});
    Points.assign(upper.begin(), upper.end());
    LowerPoints.assign(lower.begin(), lower.end());
  }
  MColor AdjustColor(MColor color) override { return Adjust ? Adjust(color) : color; }

  /// The calls of one name.
  std::vector<Call> Of(std::string const& name) const
  {
    std::vector<Call> out;
    for (Call const& c : Calls)
      if (c.Name == name)
        out.push_back(c);
    return out;
  }

  std::map<int, MColor> Colors;
  int Scale = 1;
  MRectT<int> Clip = MRectT<int>(-10000, -10000, 10000, 10000);
  MFont Font;
  std::vector<int> FontsAsked;
  std::vector<Call> Calls;
  /// The points of the last graph fill and of the last poly-line.
  std::vector<MVector2DT<double>> Points, LinePoints;
  /// The lower list of the last interval graph, the second colours of the gradients, and AdjustColor's answer
  /// (none: the colour unchanged).
  std::vector<MVector2DT<double>> LowerPoints;
  std::vector<MColor> SecondColors;
  std::function<MColor(MColor)> Adjust;
};
