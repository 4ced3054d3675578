// The clamped-sine blend curves in one pass (see MBlendCurvesStems.h).
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MSinePolynomial.h"

#include <cmath>
#include <cstdint>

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

    /// The curves over the ramp float(start + i·step), i < count: `group(i, s, m)` takes each full lane group's
    /// weights, `one(i, s, m)` each element's after them; whether every clamped angle lay within the polynomial's
    /// range.
    template <bool smooth, typename Group, typename One>
    [[gnu::always_inline]] inline bool OverRamp(double start, double step, float factor, int count, Group&& group,
                                                One&& one)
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
        group(i, ls, lm);
      }
      bool ok = MLaneOps<L>::All(within);
      for (; i < count; ++i)
      {
        float ws, wm;
        Curve<smooth>(float(start + double(i) * step), factor, ws, wm, ok);
        one(i, ws, wm);
      }
      return ok;
    }

    template <bool smooth>
    int Ramp(double start, double step, float factor, float* s, float* m, int count)
    {
      bool const ok = OverRamp<smooth>(
          start, step, factor, count,
          [&](int i, L ls, L lm) __attribute__((always_inline)) {
            ls.Store(s + i);
            lm.Store(m + i);
          },
          [&](int i, float ws, float wm) __attribute__((always_inline)) {
            s[i] = ws;
            m[i] = wm;
          });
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

    /// Whether the n floats at a and at b share an element.
    bool Overlap(void const* a, void const* b, int n)
    {
      auto const x = reinterpret_cast<std::uintptr_t>(a);
      auto const y = reinterpret_cast<std::uintptr_t>(b);
      std::uintptr_t const bytes = std::uintptr_t(n) * sizeof(float);
      return x < y + bytes && y < x + bytes;
    }

    /// Whether every output lies apart from every array but its own channel's main or side lying exactly on it.
    bool SimpleLayout(float const* const* main, float const* const* side, float* const* out, int channels, int count)
    {
      for (int c = 0; c < channels; ++c)
        for (int d = 0; d < channels; ++d)
        {
          bool const own = c == d;
          if ((Overlap(out[c], main[d], count) && !(own && out[c] == main[d])) ||
              (Overlap(out[c], side[d], count) && !(own && out[c] == side[d])) ||
              (!own && Overlap(out[c], out[d], count)))
            return false;
        }
      return true;
    }

    template <bool smooth>
    int RampMix(double start, double step, float factor, float const* const* main, float const* const* side,
                float* const* out, int channels, int count)
    {
      if (!(std::isfinite(start) && std::isfinite(step)) || !SimpleLayout(main, side, out, channels, count))
        return 0;
      // The clamped angles are monotonic in i (every step rounds monotonically), so both ends bound the range.
      bool within = true;
      float s0, m0;
      Curve<smooth>(float(start + 0.0 * step), factor, s0, m0, within);
      Curve<smooth>(float(start + double(count - 1) * step), factor, s0, m0, within);
      if (!within)
        return 0;
      OverRamp<smooth>(
          start, step, factor, count,
          [&](int i, L ls, L lm) __attribute__((always_inline)) {
            for (int c = 0; c < channels; ++c)
              (L::Load(main[c] + i) * lm + L::Load(side[c] + i) * ls).Store(out[c] + i);
          },
          [&](int i, float ws, float wm) __attribute__((always_inline)) {
            for (int c = 0; c < channels; ++c)
              out[c][i] = main[c][i] * wm + side[c][i] * ws;
          });
      return 1;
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

int MKERNEL_NAME(MBlendCurves_ClampedSinesRampMix_Float)(double start, double step, float factor, int smooth,
                                                         float const* const* main, float const* const* side,
                                                         float* const* out, int channels, int count)
{
  if (count <= 0 || channels <= 0)
    return 1;
  return smooth ? RampMix<true>(start, step, factor, main, side, out, channels, count)
                : RampMix<false>(start, step, factor, main, side, out, channels, count);
}
