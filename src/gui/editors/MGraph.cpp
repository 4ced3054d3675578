/*
 * Works out layer colours, zoom windows and axis positions for a graph field. The decibel axis has
 * state to keep in step: Initialize stores the range, derives the marks from it and then one label
 * per mark. The frequency axis computes its results on request, and the line layers read through
 * pointers they do not own at each call.
 */
#include "gui/editors/MGraph.h"

#include "gui/editors/MGraphEditor.h"

#include <algorithm>
#include <cmath>

MGraph::~MGraph()
{
  if (Editor)
    Editor->RemoveGraph(*this);
}

MColor MGraph::GetColor(MColor styleColor) const noexcept
{
  auto scaled = [this](unsigned alpha)
  {
    double const a = std::min(255.0, double(alpha) * double(AlphaFactor));
    return unsigned(std::max(a, 0.0));
  };
  MColor c = OwnColor.A != 0 ? OwnColor : styleColor;
  unsigned alpha;
  // An own colour is weighted by the style's alpha: own 200 at factor 0.5 scales to 100, and with
  // a style alpha of 128 becomes 101 × 128 / 256 = 50. The added 1 lets a full 255 pass the
  // style's alpha on unchanged.
  if (OwnColor.A != 0)
    alpha = ((scaled(OwnColor.A) + 1) * styleColor.A) / 256;
  else
    alpha = scaled(styleColor.A);
  c.A = static_cast<unsigned char>(std::clamp(alpha, 1u, 255u));
  return c;
}

void MGraph::GetZoom(MGraphEditor const& editor, double& x0, double& x1, double& y0, double& y1) const noexcept
{
  bool const x = FollowsHorizontalZoom(), y = FollowsVerticalZoom();
  x0 = x ? editor.ZoomX0 : 0.0;
  x1 = x ? editor.ZoomX1 : 1.0;
  y0 = y ? editor.ZoomY0 : 0.0;
  y1 = y ? editor.ZoomY1 : 1.0;
}

MAxisRendererFrequencyLn::MAxisRendererFrequencyLn(double minimumHz, double maximumHz) noexcept
    : MinimumHz(minimumHz), MaximumHz(maximumHz)
{
}

double MAxisRendererFrequencyLn::Position(double hz) const noexcept
{
  double const span = std::log(MaximumHz / MinimumHz);
  if (!(hz > 0) || !(span != 0))
    return 0;
  return std::log(hz / MinimumHz) / span;
}

double MAxisRendererFrequencyLn::Frequency(double position) const noexcept
{
  return MinimumHz * std::exp(position * std::log(MaximumHz / MinimumHz));
}

std::vector<double> MAxisRendererFrequencyLn::Marks() const
{
  std::vector<double> marks;
  // A minimum of 0 would make the first decade 0, and multiplying that by ten would never end the
  // loop.
  if (!(MinimumHz > 0) || !(MaximumHz > MinimumHz))
    return marks;
  for (double decade = std::pow(10.0, std::floor(std::log10(MinimumHz))); decade <= MaximumHz; decade *= 10)
    for (double m : {1.0, 2.0, 5.0})
    {
      double const f = m * decade;
      if (f >= MinimumHz * (1 - 1e-12) && f <= MaximumHz * (1 + 1e-12))
        marks.push_back(f);
    }
  return marks;
}

MAxisRendererVolumedBValues::MAxisRendererVolumedBValues(double minimum, double maximum, double step,
                                                         MStringT<60> const& unit)
    : Minimum(minimum), Maximum(maximum), Step(step), Unit(unit)
{
  Initialize(minimum, maximum, step, unit);
}

void MAxisRendererVolumedBValues::Initialize(double minimum, double maximum, double step, MStringT<60> const& unit)
{
  Minimum = minimum;
  Maximum = maximum;
  Step = step;
  Unit = unit;
  // Marks reads the members assigned above, so it must come after them.
  MarkValues = Marks();
  Labels.clear();
  Labels.reserve(MarkValues.size());
  bool const whole = Step == std::floor(Step) && Minimum == std::floor(Minimum);
  for (double mark : MarkValues)
    Labels.push_back(MStringT<60>::InitializeFloat(mark, whole ? 0 : 1));
  ++Generation;
}

double MAxisRendererVolumedBValues::Position(double db) const noexcept
{
  double const span = Maximum - Minimum;
  return span != 0 ? (db - Minimum) / span : 0;
}

std::vector<double> MAxisRendererVolumedBValues::Marks() const
{
  std::vector<double> marks;
  if (!(Step > 0) || !(Maximum >= Minimum) || (Maximum - Minimum) / Step > 10000)
    return marks;
  // Multiplying instead of adding keeps rounding from piling up, and 1e-9 keeps the last mark: −60
  // to 0 by 10 gives seven.
  for (int i = 0; Minimum + i * Step <= Maximum + 1e-9; ++i)
    marks.push_back(Minimum + i * Step);
  return marks;
}

void MLineGraphHorizontaldBLR1::GetRange(double& x0, double& x1, double& y0, double& y1) const
{
  x0 = 0;
  x1 = 1;
  y0 = -120.0;
  y1 = 0;
}

double MLineGraphHorizontaldBLR1::GetLevel() const noexcept
{
  // Minus infinity or not-a-number thus lands on the bottom of the range that GetRange reports.
  return Value && std::isfinite(*Value) ? *Value : -120.0;
}

void MLineGraphVerticalLogFrequency::GetRange(double& x0, double& x1, double& y0, double& y1) const
{
  x0 = std::log10(20.0);
  x1 = std::log10(20000.0);
  y0 = 0;
  y1 = 1;
}

double MLineGraphVerticalLogFrequency::GetFrequency() const noexcept
{
  return Value ? std::pow(10.0, *Value) : 0;
}
