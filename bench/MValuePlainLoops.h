#pragma once

// The plain scalar loops the value curves are measured against, compiled at -O3 in their own unit.
namespace MValuePlain
{
  /// p[i] = (p[i]·p[i])·range + minimum.
  void Square(float* p, int count, float range, float minimum);
  /// p[i] = (p[i]·p[i])·(p[i]·p[i])·range + minimum.
  void Fourth(float* p, int count, float range, float minimum);
  /// p[i] = y·|y|·0.5 + 0.5 with y = 2·p[i] − 1, in double, then ·range + minimum.
  void Bipolar(float* p, int count, float range, float minimum);
  /// p[i] = expf(p[i]·(lmax − lmin) + lmin).
  void Exponential(float* p, int count, float logMinimum, float logMaximum);
}
