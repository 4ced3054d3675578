// Soft4 saturation kernels: the rational curve f(u) = u / ((in·u)² + 1), in the four flag variants of the frame.
// No library call; vector steps replace the division by a refined reciprocal estimate, single samples divide.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// Soft4 shape. The curve's numerator is its unscaled argument (times the gain in the plain and fold variants)
    /// and it has no output scale, so the processor defines every hook of the frame itself.
    struct MSaturationProcessSamplesSoft4_Processor : MSatShape<MSaturationProcessSamplesSoft4_Processor>
    {
      /// (in·w)² + 1, the square-plus-one fused in the 8-wide builds.
      template<typename L>
      static L Denominator(L w, float in)
      {
        L const tw = Splat<L>(in) * w;
        return MulAddAsBuild(tw, tw, Splat<L>(1.0f));
      }

      /// gain·v / ((in·v)² + 1) of the plain and fold variants.
      template<typename Core, typename L>
      static L Plain(Core const& core, L v)
      {
        MSaturationBase const& s = core.settings;
        return MSatQuotient(Splat<L>(s.OutputScale) * v, Denominator(v, s.InScale));
      }

      /// gain·(threshold + u / ((in·u)² + 1)); the sum and the product round separately in every build.
      template<typename Core, typename L>
      static L KneeOf(Core const& core, L u)
      {
        MSaturationBase const& s = core.settings;
        return (MSatQuotient(u, Denominator(u, s.InScale)) + Splat<L>(s.Threshold)) * Splat<L>(s.OutputScale);
      }

      template<bool withFold, typename Core, typename L>
      static L StepPlain(Core const& core, L v)
      {
        return Plain(core, v);
      }

      template<typename Core, typename L>
      static L StepKnee(Core const& core, L w)
      {
        return KneeOf(core, w);
      }

      template<typename Core, typename L>
      static L StepFoldedKnee(Core const& core, L r)
      {
        return KneeOf(core, L::Set1(core.oneMinusThreshold) * r);
      }

      template<bool withFold, bool withAsymmetry, typename Core>
      static float SinglePlain(Core const& core, float v)
      {
        return Plain(core, v);
      }

      template<typename Core>
      static float SingleKnee(Core const& core, float w)
      {
        return KneeOf(core, w);
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationSoft4Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesSoft4_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
