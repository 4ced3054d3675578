// The clamped-sine blend curves in one pass (see MBlendCurvesStems.h).
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MSinePolynomial.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    namespace P = MSinePolynomial;

    inline bool WithinLimit(float a) { return std::fabs(a) <= P::Limit; }
    template <typename L>
    L WithinLimit(L a)
    {
      return MLaneOps<L>::Le(MLaneOps<L>::Abs(a), Splat<L>(P::Limit));
    }

    /// a + (a·t)·(S3 + t·(S5 + t·(S7 + t·(S9 + t·S11)))), t = a·a: the element-wise form's roundings.
    template <typename T>
    [[gnu::always_inline]] inline T Sine(T a)
    {
      T const t = a * a;
      T p = t * Splat<T>(P::Sine11);
      p = Splat<T>(P::Sine9) + p;
      p = t * p;
      p = Splat<T>(P::Sine7) + p;
      p = t * p;
      p = Splat<T>(P::Sine5) + p;
      p = t * p;
      p = Splat<T>(P::Sine3) + p;
      return a + (a * t) * p;
    }

    /// Both weights of one element or lane group from its angle x; `within` collects whether both clamped angles
    /// lie within the polynomial's range (all-ones lanes where they do). Inlined: out of line, the lanes pass
    /// through memory.
    template <bool smooth, typename T, typename Mask>
    [[gnu::always_inline]] inline void Curve(T x, T factor, T& s, T& m, Mask& within)
    {
      T b = x * Splat<T>(-1.0f) + factor;
      if constexpr (smooth)
      {
        x = x + Splat<T>(-P::HalfPi);
        b = b + Splat<T>(-P::HalfPi);
      }
      // min(π/2, x) keeps x where it is NaN, as x > π/2 ? π/2 : x does.
      x = Min(Splat<T>(P::HalfPi), x);
      b = Min(Splat<T>(P::HalfPi), b);
      if constexpr (std::is_same_v<T, float>)
        within = within && WithinLimit(x) && WithinLimit(b);
      else
        within = within & WithinLimit(x) & WithinLimit(b);
      s = Sine(x);
      m = Sine(b);
      if constexpr (smooth)
      {
        s = s * Splat<T>(0.5f) + Splat<T>(0.5f);
        m = m * Splat<T>(0.5f) + Splat<T>(0.5f);
      }
    }

    using L = MWidestFloatLane;
    using D = MWidestDoubleLane;

    /// Lane group float(start + i·step) for i = first … first + L::Width − 1, `index` holding first … as doubles.
    [[gnu::always_inline]] inline L RampAngles(D& index, D start, D step)
    {
      D const next = index + Splat<D>(double(D::Width));
      D const low = start + index * step;
      D const high = start + next * step;
      index = next + Splat<D>(double(D::Width));
#if MKERNEL_WIDE
      return {_mm256_set_m128(_mm256_cvtpd_ps(high.v), _mm256_cvtpd_ps(low.v))};
#else
      return {_mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v))};
#endif
    }

    L AllLanes() { return MLaneOps<L>::Eq(Splat<L>(0.0f), Splat<L>(0.0f)); }

    D FirstIndices()
    {
#if MKERNEL_WIDE
      return {_mm256_set_pd(3.0, 2.0, 1.0, 0.0)};
#else
      return {_mm_set_pd(1.0, 0.0)};
#endif
    }

    template <bool smooth>
    int Ramp(double start, double step, float factor, float* s, float* m, int count)
    {
      L const f = Splat<L>(factor);
      L within = AllLanes();
      D index = FirstIndices();
      D const a = Splat<D>(start);
      D const b = Splat<D>(step);
      int i = 0;
      for (; count - i >= L::Width; i += L::Width)
      {
        L ls, lm;
        Curve<smooth>(RampAngles(index, a, b), f, ls, lm, within);
        ls.Store(s + i);
        lm.Store(m + i);
      }
      bool ok = MLaneOps<L>::All(within);
      for (; i < count; ++i)
        Curve<smooth>(float(start + double(i) * step), factor, s[i], m[i], ok);
      return ok ? 1 : 0;
    }

    template <bool smooth>
    int Scaled(float const* ratios, float factor, float* s, float* m, int count)
    {
      L const f = Splat<L>(factor);
      L within = AllLanes();
      int i = 0;
      for (; count - i >= L::Width; i += L::Width)
      {
        L ls, lm;
        Curve<smooth>(L::Load(ratios + i) * f, f, ls, lm, within);
        ls.Store(s + i);
        lm.Store(m + i);
      }
      bool ok = MLaneOps<L>::All(within);
      for (; i < count; ++i)
        Curve<smooth>(ratios[i] * factor, factor, s[i], m[i], ok);
      return ok ? 1 : 0;
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

int MKERNEL_NAME(MBlendCurves_ClampedSinesRamp_Float)(double start, double step, float factor, int smooth, float* s,
                                                      float* m, int count)
{
  return smooth ? Ramp<true>(start, step, factor, s, m, count) : Ramp<false>(start, step, factor, s, m, count);
}

int MKERNEL_NAME(MBlendCurves_ClampedSines_Float)(float const* ratios, float factor, int smooth, float* s, float* m,
                                                  int count)
{
  return smooth ? Scaled<true>(ratios, factor, s, m, count) : Scaled<false>(ratios, factor, s, m, count);
}
