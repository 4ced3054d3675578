/*
 * Computes modulation blocks sample by sample, deriving the ramps from the index instead of
 * storing them. The three modulating loops add to what `positions` already holds and clamp the
 * result to 0..1. Only the drift loop keeps state between calls, in variables the caller owns.
 */
#include "MModulationProcessorPlain.h"

#include <algorithm>
#include <cstdint>

namespace
{
  // A count of 4 gives 0, 0.25, 0.5, 0.75; 1 is not reached.
  inline float Ramp(int i, int count) { return float(i) / float(count); }
  inline float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
} // namespace

void ModulationPlain::FillRamp(float* out, int count, bool inverse)
{
  for (int i = 0; i < count; ++i)
    out[i] = inverse ? 1.0f - Ramp(i, count) : Ramp(i, count);
}

void ModulationPlain::OneStream(float* positions, int count, float a0, float depth)
{
  for (int i = 0; i < count; ++i)
    positions[i] = Clamp01(positions[i] + depth * (a0 * Ramp(i, count)));
}

void ModulationPlain::FourByFour(float* positions, int count, float depth)
{
  for (int i = 0; i < count; ++i)
  {
    float const ramp = Ramp(i, count);
    float const sources[3] = {0.4f, ramp, 1.0f - ramp};
    float sum = 0.0f;
    for (int row = 0; row < 4; ++row)
    {
      // The first item starts the row, so its op is not consulted. Row 0 at ramp 0.5 runs 0.2,
      // 0.45, 0.2, 0.32.
      float h = sources[row % 3] * 0.5f;
      for (int k = 1; k < 4; ++k)
      {
        float v = sources[(row + k) % 3];
        if (k == 2)
          v = 1.0f - v;
        if (k == 3)
          v = 0.2f + 0.6f * v;
        float const a = 0.5f;
        switch ((row + k) % 5)
        {
        case 0: h += a * (v * h - h); break;
        case 1: h += a * v; break;
        case 2: h -= a * v; break;
        case 3: h += a * (std::max(v, h) - h); break;
        default: h += a * (std::min(v, h) - h); break;
        }
      }
      sum += h;
    }
    sum = 0.2f + 0.6f * sum;
    positions[i] = Clamp01(positions[i] + depth * sum);
  }
}

void ModulationPlain::OneStreamWithDrift(float* positions, int count, float* p, double& phase, double step, float g,
                                         unsigned long long& random)
{
  double t = phase;
  for (int i = 0; i < count; ++i)
  {
    // One subtraction suffices only while step is at most 1.
    if (t >= 1.0)
    {
      t -= 1.0;
      random = (random * 25214903917ull + 11) & 0xFFFFFFFFFFFFull;
      p[0] = p[1];
      p[1] = p[2];
      p[2] = p[3];
      p[3] = float(double(std::uint32_t(random >> 16)) * 2.3283064370807974e-10);
    }
    float const x = float(t);
    // Yields p[1] at x = 0 and p[2] at x = 1, so the curve stays continuous when the points shift.
    float y = p[1] + x * (0.5f * (p[2] - p[0]) +
                          x * (p[0] + 2.0f * p[2] - 0.5f * (p[3] + 5.0f * p[1]) + 0.5f * x * (p[3] - p[0] + 3.0f * (p[1] - p[2]))));
    // The cubic can overshoot: points 0, 1, 1, 0 give 1.125 halfway.
    y = Clamp01(y);
    positions[i] = Clamp01(positions[i] + 0.8f * Ramp(i, count) + g * (y - 0.5f));
    t += step;
  }
  phase = t;
}
