// The harmonic generator's series in one pass (see MHarmonicKernelsStems.h).
#include "audio/kernels/MKernelLanes.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// One element or one lane group; T is float or the build's lane. The order is a constant so the recursion
    /// unrolls.
    template <int order, typename T>
    T Series(T s, float gain, float const* w)
    {
      T const x = s * Splat<T>(gain);
      // As the element-wise clip: max(x, −1) keeps x only when x > −1, then min(·, 1).
      T const h = Min(Max(x, Splat<T>(-1.0f)), Splat<T>(1.0f));
      T out = x * Splat<T>(w[1]);
      T previous = h;
      T current = (h * h) * Splat<T>(2.0f) + Splat<T>(-1.0f);
      for (int k = 2; k <= order; ++k)
      {
        if (w[k] != 0.0f)
        {
          // T_k(0): −1, 1, −1, … for even k, 0 for odd k (no subtraction then, as in the element-wise form).
          if (k % 2)
            out = MulAddAsBuild(current, Splat<T>(w[k]), out);
          else
            out = MulAddAsBuild(current + Splat<T>(k % 4 == 2 ? 1.0f : -1.0f), Splat<T>(w[k]), out);
        }
        if (k == order)
          break;
        T const next = (h * current) * Splat<T>(2.0f) - previous;
        previous = current;
        current = next;
      }
      return out;
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

namespace
{
  template <int order>
  void Run(float* samples, int count, float gain, float const* weights)
  {
    int i = 0;
    using L = MWidestFloatLane;
    for (; count - i >= L::Width; i += L::Width)
      Series<order>(L::Load(samples + i), gain, weights).Store(samples + i);
    for (; i < count; ++i)
      samples[i] = Series<order>(samples[i], gain, weights);
  }
} // namespace

void MKERNEL_NAME(MHarmonics_Chebyshev_Float)(float* samples, int count, float gain, float const* weights, int order)
{
  switch (order)
  {
  case 2: Run<2>(samples, count, gain, weights); break;
  case 3: Run<3>(samples, count, gain, weights); break;
  case 4: Run<4>(samples, count, gain, weights); break;
  case 5: Run<5>(samples, count, gain, weights); break;
  default: break;
  }
}
