/*
 * One pass over the non-null channels finds the peak, and both outputs derive from it: 0.25 yields
 * level 0.5 and about -12.04 dB.
 */
#include "MModularMetersPlain.h"

#include <cmath>

void ModularMetersPlain::PeakScan(float** x, int channels, int count, double& level, double& db)
{
  float peak = 0.0f;
  for (int c = 0; c < channels; ++c)
  {
    float const* channel = x[c];
    if (!channel)
      continue;
    for (int i = 0; i < count; ++i)
    {
      float const a = std::fabs(channel[i]);
      peak = a > peak ? a : peak;
    }
  }
  level = std::sqrt(double(peak));
  // The floor keeps silence finite, at about -200 dB.
  db = std::log(double(peak) > 1e-10 ? double(peak) : 1e-10) * 8.685889638065037;
}
