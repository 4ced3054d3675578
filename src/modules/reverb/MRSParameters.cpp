#include "modules/reverb/MRSParameters.h"

#include "modules/reverb/MRSConstruct.h"

#include <bit>
#include <cmath>

namespace MRS
{
  namespace
  {
    constexpr double TwoPi = 6.283185307179586;
  }

  double WrapPhase(double phase) noexcept
  {
    if (!std::isfinite(phase))
      return 0;
    double r = std::fmod(phase, TwoPi);
    if (r < 0)
      r += TwoPi;
    return r >= TwoPi ? 0 : r;
  }

  double RateIncrement(double frequency, double sampleRate) noexcept
  {
    return WrapPhase(TwoPi * frequency / sampleRate);
  }

  int FFTSizeParameter(MStringT<60> const& text) noexcept
  {
    int const n = IntegerParameter(text);
    int const limited = n < 64 ? 64 : (n > 16384 ? 16384 : n);
    return int(std::bit_ceil(unsigned(limited)));
  }

  int FFTSizeAtRate(int size, double sampleRate) noexcept
  {
    double const scaled = std::nearbyint(double(size) * sampleRate * 2.0833333333333333e-05);
    // Sizes are at most 16384 and rates of a few MHz at most: anything beyond is limited to the largest FFT.
    long long const n = !(scaled >= 0) ? 0 : (scaled > 1048576.0 ? 1048576 : (long long)scaled);
    long long const p = n < 3 ? n : (long long)std::bit_ceil((unsigned long long)n);
    long long const chosen = std::llabs(p - n) < std::llabs(p / 2 - n) ? p : p / 2;
    // A frame of fewer than two samples would produce no output at all.
    return chosen < 2 ? 2 : int(chosen);
  }
} // namespace MRS
