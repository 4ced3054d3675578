// Compiled once per 8-wide kernel build for MKernelLaneMathTest: the lane exponential, logarithm and power over
// arrays, 8 lanes at a time and then 4 (the rest padded into a 4-lane block), so both lane widths are exercised.
#include "audio/kernels/MKernelLaneMath.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// out[i] = f(lanes of a[i], b[i]) for whole 8-lane blocks, then 4-lane blocks, the last 0 to 3 padded with 1.
    template<typename F>
    void OverLanes(float* out, float const* a, float const* b, int count, F f)
    {
      int i = 0;
      for (; count - i >= 8; i += 8)
        f(MVec8F::Load(a + i), MVec8F::Load(b + i)).Store(out + i);
      for (; i < count; i += 4)
      {
        float pa[4] = {1.0f, 1.0f, 1.0f, 1.0f}, pb[4] = {1.0f, 1.0f, 1.0f, 1.0f}, po[4];
        for (int k = 0; k < 4 && i + k < count; ++k)
        {
          pa[k] = a[i + k];
          pb[k] = b[i + k];
        }
        f(MVec4F::Load(pa), MVec4F::Load(pb)).Store(po);
        for (int k = 0; k < 4 && i + k < count; ++k)
          out[i + k] = po[k];
      }
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

/// out[i] = exp(y[i]) with its own integer part.
void MKERNEL_NAME(MLaneMathProbeExp)(float* out, float const* y, int count)
{
  OverLanes(out, y, y, count, [](auto v, auto) { return LaneExp(v); });
}

/// out[i] = exp(y[i]) with the integer part n[i] supplied.
void MKERNEL_NAME(MLaneMathProbeExpWithInteger)(float* out, float const* y, float const* n, int count)
{
  OverLanes(out, y, n, count, [](auto v, auto k) { return LaneExp(v, k); });
}

/// out[i] = log(g[i]).
void MKERNEL_NAME(MLaneMathProbeLog)(float* out, float const* g, int count)
{
  OverLanes(out, g, g, count, [](auto v, auto) { return LaneLog(v); });
}

/// out[i] = pow(g[i], a[i]).
void MKERNEL_NAME(MLaneMathProbePow)(float* out, float const* g, float const* a, int count)
{
  OverLanes(out, g, a, count, [](auto v, auto e) { return LanePow(v, e); });
}
