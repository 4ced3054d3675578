// Soft1 saturation kernels: the quarter sine, f(v) = sin(v·in)·out, in the four flag variants of the frame.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MSaturationFrame.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    float LibSin(float v)
    {
      return std::sin(v);
    }

    /// Soft1 shape: the library sine on every Default lane and every single sample; the 8-wide builds' vector steps
    /// use the polynomial sine, exact to the last bits over the used range 0 .. π/2.
    struct MSaturationProcessSamplesSoft1_Processor : MSatShape<MSaturationProcessSamplesSoft1_Processor>
    {
      template<typename L>
      static L Shape(L v)
      {
#if MKERNEL_WIDE
        return LaneSin(v);
#else
        return MLaneOps<L>::template PerLane<&LibSin>(v);
#endif
      }

      static float Shape(float v)
      {
        return LibSin(v);
      }

#if !MKERNEL_WIDE
      /// The library function the Default build's lanes evaluate (the frame may call it ahead of the lanes).
      static float Library(float v)
      {
        return LibSin(v);
      }

      // The library call per lane is the whole cost of the Default build's steps: lanes the frame discards skip it.
      template<bool withFold, typename Core, typename L>
      static L StepPlainUsed(Core const& c, L v, L used)
      {
        return MLaneOps<L>::template PerLaneWhere<&LibSin>(v * L::Set1(c.settings.InScale), used) *
               L::Set1(c.outTimesGain);
      }

      template<typename Core, typename L>
      static L StepKneeUsed(Core const& c, L w, L used)
      {
        return Knee(c, MLaneOps<L>::template PerLaneWhere<&LibSin>(w * L::Set1(c.settings.InScale), used));
      }
#endif

      template<bool withFold, bool withAsymmetry>
      static float ScalePlain(float shape, float out, float gain, float outTimesGain)
      {
#if MKERNEL_WIDE
        (void)outTimesGain;
        return (shape * out) * gain;
#else
        (void)out;
        (void)gain;
        return shape * outTimesGain;
#endif
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationSoft1Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesSoft1_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
