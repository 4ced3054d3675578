// Soft2 saturation kernels: the cubic g(c) = c − 0.15·c² − 0.15·c³, f(v) = g(v·in)·out, in the four flag variants
// of the frame. Multiplications and additions only: no library call, no division.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// Soft2 shape. Vector steps and single samples group the polynomial differently (the vector form carries the
    /// negated 0.15); the results differ at most in the last place.
    struct MSaturationProcessSamplesSoft2_Processor : MSatShape<MSaturationProcessSamplesSoft2_Processor>
    {
      template<typename L>
      static L Shape(L c)
      {
        L const q = (c * c) * L::Set1(-0.15f);
#if MKERNEL_WIDE
        return MLaneOps<L>::Fma(c, q, q + c);
#else
        return q * c + (q + c);
#endif
      }

      static float Shape(float c)
      {
        float const q = (c * c) * 0.15f;
#if MKERNEL_WIDE
        return c + MulAddAsBuild(-c, q, -q);
#else
        return c - ((q * c) + q);
#endif
      }

      template<bool withFold, bool withAsymmetry>
      static float ScalePlain(float shape, float, float, float outTimesGain)
      {
        return shape * outTimesGain;
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationSoft2Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesSoft2_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
