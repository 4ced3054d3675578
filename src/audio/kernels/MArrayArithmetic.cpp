// Float arithmetic and ramp kernels, one source for the three builds.
#include "audio/kernels/MKernelLanes.h"

#include <cstring>

namespace MKERNEL_NS
{
  namespace
  {
    float AbsBits(float x)
    {
      std::uint32_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      bits &= 0x7FFFFFFFu;
      std::memcpy(&x, &bits, sizeof bits);
      return x;
    }

    float NegBits(float x)
    {
      std::uint32_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      bits ^= 0x80000000u;
      std::memcpy(&x, &bits, sizeof bits);
      return x;
    }

    // Vector threshold and step of the plain element-wise kernels.
    constexpr int PlainStep = MKERNEL_WIDE ? 32 : 8;
  }
}

using namespace MKERNEL_NS;

bool MKERNEL_NAME(MArray_IsAboveThresholdAbs_Float)(float const* src, int count, float threshold)
{
  // Scalar in every build: the scan stops at the first hit, and a NaN never compares as at or above.
  for (int i = 0; i < count; ++i)
    if (AbsBits(src[i]) >= threshold)
      return true;
  return false;
}

void MKERNEL_NAME(MArray_NegI_Float)(float* values, int count)
{
  int i = 0;
  if (count >= PlainStep)
  {
#if MKERNEL_WIDE
    MVec8F const sign = MVec8F::Set1(-0.0f);
    for (; count - i >= 32; i += 32)
      for (int k = 0; k < 32; k += 8)
        (MVec8F::Load(values + i + k) ^ sign).Store(values + i + k);
#else
    MVec4F const sign = MVec4F::Set1(-0.0f);
    for (; count - i >= 8; i += 8)
    {
      (MVec4F::Load(values + i) ^ sign).Store(values + i);
      (MVec4F::Load(values + i + 4) ^ sign).Store(values + i + 4);
    }
#endif
  }
  for (; i < count; ++i)
    values[i] = NegBits(values[i]);
}
