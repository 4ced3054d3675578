/*
 * Keeps a running sum over a ring of squared samples, so each output costs one add and one
 * subtract whatever the window length.
 */
#include "MModulatorModesPlain.h"

#include <cmath>

void ModulatorModesPlain::Process(RMS& rms, float const* left, float const* right, float* out, int n) noexcept
{
  double sum = rms.sum;
  int index = rms.index;
  double const scale = 1.0 / rms.size;
  for (int i = 0; i < n; ++i)
  {
    float const s = 0.5f * (left[i] * left[i] + right[i] * right[i]);
    sum += double(s) - double(rms.window[index]);
    rms.window[index] = s;
    if (++index == rms.size)
      index = 0;
    // Rounding can leave the running sum slightly below zero; fabs keeps the root real.
    out[i] = float(std::sqrt(std::fabs(sum * scale)));
  }
  rms.sum = sum;
  rms.index = index;
}
