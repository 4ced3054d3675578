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
  curve.Points.Clear();
  curve.Bump();
  curve.Points.Add(new MEnvelopeItem(0.0, 0.0, 0.0));
  auto* a = new MEnvelopeItem(closed, 0.0, 0.0);
  a->SmoothX1 = a->SmoothX2 = smoothing;
  curve.Points.Add(a);
  auto* b = new MEnvelopeItem(open, open, 0.0);
  b->SmoothX1 = b->SmoothX2 = smoothing;
  curve.Points.Add(b);
  curve.Points.Add(new MEnvelopeItem(1.0, 1.0, 0.0));
  computer.Initialize(curve, 0, 0);
}
