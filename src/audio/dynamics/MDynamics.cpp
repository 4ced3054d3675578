#include "audio/dynamics/MDynamics.h"

#include <algorithm>

void MDynamics::DynamicsEnvelopeBase::SetGate(double closedBelow, double openAt, double smoothing)
{
  // Levels outside 0..1 or in the wrong order would make the points run backwards; clamped and ordered they keep
  // the gate's shape.
  auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  double closed = unit(closedBelow), open = unit(openAt);
  if (closed > open)
    std::swap(closed, open);
  double const xs[4] = {0.0, closed, open, 1.0};
  double const ys[4] = {0.0, 0.0, open, 1.0};
  double const smooth[4] = {0.0, smoothing, smoothing, 0.0};
  // A gate curve already made is moved in place: a threshold change on the audio thread then allocates nothing
  // (the computer keeps its lists for as many points).
  if (curve.Points.GetCount() != 4)
  {
    curve.Points.Clear();
    for (int k = 0; k < 4; ++k)
      curve.Points.Add(new MEnvelopeItem());
  }
  for (int k = 0; k < 4; ++k)
  {
    MEnvelopeItem& point = curve.GetPoint(k);
    point = MEnvelopeItem(xs[k], ys[k], 0.0);
    point.SmoothX1 = point.SmoothX2 = smooth[k];
  }
  curve.Bump();
  computer.Initialize(curve, 0, 0);
}
