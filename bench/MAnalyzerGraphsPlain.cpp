/*
 * Maps 1024 linear magnitudes to levels from 0 to 1 on a dB scale, then samples them across the
 * columns, either as plain levels or blended into colours.
 */
#include "MAnalyzerGraphsPlain.h"

#include <algorithm>
#include <cmath>

namespace
{
  void Map(float const* values, int floordB, float* levels)
  {
    // Capping the floor at -1 keeps the division by -f away from zero.
    float const f = float(std::min(floordB, -1));
    for (int i = 0; i < 1024; ++i)
    {
      // The lower bound keeps the logarithm finite at zero; 0.1 is -20 dB, which a floor of -60
      // maps to 0.667.
      float const db = std::log(std::max(values[i], 1e-10f)) * 8.685889f;
      levels[i] = std::clamp((db - f) / -f, 0.0f, 1.0f);
    }
  }

  float At(float const* levels, double x)
  {
    double const p = std::clamp(x, 0.0, 1.0) * 1023.0;
    // Stopping at 1022 keeps i + 1 inside the array; x = 1 then gives t = 1.
    int const i = std::min(int(p), 1022);
    float const t = float(p - i);
    return levels[i] + (levels[i + 1] - levels[i]) * t;
  }
} // namespace

void MAnalyzerGraphsPlain::Levels(float const* values, int floordB, int columns, float* out)
{
  float levels[1024];
  Map(values, floordB, levels);
  for (int x = 0; x < columns; ++x)
    out[x] = At(levels, columns > 1 ? double(x) / (columns - 1) : 0.0);
}

void MAnalyzerGraphsPlain::Row(float const* values, int floordB, int columns, MColor const* stops, MColor* out)
{
  float levels[1024];
  Map(values, floordB, levels);
  for (int x = 0; x < columns; ++x)
  {
    // Levels from 0.8 upwards reach the last stop.
    float const t = std::clamp(5.0f * At(levels, columns > 1 ? double(x) / (columns - 1) : 0.0), 0.0f, 4.0f);
    int const i = std::min(int(t), 3);
    unsigned const w = unsigned(std::lrint((t - float(i)) * 255.0f));
    MColor const lo = stops[i], hi = stops[i + 1];
    auto mix = [w](unsigned char u, unsigned char l)
    { return static_cast<unsigned char>((unsigned(u) * w + unsigned(l) * (255u - w)) >> 8); };
    out[x] = MColor(mix(hi.R, lo.R), mix(hi.G, lo.G), mix(hi.B, lo.B), mix(hi.A, lo.A));
  }
}
