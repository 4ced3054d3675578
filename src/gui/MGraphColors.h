#pragma once

// Colour sources of graph painting beyond the constant one: MGraphColorsValueToColorT maps a value 0 … 1 onto N
// colour stops (k / N lands on stop k, values from (N − 1) / N on give the last), mixing neighbouring stops with
// 8-bit weights, so that fills and bars can colour themselves by value.

#include "gui/MDrawingTypes.h"

#include <algorithm>
#include <cmath>

template<int N>
class MGraphColorsValueToColorT : public MGraphColors
{
  static_assert(N >= 2, "at least two stops");

public:
  /// The stops in value order and the base colour an area is filled with.
  MGraphColorsValueToColorT(MColor const (&stops)[N], MColor base) noexcept : m_base(base)
  {
    std::copy(stops, stops + N, m_stops);
  }

  /// The painters treat the map as one source for the whole graph.
  bool IsConstant() const override { return true; }
  /// a = clamp(N·v, 0, N − 1), c = min(⌊a⌋, N − 2), t = round((a − c)·255): stop c at t = 0, stop c + 1 at
  /// t = 255, else every channel (alpha too) (stop(c + 1)·t + stop(c)·(255 − t)) / 256. A value that is not a
  /// number reads as 0.
  MColor GetColor(float value) const override
  {
    double a = double(value) * N;
    a = a == a ? std::clamp(a, 0.0, double(N - 1)) : 0.0;
    int const c = std::min(int(a), N - 2);
    int const t = int(std::lround((a - c) * 255));
    if (t >= 255)
      return m_stops[c + 1];
    if (t <= 0)
      return m_stops[c];
    MColor const lo = m_stops[c], hi = m_stops[c + 1];
    auto mix = [t](unsigned char l, unsigned char h)
    { return static_cast<unsigned char>((h * t + l * (255 - t)) / 256); };
    return MColor(mix(lo.R, hi.R), mix(lo.G, hi.G), mix(lo.B, hi.B), mix(lo.A, hi.A));
  }
  MColor GetColorBase(float) const override { return m_base; }
  /// Every stop's alpha := min(255, its alpha × `alpha`), not below 0 (truncated; not a number gives 0); the base
  /// colour is kept.
  void SetAlpha(float alpha) override
  {
    for (MColor& s : m_stops)
    {
      float const v = float(s.A) * alpha;
      s.A = !(v > 0.0f) ? 0 : (v >= 255.0f ? 255 : static_cast<unsigned char>(v));
    }
  }

  MColor GetStop(int i) const noexcept { return m_stops[i]; }

private:
  MColor m_stops[N];
  MColor m_base;
};

/// The nine stops of the value-coloured curves (opaque): dark red through red, orange, yellow, green, cyan, deep
/// blue and purple to violet.
inline constexpr MColor MGraphValueColorStops[9] = {MColor(80, 0, 0),    MColor(255, 0, 0),    MColor(255, 118, 0),
                                                    MColor(255, 230, 0), MColor(23, 184, 47),  MColor(2, 220, 248),
                                                    MColor(29, 2, 152),  MColor(143, 47, 230), MColor(180, 10, 238)};
