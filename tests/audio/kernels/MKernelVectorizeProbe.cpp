// Compiled once per kernel build for MKernelVectorizeTest: the block templates run with processors that record, in
// each output element, which input they read, what the output held and the width of the block that produced it.
#include "audio/kernels/MKernelVectorize.h"

namespace MKERNEL_NS
{
  namespace
  {
    template <typename T>
    constexpr float WidthOf()
    {
      if constexpr (std::is_same_v<T, float>)
        return 1.0f;
      else
        return float(T::Width);
    }

    struct Probe1to1
    {
      template <typename T>
      T operator()(T out, T in) const
      {
        return out * Splat<T>(4096.0f) + in * Splat<T>(16.0f) + Splat<T>(WidthOf<T>());
      }
    };

    struct Probe2to1
    {
      template <typename T>
      T operator()(T out, T in1, T in2) const
      {
        return out * Splat<T>(4096.0f) + (in1 + in2 * Splat<T>(64.0f)) * Splat<T>(16.0f) + Splat<T>(WidthOf<T>());
      }
    };
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MVectorizeProbe1to1_Greatest16)(float* out, float const* in, int count)
{
  MVectorize1to1<float, 16>(Probe1to1{}, out, in, count);
}

void MKERNEL_NAME(MVectorizeProbe1to1_Greatest4)(float* out, float const* in, int count)
{
  MVectorize1to1<float, 4>(Probe1to1{}, out, in, count);
}

void MKERNEL_NAME(MVectorizeProbe2to1_Greatest16)(float* out, float const* in1, float const* in2, int count)
{
  MVectorize2to1<float, 16>(Probe2to1{}, out, in1, in2, count);
}
