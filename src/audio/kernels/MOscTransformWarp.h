#pragma once

// Shared by the warping transformations (pulse width, sync, async, bend and mirror): the block loops that Default
// kernels write themselves, the vector quotients and the library calls lane by lane. Included after
// MKernelBuild.h; everything lives in the build's namespace.

#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MOscRead.h"

#include <cmath>

namespace MKERNEL_NS
{
  /// The amounts of the lanes of the block starting at sample i: one vector load for shift 0, else each lane k
  /// fetches amounts[(i + k) >> shift].
  template<typename L>
  L OscSampledLanes(float const* amounts, int i, int shift)
  {
    if (shift == 0)
      return L::Load(amounts + i);
    alignas(32) float lanes[L::Width];
    for (int k = 0; k < L::Width; ++k)
      lanes[k] = amounts[SampledIndex(0, i + k, shift)];
    return L::Load(lanes);
  }

  /// The amount of single sample i.
  inline float OscSampledAmount(float const* amounts, int i, int shift)
  {
    return amounts[SampledIndex(0, i, shift)];
  }

  /// A lane-by-lane library call over two inputs, lane 0 first.
  template<typename L, typename F>
  L OscPerLane(L a, L b, F f)
  {
    alignas(32) float x[L::Width], y[L::Width];
    a.Store(x);
    b.Store(y);
    for (int k = 0; k < L::Width; ++k)
      x[k] = f(x[k], y[k]);
    return L::Load(x);
  }

  /// n/d + 0.5 in vector lanes for the second branch of the pulse-width maps: Default adds 0.5 to n·r before the
  /// correction, the 8-wide builds after it.
  template<typename L>
  L OscQuotientPlusHalf(L n, L d)
  {
#if MKERNEL_WIDE
    return RefinedQuotient(n, d) + L::Set1(0.5f);
#else
    L const r = MLaneOps<L>::Reciprocal(d);
    L const q0 = n * r;
    return (q0 + L::Set1(0.5f)) + (n - d * q0) * r;
#endif
  }

  inline constexpr float OscLn8 = 2.0794415416798357f; // 3·ln 2: e^(s·ln 8) = 2^(3s)

#if MKERNEL_WIDE
  /// 2^(3s) in the lanes, the integer part 3s rounded to the nearest (ties to even) supplied to the exponential.
  template<typename L>
  L OscLaneExp8(L s)
  {
    return LaneExp(s * L::Set1(OscLn8), MLaneOps<L>::RoundNearest(s * L::Set1(3.0f)));
  }
#endif
} // namespace MKERNEL_NS
