// Clip2 saturation kernels: the rational clipper F(y) = y·(y² + 27) / (9·y² + 27) at y = v·in, f(v) = out·F, in the
// four flag variants of the frame. No library call; vector steps replace the division by a refined reciprocal
// estimate, single samples divide.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// Clip2 shape. The output factor enters the numerator before the division, so the processor defines every
    /// hook of the frame itself.
    struct MSaturationProcessSamplesClip2_Processor : MSatShape<MSaturationProcessSamplesClip2_Processor>
    {
      /// (y·factor)·(y² + 27) / (9·y² + 27), the denominator's multiply-add fused in the 8-wide builds.
      template<typename L>
      static L Rational(L y, float factor)
      {
        L const y2 = y * y;
        L const n = (y * Splat<L>(factor)) * (y2 + Splat<L>(27.0f));
        return MSatQuotient(n, MulAddAsBuild(y2, Splat<L>(9.0f), Splat<L>(27.0f)));
      }

      /// gain·(threshold + out·F(u)); the sum and the product round separately in every build.
      template<typename Core, typename L>
      static L KneeOf(Core const& core, L u)
      {
        MSaturationBase const& s = core.settings;
        return (Rational(u, s.OutScale) + Splat<L>(s.Threshold)) * Splat<L>(s.OutputScale);
      }

      template<bool withFold, typename Core, typename L>
      static L StepPlain(Core const& core, L v)
      {
        return Rational(v * L::Set1(core.settings.InScale), core.outTimesGain);
      }

      template<typename Core, typename L>
      static L StepKnee(Core const& core, L w)
      {
        return KneeOf(core, w * L::Set1(core.settings.InScale));
      }

      template<typename Core, typename L>
      static L StepFoldedKnee(Core const& core, L r)
      {
        return KneeOf(core, r * L::Set1(core.foldedScale));
      }

      template<bool withFold, bool withAsymmetry, typename Core>
      static float SinglePlain(Core const& core, float v)
      {
        return Rational(v * core.settings.InScale, core.outTimesGain);
      }

      template<typename Core>
      static float SingleKnee(Core const& core, float w)
      {
        return KneeOf(core, w * core.settings.InScale);
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationClip2Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesClip2_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
