// Clip1 saturation kernels: the hyperbolic tangent, f(v) = tanh(v·in)·out, in the four flag variants of the frame.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MSaturationFrame.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    float LibTanh(float v)
    {
      return std::tanh(v);
    }

#if MKERNEL_WIDE
    // tanh on every lane: an odd polynomial up to 0.625, 1 − 2/(e^(2a) + 1) above (e^(2a) the lane exponential
    // with its integer part from 2a·log2 e, the division by a refined reciprocal estimate), exactly ±1 from
    // 43.65 on. Each branch runs only when some lane needs it.
    template<typename L>
    L VectorTanh(L z)
    {
      using O = MLaneOps<L>;
      L const a = O::Abs(z);
      L const usePolynomial = O::Le(a, L::Set1(0.625f));
      L t = L::Set1(0.0f);
      if (O::Any(usePolynomial))
      {
        L const w = a * a;
        L const w2 = w * w;
        L const w4 = w2 * w2;
        L const p = O::Fma(
            w2, O::Fma(L::Set1(FloatFromBits(0x3CA9134E)), w, L::Set1(FloatFromBits(0xBD5C1E2D))),
            O::Fma(w4, L::Set1(FloatFromBits(0xBBBAF0EA)),
                   O::Fma(L::Set1(FloatFromBits(0x3E088393)), w, L::Set1(FloatFromBits(0xBEAAAA99)))));
        t = O::Fma(a * w, p, a);
      }
      if (!O::All(usePolynomial)) // NaN lanes come here too
      {
        L const x2 = a + a;
        L const n = O::RoundNearest(a * L::Set1(FloatFromBits(0x4038AA3B))); // 2·log2(e)
        L const e = LaneExp(x2, n); // +∞ from 87.3 on; NaN stays
        L const d = e + L::Set1(1.0f);
        L const r0 = O::Reciprocal(d);
        L const h = r0 * L::Set1(-2.0f);
        L const g = O::Fma(d, h, L::Set1(2.0f));
        L te = L::Set1(1.0f) + O::Fnma(g, r0, h);
        // Where e overflowed the refinement would give 0·∞; the limit is 1.
        L const overflowed = O::Eq(e, L::Set1(INFINITY));
        if (O::Any(overflowed))
          te = O::Select(overflowed, L::Set1(1.0f), te);
        t = O::Select(usePolynomial, t, te);
      }
      t = O::Select(O::Gt(a, L::Set1(FloatFromBits(0x4231999A))), L::Set1(1.0f), t); // 44.4
      return O::Or(O::Abs(t), O::SignBits(z));
    }
#endif

    /// Clip1 shape: the library tanh on every Default lane and every single sample; the 8-wide builds' vector
    /// steps use the approximation above.
    struct MSaturationProcessSamplesClip1_Processor : MSatShape<MSaturationProcessSamplesClip1_Processor>
    {
      template<typename L>
      static L Shape(L v)
      {
#if MKERNEL_WIDE
        return VectorTanh(v);
#else
        return MLaneOps<L>::template PerLane<&LibTanh>(v);
#endif
      }

      static float Shape(float v)
      {
        return LibTanh(v);
      }

#if !MKERNEL_WIDE
      /// The library function the Default build's lanes evaluate (the frame may call it ahead of the lanes).
      static float Library(float v)
      {
        return LibTanh(v);
      }

      // The library call per lane is the whole cost of the Default build's steps: lanes the frame discards skip it.
      template<bool withFold, typename Core, typename L>
      static L StepPlainUsed(Core const& c, L v, L used)
      {
        return MLaneOps<L>::template PerLaneWhere<&LibTanh>(v * L::Set1(c.settings.InScale), used) *
               L::Set1(c.outTimesGain);
      }

      template<typename Core, typename L>
      static L StepKneeUsed(Core const& c, L w, L used)
      {
        return Knee(c, MLaneOps<L>::template PerLaneWhere<&LibTanh>(w * L::Set1(c.settings.InScale), used));
      }
#endif

      template<bool withFold, bool withAsymmetry>
      static float ScalePlain(float shape, float out, float gain, float outTimesGain)
      {
#if MKERNEL_WIDE
        (void)outTimesGain;
        return (shape * out) * gain;
#else
        // The Default build's plain core without the asymmetry term rounds out·gain first.
        if constexpr (!withFold && !withAsymmetry)
          return shape * outTimesGain;
        else
          return (shape * out) * gain;
#endif
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationClip1Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesClip1_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
