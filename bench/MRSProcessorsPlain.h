#pragma once

// Plain -O3 reference loops for the reverb language's processor benchmarks.

#include <cstdint>
#include <vector>

namespace RSProcessorsPlain
{
  /// n samples of drand48 noise under exp(ln(0.001) × (i / n)^k): the draw, exp and pow per sample of a noise
  /// response, nothing else.
  std::vector<float> NoiseEnvelope(int n, float k, std::uint32_t seed);
} // namespace RSProcessorsPlain
