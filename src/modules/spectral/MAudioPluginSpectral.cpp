/*
 * Derives frame size, overlap and hop from the sample rate and settings, and numbers instances so
 * that each gets its own start offset within the hop.
 */
#include "modules/spectral/MAudioPluginSpectral.h"

#include <atomic>
#include <cmath>

MSpectralFraming MSpectralFraming::Compute(double rate, int exponent, double resolution) noexcept
{
  MSpectralFraming f;
  exponent = std::clamp(exponent, 1, 24);
  double const wanted = std::nearbyint(rate / 48000.0 * std::ldexp(1.0, exponent));
  // Casting NaN or infinity to an integer is undefined, so a non-finite size becomes 2.
  long long const r = std::isfinite(wanted) ? std::clamp<long long>((long long)wanted, 2, 1 << 24) : 2;
  long long t = r;
  if (r >= 3)
  {
    t = 1;
    while (t < r)
      t <<= 1;
  }
  long long const half = t / 2;
  // At 44100 Hz and exponent 12, r is 3763; 4096 is 333 away and 2048 is 1715, so 4096 wins.
  int const n = int(std::llabs(t - r) < std::llabs(half - r) ? t : half);
  f.FrameSize = std::max(n, 2);
  double overlap = 1.0 - rate * resolution / f.FrameSize;
  // Negated so that NaN also lands on 0.75.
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
  // The remainder keeps the sign of k, which turns negative once the counter wraps.
  return int(s < 0 ? s + hop : s);
}
