// The pulse-width transformations, one source for the three builds: each maps every position into out, then the
// table is read in place. Vector quotients are a reciprocal estimate and one Newton step; single samples divide.
#include "audio/kernels/MOscTransformWarp.h"

namespace MKERNEL_NS
{
  namespace
  {
    // The split point's float constants; 0.99 − 0.98·a is the single samples' second divisor.
    constexpr float PwmSlope = 0.98f;
    constexpr float PwmLow = 0.01f;
    constexpr float PwmHigh = 0.99f;

    /// Two linear pieces meeting at (w, 0.5), w = 0.98·a + 0.01 (fused in the 8-wide builds).
    template<typename L>
    L PwmLanes(L x, L a)
    {
      using O = MLaneOps<L>;
      L const half = L::Set1(0.5f);
      L const w = MulAddAsBuild(a, L::Set1(PwmSlope), L::Set1(PwmLow));
      L const first = RefinedQuotient(half * x, w);
      L const second = OscQuotientPlusHalf(half * (x - w), L::Set1(1.0f) - w);
      return O::Select(O::Le(x, w), first, second);
    }

    /// The single sample's map: g = 0.98·a rounded, w = g + 0.01, the second divisor 0.99 − g, exact divisions.
    float PwmSingle(float x, float a)
    {
      float const g = PwmSlope * a;
      float const w = g + PwmLow;
      return x <= w ? (0.5f * x) / w : (0.5f * (x - w)) / (PwmHigh - g) + 0.5f;
    }

    /// |2x − 1|: (x + x) − 1 in Default, the fused 2x − 1 in the 8-wide builds (the same value).
    template<typename T>
    T MirrorOf(T x)
    {
      if constexpr (std::is_same_v<T, float>)
        return ClearSign(MulSubAsBuild(x, 2.0f, 1.0f));
      else
        return MLaneOps<T>::Abs(MulSubAsBuild(x, T::Set1(2.0f), T::Set1(1.0f)));
    }

    /// x / w up to w = 0.99·a + 0.01 (fused in the 8-wide builds), position 0 after it.
    template<typename L>
    L PaddedLanes(L x, L a)
    {
      using O = MLaneOps<L>;
      L const w = MulAddAsBuild(a, L::Set1(PwmHigh), L::Set1(PwmLow));
      return O::Select(O::Le(x, w), RefinedQuotient(x, w), L::Set1(0.0f));
    }

    float PaddedSingle(float x, float a)
    {
      float const w = MulAddAsBuild(a, PwmHigh, PwmLow);
      return x <= w ? x / w : 0.0f;
    }

    /// The smooth map with the library: a >= 0.5 gives x^p with p = 2^(arg), else max(1 − (1 − x)^p, 0).
    float SmoothLibrary(float x, float a, float exponentArgument)
    {
      float const p = std::exp2(exponentArgument);
      if (a >= 0.5f)
        return std::pow(x, p);
      return Max(1.0f - std::pow(1.0f - x, p), 0.0f);
    }

    /// The single sample's smooth map: the exponent argument (a·6) − 3 or 3 − (a·6).
    float SmoothSingle(float x, float a)
    {
      float const a6 = a * 6.0f;
      return SmoothLibrary(x, a, a >= 0.5f ? a6 - 3.0f : 3.0f - a6);
    }

    struct MOscTransform_PWM_Processor
    {
      template<typename L>
      L operator()(L, L x, L a) const
      {
        return PwmLanes(x, a);
      }
      float operator()(float, float x, float a) const { return PwmSingle(x, a); }
    };

    struct MOscTransform_PWMPadded_Processor
    {
      template<typename L>
      L operator()(L, L x, L a) const
      {
        return PaddedLanes(x, a);
      }
      float operator()(float, float x, float a) const { return PaddedSingle(x, a); }
    };

    struct MOscTransform_MirrorPWM_Processor
    {
      template<typename L>
      L operator()(L, L x, L a) const
      {
        return PwmLanes(MirrorOf(x), a);
      }
      float operator()(float, float x, float a) const { return PwmSingle(MirrorOf(x), a); }
    };

    /// Default lanes: exp2f and powf per lane of the argument (2a − 1)·3 or (1 − 2a)·3; 8-wide lanes: the lane
    /// exponential of s·ln 8 with the integer part 3s, and the lane power.
    struct MOscTransform_PWMSmooth_Processor
    {
      template<typename L>
      L operator()(L, L x, L a) const
      {
        using O = MLaneOps<L>;
        L const one = L::Set1(1.0f);
        L const upper = O::Ge(a, L::Set1(0.5f));
        L const s = O::Select(upper, (a + a) + L::Set1(-1.0f), one - (a + a));
#if MKERNEL_WIDE
        L const t = LanePow(O::Select(upper, x, one - x), OscLaneExp8(s));
        return O::Select(upper, t, Max(one - t, L::Set1(0.0f)));
#else
        L const argument = s * L::Set1(3.0f);
        alignas(16) float xs[4], as[4], args[4];
        x.Store(xs);
        a.Store(as);
        argument.Store(args);
        for (int k = 0; k < 4; ++k)
          xs[k] = SmoothLibrary(xs[k], as[k], args[k]);
        return L::Load(xs);
#endif
      }
      float operator()(float, float x, float a) const
      {
        return SmoothSingle(x, a);
      }
    };

    /// Default's own loop of PWM and PWMPadded: 4-lane blocks, then single samples.
    template<typename Processor>
    void DefaultLoop(Processor const& processor, float* out, float const* positions, float const* amounts, int shift,
                     int count)
    {
      int i = 0;
      for (; count - i >= 4; i += 4)
        processor(MVec4F{}, MVec4F::Load(positions + i), OscSampledLanes<MVec4F>(amounts, i, shift)).Store(out + i);
      for (; i < count; ++i)
        out[i] = processor(0.0f, positions[i], OscSampledAmount(amounts, i, shift));
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_PWM)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                     float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
#if MKERNEL_WIDE
  MVectorize2Sto1<float, 8>(MOscTransform_PWM_Processor{}, out, positions, amounts, 0, shift, count);
#else
  DefaultLoop(MOscTransform_PWM_Processor{}, out, positions, amounts, shift, count);
#endif
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_PWMSmooth)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                           float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  MOscTransform_PWMSmooth_Processor const processor;
#if MKERNEL_WIDE
  if (shift == 0)
    MVectorize2to1<float, 8>(processor, out, positions, amounts, count);
  else
  {
    int done = 0;
    MVectorize2Sto1_<MVec8F>(processor, out, positions, amounts, 0, shift, done, count);
    for (; done < count; ++done)
      out[done] = processor(0.0f, positions[done], OscSampledAmount(amounts, done, shift));
  }
#else
  MVectorize2Sto1<float, 4>(processor, out, positions, amounts, 0, shift, count);
#endif
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_PWMPadded)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                           float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
#if MKERNEL_WIDE
  MVectorize2Sto1<float, 8>(MOscTransform_PWMPadded_Processor{}, out, positions, amounts, 0, shift, count);
#else
  DefaultLoop(MOscTransform_PWMPadded_Processor{}, out, positions, amounts, shift, count);
#endif
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_MirrorPWM)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                           float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  MVectorize2Sto1<float, 8>(MOscTransform_MirrorPWM_Processor{}, out, positions, amounts, 0, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}
