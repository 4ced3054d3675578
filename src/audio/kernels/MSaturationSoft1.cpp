// Soft1 saturation kernels: the quarter sine, f(v) = sin(v·in)·out, in the four flag variants of the frame.
#include "audio/kernels/MKernelBuild.h"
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

#if MKERNEL_WIDE
    // Single-precision sine on every lane (the classic Cephes reduction and polynomials): range reduction by
    // multiples of π/4 with π/4 split in three parts, then the sine or cosine polynomial by octant.
    template<typename L>
    L VectorSine(L v)
    {
      using O = MLaneOps<L>;
      L const xa = O::Abs(v);
      auto j = O::AddInt(TruncToInt32(xa * L::Set1(FloatFromBits(0x3FA2F983))), 1); // 4/π
      L const y = O::ToFloat(O::AndInt(j, ~1));
      L const r1 = O::Fms(y, L::Set1(FloatFromBits(0x3F490000)), xa);
      L const r2 = O::Fma(y, L::Set1(FloatFromBits(0x397DA000)), r1);
      L const xr = O::Fms(y, L::Set1(FloatFromBits(0xB3222169)), r2);
      L const z = xr * xr;
      L const z2 = z * z;
      L const p = O::Fma(z2, L::Set1(FloatFromBits(0xB94CA1F9)),
                         O::Fma(z, L::Set1(FloatFromBits(0x3C08839E)), L::Set1(FloatFromBits(0xBE2AAAA3))));
      L sinp = O::Fma(z * xr, p, xr);
      L const q = O::Fma(z2, L::Set1(FloatFromBits(0x37CCF5CE)),
                         O::Fma(z, L::Set1(FloatFromBits(0xBAB6061A)), L::Set1(FloatFromBits(0x3D2AAAA5))));
      L cosp = O::Fma(z2, q, O::Fma(z, L::Set1(-0.5f), L::Set1(1.0f)));
      // A negative octant means the argument passed 2^31·π/4 (or is not finite). When a finite argument did, all
      // such lanes take sin 0 / cos 1 rather than whatever the reduction left.
      L const overflow = O::IntNegative(j);
      L const finite = O::Lt(xa, L::Set1(INFINITY));
      if (O::Any(overflow & finite))
      {
        sinp = O::Select(overflow, L::Set1(0.0f), sinp);
        cosp = O::Select(overflow, L::Set1(1.0f), cosp);
      }
      L const result = O::Select(O::IntNonZero(O::AndInt(j, 2)), cosp, sinp);
      L const flip = O::SignBits(O::FromBits(O::XorInt(O::ShiftLeft(j, 29), O::Bits(v))));
      return result ^ flip;
    }
#endif

    /// Soft1 shape: the library sine on every Default lane and every single sample; the 8-wide builds' vector steps
    /// use the polynomial sine, exact to the last bits over the used range 0 .. π/2.
    struct MSaturationProcessSamplesSoft1_Processor : MSatShape<MSaturationProcessSamplesSoft1_Processor>
    {
      template<typename L>
      static L Shape(L v)
      {
#if MKERNEL_WIDE
        return VectorSine(v);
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
