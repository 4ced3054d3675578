// Clip3 saturation kernels: the arctangent f(v) = atan(v·in)·out, in the four flag variants of the frame.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    float LibAtan(float v)
    {
      return std::atan(v);
    }

#if MKERNEL_WIDE
    // Single-precision arctangent on every lane (the classic Cephes reduction and polynomial): |g| is reduced to
    // r, (r − 1)/(r + 1) or −1/r by the bounds tan(π/8) and tan(3π/8), a value on a bound taking the middle range,
    // the quotient formed by a refined reciprocal estimate, and the range's offset added back. No branch: the
    // ranges are selected by masks.
    template<typename L>
    L VectorAtan(L g)
    {
      using O = MLaneOps<L>;
      L const r = O::Abs(g);
      L const lo = O::Le(L::Set1(FloatFromBits(0x3ED413CD)), r); // tan(π/8) ≤ r
      L const hi = O::Le(r, L::Set1(FloatFromBits(0x401A827A))); // r ≤ tan(3π/8)
      L const num = (lo & L::Set1(-1.0f)) + (hi & r);
      L const den = (hi & L::Set1(1.0f)) + (lo & r);
      L const e = O::Reciprocal(den);
      L const q0 = num * e;
      L const q = O::Fnma(e, O::Fms(q0, den, num), q0);
      L const z = q * q;
      L const z2 = z * z;
      L const p = O::Fma(z2, O::Fma(L::Set1(FloatFromBits(0x3DA4F0D1)), z, L::Set1(FloatFromBits(0xBE0E1B85))),
                         O::Fma(L::Set1(FloatFromBits(0x3E4C925F)), z, L::Set1(FloatFromBits(0xBEAAAA2A))));
      L const v = O::Fma(z * q, p, q);
      L const offset = // π/4, π/2
          O::Select(hi, lo & L::Set1(FloatFromBits(0x3F490FDB)), L::Set1(FloatFromBits(0x3FC90FDB)));
      return O::Or(O::Abs(v + offset), O::SignBits(g));
    }
#endif

    /// Clip3 shape: the library arctangent on every Default lane and every single sample; the 8-wide builds'
    /// vector steps use the approximation above.
    struct MSaturationProcessSamplesClip3_Processor : MSatShape<MSaturationProcessSamplesClip3_Processor>
    {
      template<typename L>
      static L Shape(L v)
      {
#if MKERNEL_WIDE
        return VectorAtan(v);
#else
        return MLaneOps<L>::template PerLane<&LibAtan>(v);
#endif
      }

      static float Shape(float v)
      {
        return LibAtan(v);
      }

#if !MKERNEL_WIDE
      /// The library function the Default build's lanes evaluate (the frame may call it ahead of the lanes).
      static float Library(float v)
      {
        return LibAtan(v);
      }

      // The library call per lane is the whole cost of the Default build's steps: lanes the frame discards skip it.
      template<bool withFold, typename Core, typename L>
      static L StepPlainUsed(Core const& c, L v, L used)
      {
        return MLaneOps<L>::template PerLaneWhere<&LibAtan>(v * L::Set1(c.settings.InScale), used) *
               L::Set1(c.outTimesGain);
      }

      template<typename Core, typename L>
      static L StepKneeUsed(Core const& c, L w, L used)
      {
        return Knee(c, MLaneOps<L>::template PerLaneWhere<&LibAtan>(w * L::Set1(c.settings.InScale), used));
      }
#endif

      // The plain variant without the asymmetry term rounds out·gain first, in every build.
      template<bool withFold, bool withAsymmetry>
      static float ScalePlain(float shape, float out, float gain, float outTimesGain)
      {
        if constexpr (!withFold && !withAsymmetry)
          return shape * outTimesGain;
        else
          return (shape * out) * gain;
      }
    };
  } // namespace

  MSaturationProcessSamplesFunction MSaturationClip3Kernel(bool withThreshold, bool withFold)
  {
    return MSaturationKernelsOf<MSaturationProcessSamplesClip3_Processor>(withThreshold, withFold);
  }
} // namespace MKERNEL_NS
