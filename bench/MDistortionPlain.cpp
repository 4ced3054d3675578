/*
 * Applies tanh to each driven sample independently, so y may equal x.
 */
#include "MDistortionPlain.h"

#include <cmath>

void DistortionPlain::Tanh(float const* x, float* y, int count, float drive)
{
  for (int i = 0; i < count; ++i)
    y[i] = std::tanh(x[i] * drive);
}
