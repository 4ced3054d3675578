#pragma once

// The power of two nearest a size: what the spectral processors, crossovers and analysers make of a size asked for
// in samples (a resolution, a window length scaled by the rate) before sizing their transforms.

#include <algorithm>
#include <bit>
#include <cmath>

/// The power of two nearest `size`, ties to the smaller one (1536 → 1024, 6144 → 4096; 1881.6 → 2048). A size below
/// 3 is kept (its integer part, at least the smallest int); a size that is not a number gives 0. Sizes beyond 2^30
/// give 2^30. [any thread]
inline int MNearestPowerOfTwo(double size) noexcept
{
  if (!(size >= 3.0))
    return std::isnan(size) ? 0 : int(std::fmax(size, -2147483648.0));
  if (size >= 1073741824.0)
    return 1073741824;
  int const lower = int(std::bit_floor(unsigned(size)));
  double const upper = double(lower) * 2.0;
  return size - double(lower) <= upper - size ? lower : int(upper);
}

/// The transform size for `sizeAt48k` samples at 48 kHz when running at `rate`: the scaled size rounded to whole
/// samples, kept within 2 .. 2^24 (2 when it is not finite), then the nearest power of two. [any thread]
inline int MTransformSizeAtRate(double rate, double sizeAt48k) noexcept
{
  double const wanted = std::nearbyint(rate / 48000.0 * sizeAt48k);
  double const kept = std::isfinite(wanted) ? std::clamp(wanted, 2.0, 16777216.0) : 2.0;
  return MNearestPowerOfTwo(kept);
}
