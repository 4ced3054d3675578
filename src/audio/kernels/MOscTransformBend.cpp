// The bending and mirroring transformations, one source for the three builds: each warps every position into out,
// then the table is read in place. Default lanes call the library per lane, the 8-wide lanes use the lane
// exponential and power; single samples call the library in every build.
#include "audio/kernels/MOscTransformWarp.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// The point-symmetric power curve: u = 2x below or at ½, 2 − 2x above; v = u^e with e = exp(8m − 4); the
    /// lower half gives ½·v, the upper min(1 − ½·v, 1).
    template<typename T>
    T BendFinish(T x, T v)
    {
      T const half = Splat<T>(0.5f);
      T const one = Splat<T>(1.0f);
      if constexpr (std::is_same_v<T, float>)
        return x <= 0.5f ? half * v : Min(one - half * v, one);
      else
        return MLaneOps<T>::Select(MLaneOps<T>::Le(x, half), half * v, Min(one - half * v, one));
    }

    template<typename T>
    T BendBase(T x)
    {
      T const twice = x + x;
      if constexpr (std::is_same_v<T, float>)
        return x <= 0.5f ? twice : 2.0f - twice;
      else
        return MLaneOps<T>::Select(MLaneOps<T>::Le(x, Splat<T>(0.5f)), twice, Splat<T>(2.0f) - twice);
    }

    float BendSingle(float x, float m)
    {
      float const e = std::exp(m * 8.0f - 4.0f);
      return BendFinish(x, std::pow(BendBase(x), e));
    }

    struct MOscTransform_Bend_Processor
    {
      template<typename L>
      L operator()(L, L x, L m) const
      {
        L const argument = m * L::Set1(8.0f) - L::Set1(4.0f);
        L const u = BendBase(x);
#if MKERNEL_WIDE
        L const v = LanePow(u, LaneExp(argument));
#else
        L const v = OscPerLane(u, argument, [](float b, float y) { return std::pow(b, std::exp(y)); });
#endif
        return BendFinish(x, v);
      }
      float operator()(float, float x, float m) const
      {
        return BendSingle(x, m);
      }
    };

    /// m + x, not wrapped: the read wraps positions of 1 and above.
    struct MOscTransform_Phase_Processor
    {
      template<typename T>
      T operator()(T, T x, T m) const
      {
        return m + x;
      }
    };

    constexpr float SplitSlope = 0.98f;
    constexpr float SplitLow = 0.01f;
    constexpr float SplitHigh = 0.99f;

    /// The whole table twice: x / p below the split point p = 0.98·m + 0.01 (strictly), 1 + (x − 1)/(1 − p) from
    /// it on. Default's second branch adds 1 to the first quotient before the correction, the 8-wide builds after.
    struct MOscTransform_MirrorDouble_Processor
    {
      template<typename L>
      L operator()(L, L x, L m) const
      {
        using O = MLaneOps<L>;
        L const one = L::Set1(1.0f);
        L const p = MulAddAsBuild(m, L::Set1(SplitSlope), L::Set1(SplitLow));
        L const c = one - p;
        L const d = x - one;
#if MKERNEL_WIDE
        L const second = RefinedQuotient(d, c) + one;
#else
        L const r = O::Reciprocal(c);
        L const q = d * r;
        L const second = (q + one) + (d - c * q) * r;
#endif
        return O::Select(O::Lt(x, p), RefinedQuotient(x, p), second);
      }

      /// g = 0.98·m rounded, p = g + 0.01, exact divisions with 0.99 − g as the second divisor.
      float operator()(float, float x, float m) const
      {
        float const g = SplitSlope * m;
        float const p = g + SplitLow;
        return x < p ? x / p : (x - 1.0f) / (SplitHigh - g) + 1.0f;
      }
    };

    /// The mirrored power curve: h = |2x − 1|; m >= ½ gives min(h^k, 1), else max(1 − (1 − h)^k, 0), k = 2^(3s)
    /// with s = 2m − 1 or 1 − 2m.
    struct MOscTransform_MirrorSmooth_Processor
    {
      static float Finish(float h, float m, float k)
      {
        if (m >= 0.5f)
          return Min(std::pow(h, k), 1.0f);
        return Max(1.0f - std::pow(1.0f - h, k), 0.0f);
      }

      template<typename L>
      L operator()(L, L x, L m) const
      {
        using O = MLaneOps<L>;
        L const one = L::Set1(1.0f);
        L const h = O::Abs(MulSubAsBuild(x, L::Set1(2.0f), one));
        L const upper = O::Ge(m, L::Set1(0.5f));
        L const s = O::Select(upper, (m + m) + L::Set1(-1.0f), one - (m + m));
#if MKERNEL_WIDE
        L const t = LanePow(O::Select(upper, h, one - h), OscLaneExp8(s));
        return O::Select(upper, Min(t, one), Max(one - t, L::Set1(0.0f)));
#else
        L const argument = s * L::Set1(3.0f);
        alignas(16) float hs[4], ms[4], args[4];
        h.Store(hs);
        m.Store(ms);
        argument.Store(args);
        for (int k = 0; k < 4; ++k)
          hs[k] = Finish(hs[k], ms[k], std::exp2(args[k]));
        return L::Load(hs);
#endif
      }

      /// Single samples: k = exp2f((m·6) − 3) or exp2f(3 − (m·6)).
      float operator()(float, float x, float m) const
      {
        float const h = ClearSign(MulSubAsBuild(x, 2.0f, 1.0f));
        float const m6 = m * 6.0f;
        return Finish(h, m, std::exp2(m >= 0.5f ? m6 + -3.0f : 3.0f - m6));
      }
    };

    /// Bend and MirrorSmooth: Default runs the template; the 8-wide builds load whole amount vectors for shift 0
    /// and otherwise run the sampled steps, 8 lanes then 4 on one running index, and finish one by one.
    template<typename Processor>
    void PowerWarp(float* out, float const* positions, float const* amounts, int shift, int count)
    {
      Processor const processor;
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
    }

    /// Phase and MirrorDouble: Default's own 4-lane loop, the template in the 8-wide builds.
    template<typename Processor>
    void PlainWarp(float* out, float const* positions, float const* amounts, int shift, int count)
    {
      Processor const processor;
#if MKERNEL_WIDE
      MVectorize2Sto1<float, 8>(processor, out, positions, amounts, 0, shift, count);
#else
      int i = 0;
      for (; count - i >= 4; i += 4)
        processor(MVec4F{}, MVec4F::Load(positions + i), OscSampledLanes<MVec4F>(amounts, i, shift)).Store(out + i);
      for (; i < count; ++i)
        out[i] = processor(0.0f, positions[i], OscSampledAmount(amounts, i, shift));
#endif
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_Bend)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                      float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  PowerWarp<MOscTransform_Bend_Processor>(out, positions, amounts, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_Phase)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                       float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  PlainWarp<MOscTransform_Phase_Processor>(out, positions, amounts, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_MirrorDouble)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                              float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  PlainWarp<MOscTransform_MirrorDouble_Processor>(out, positions, amounts, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_MirrorSmooth)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                              float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  PowerWarp<MOscTransform_MirrorSmooth_Processor>(out, positions, amounts, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}
