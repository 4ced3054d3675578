// Soft3 saturation kernels: the parabola h(c) = 1 − c² at c = v·in − 1, f(v) = h·out, in the four flag variants of
// the frame. Multiplications and additions only: no library call, no division.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// Soft3 shape. The argument c takes the −1 into the product (fused in the 8-wide builds), so the processor
    /// defines every hook of the frame itself; vector steps and single samples round alike, except for the folded
    /// excess of the threshold-and-fold variant.
    struct MSaturationProcessSamplesSoft3_Processor : MSatShape<MSaturationProcessSamplesSoft3_Processor>
    {
      template<typename L>
      static L Argument(L v, float in)
      {
        return MulAddAsBuild(v, Splat<L>(in), Splat<L>(-1.0f));
      }

      /// out·gain·h(c) of the plain and fold variants; the 8-wide builds fold out·gain into the fused step of the
      /// plain variant and multiply it after the fused 1 − c² of the fold variant.
      template<bool withFold, typename L>
      static L Top(L c, float outTimesGain)
      {
        L const qn = Splat<L>(outTimesGain);
#if MKERNEL_WIDE
        if constexpr (withFold)
          return MulAddAsBuild(FlipSign(c), c, Splat<L>(1.0f)) * qn;
        else
          return MulAddAsBuild(FlipSign(c * c), qn, qn);
#else
        return (Splat<L>(1.0f) - c * c) * qn;
#endif
      }

      /// gain·(threshold + out·h(c)).
      template<typename Core, typename L>
      static L KneeOf(Core const& core, L c)
      {
        MSaturationBase const& s = core.settings;
#if MKERNEL_WIDE
        L const d = MulAddAsBuild(c, c, Splat<L>(-1.0f));
        return MulAddAsBuild(FlipSign(d), Splat<L>(s.OutScale), Splat<L>(s.Threshold)) *
               Splat<L>(s.OutputScale);
#else
        return ((Splat<L>(1.0f) - c * c) * Splat<L>(s.OutScale) + Splat<L>(s.Threshold)) *
               Splat<L>(s.OutputScale);
#endif
      }

      template<bool withFold, typename Core, typename L>
      static L StepPlain(Core const& core, L v)
      {
        return Top<withFold>(Argument(v, core.settings.InScale), core.outTimesGain);
      }

      template<typename Core, typename L>
      static L StepKnee(Core const& core, L w)
      {
        return KneeOf(core, Argument(w, core.settings.InScale));
      }

      template<typename Core, typename L>
      static L StepFoldedKnee(Core const& core, L r)
      {
#if MKERNEL_WIDE
        return KneeOf(core, Argument(L::Set1(core.oneMinusThreshold) * r, core.settings.InScale));
#else
        return KneeOf(core, r * L::Set1(core.foldedScale) + L::Set1(-1.0f));
#endif
      }

      template<bool withFold, bool withAsymmetry, typename Core>
      static float SinglePlain(Core const& core, float v)
      {
        return Top<withFold>(Argument(v, core.settings.InScale), core.outTimesGain);
      }

      template<typename Core>
      static float SingleKnee(Core const& core, float w)
      {
        return KneeOf(core, Argument(w, core.settings.InScale));
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationSoft3Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesSoft3_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
