#pragma once

// The small value types of the drawing interface: the parameters of lines, the orientation of gradients, the point
// lists of polygons and graphs, and the colour source of graphs.

#include "audio/types/MColor.h"
#include "gui/bitmaps/MColorOp.h"
#include "kernel/containers/MList.h"

/// The parameters of the line operations.
struct MLineParams
{
  MColor Color;
  /// Pixels; the software drawer draws one-pixel lines whatever it says.
  int Width = 1;
  MColorOp::Enum Operation = MColorOp::AlphaBlend;
};

/// The direction of a gradient.
struct MOrientation
{
  enum Enum : int
  {
    Horizontal = 1,
    Vertical = 2
  };
};

/// The points of a polygon, polyline or graph: 32 held inside the list, more on the heap.
template<class P>
class MPolygonT : public MStaticList<P, 32>
{
public:
  using Base = MStaticList<P, 32>;
  using Base::Base;
};

/// Where a graph takes its colours: by value (GetColor) and the base colour its area is filled with.
class MGraphColors
{
public:
  virtual ~MGraphColors() = default;
  virtual bool IsConstant() const = 0;
  virtual MColor GetColor(float value) const = 0;
  virtual MColor GetColorBase(float value) const = 0;
  virtual void SetAlpha(float alpha) = 0;
};

/// A colour source of one colour and one base colour, whatever the value.
class MGraphColorsConstant : public MGraphColors
{
public:
  MGraphColorsConstant() = default;
  MGraphColorsConstant(MColor color, MColor base) noexcept : m_color(color), m_base(base) {}

  bool IsConstant() const override { return m_color == m_base; }
  MColor GetColor(float) const override { return m_color; }
  MColor GetColorBase(float) const override { return m_base; }
  /// Multiplies both alphas by `alpha`, limited to 0 … 255 and truncated (a factor that is not a number gives 0).
  void SetAlpha(float alpha) override
  {
    m_color.A = Scaled(m_color.A, alpha);
    m_base.A = Scaled(m_base.A, alpha);
  }

private:
  static unsigned char Scaled(unsigned char a, float factor) noexcept
  {
    float const v = float(a) * factor;
    if (!(v > 0.0f))
      return 0;
    return v >= 255.0f ? 255 : static_cast<unsigned char>(v);
  }

  MColor m_color;
  MColor m_base;
};
