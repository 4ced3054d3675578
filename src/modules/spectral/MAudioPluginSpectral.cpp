#include "modules/spectral/MAudioPluginSpectral.h"

#include "audio/fft/MFFTSize.h"

#include <atomic>
#include <cmath>

MSpectralFraming MSpectralFraming::Compute(double rate, int exponent, double resolution) noexcept
{
  MSpectralFraming f;
  exponent = std::clamp(exponent, 1, 24);
  f.FrameSize = std::max(MTransformSizeAtRate(rate, std::ldexp(1.0, exponent)), 2);
  double overlap = 1.0 - rate * resolution / f.FrameSize;
  if (!(overlap >= 0.75))
    overlap = 0.75;
  f.Overlap = std::min(overlap, 0.99999);
  int const overlapSamples = std::min(f.FrameSize - 1, int(std::floor(f.Overlap * f.FrameSize)));
  f.Hop = f.FrameSize - overlapSamples;
  f.FrameRate = std::max(1.0, std::nearbyint(rate / ((1.0 - f.Overlap) * f.FrameSize)));
  return f;
}

namespace
{
  std::atomic<int> SpectralInstances{0};
}

int MSpectralStagger::Next() noexcept
{
  return SpectralInstances.fetch_add(1, std::memory_order_relaxed);
}

int MSpectralStagger::StartOffset(int k, int hop) noexcept
{
  if (hop < 1)
    return 0;
  long long const s = (64LL * (long long)k) % hop;
  return int(s < 0 ? s + hop : s);
}
