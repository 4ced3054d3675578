// Panorama and stereo-width kernels, one source for the three builds.
//
// Every kernel maps a stereo pair through a 2×2 matrix: L′ = ll·L + rl·R, R′ = lr·L + rr·R. Both products of an
// output are always formed, so a NaN input reaches both outputs even where a coefficient is 0. Per sample, both
// inputs and the sample gain are read before either output is written, and the left output is stored (after
// reading it, when accumulating) before the right one; that order is what lets callers process in place.
#include "audio/kernels/MArrayMixOps.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    using namespace MixOps;

    // Blocks shorter than the threshold, and blocks whose arrays overlap within a vector step, run sample by
    // sample; the vector part steps one lane at a time.
    constexpr int Threshold = MKERNEL_WIDE ? 16 : 8;
    constexpr std::size_t StepBytes = sizeof(float) * Lane::Width;

    template <typename T>
    struct Matrix
    {
      T ll, rl, lr, rr;
    };

    template <typename T>
    Matrix<T> SplatMatrix(Matrix<float> const& m)
    {
      return {Splat<T>(m.ll), Splat<T>(m.rl), Splat<T>(m.lr), Splat<T>(m.rr)};
    }

    /// The fold-pan matrix of gain g and position p. Panning one way folds the other side into the remaining
    /// channel instead of dropping it: p = +1 gives L′ = 0 and R′ = g·(L + R).
    ///   p ≥ 0 (also −0): ((1 − p)·g, 0, p·g, g);   p < 0 or NaN: (g, (−g)·p, 0, (1 + p)·g).
    template <typename T>
    Matrix<T> FoldPan(T g, T p)
    {
      T const zero = Splat<T>(0.0f);
#if MKERNEL_WIDE
      T llRight = NegMulAddAsBuild(p, g, g);
      T rrLeft = MulAddAsBuild(p, g, g);
#else
      T const one = Splat<T>(1.0f);
      T llRight = (one - p) * g;
      T rrLeft = (one + p) * g;
#endif
      T rlLeft = FlipSign(g) * p;
      T lrRight = p * g;
      return {SelectNonNegative(p, llRight, g), SelectNonNegative(p, zero, rlLeft),
              SelectNonNegative(p, lrRight, zero), SelectNonNegative(p, g, rrLeft)};
    }

    /// The pan-law factor (law − 1)·|p| + 1: 1 at the centre, `law` at either side.
    template <typename T>
    T LawFactor(T law, T p)
    {
      return MulAddAsBuild(law - Splat<T>(1.0f), ClearSign(p), Splat<T>(1.0f));
    }

    /// 1/√(2·(1 + w²)) without a square root or division: X = (w·w)·0.5 + 0.5, y0 the processor's reciprocal
    /// square root estimate of X, and k = (−0.25·y0)·((X·y0)·y0 − 3), half of one Newton step. Both builds use
    /// the same estimate instruction, so k depends on the processor's estimate in both.
    float NormalizedWidthScale(float w)
    {
      float x = MulAddAsBuild(w * w, 0.5f, 0.5f);
      float y0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
      return (-0.25f * y0) * MulSubAsBuild(x * y0, y0, 3.0f);
    }

    /// The width matrix (b, a, a, b) with a = (1 − w)·k and b = (1 + w)·k; the side signal is scaled by w.
    Matrix<float> WidthMatrix(float w, float k)
    {
#if MKERNEL_WIDE
      float a = NegMulAddAsBuild(k, w, k), b = MulAddAsBuild(k, w, k);
#else
      float a = (1.0f - w) * k, b = (1.0f + w) * k;
#endif
      return {b, a, a, b};
    }

    /// One sample (T = float) or one lane of samples through matrix m. Always inlined: the sample-by-sample tail
    /// would otherwise pay a call per sample.
    template <bool accumulate, bool withGains, typename T>
    [[gnu::always_inline]] inline void Mix(Matrix<T> const& m, float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight,
             float const* sampleGains, std::ptrdiff_t i)
    {
      T l = Load<T>(srcLeft + i), r = Load<T>(srcRight + i);
      if constexpr (withGains)
      {
        T g = Load<T>(sampleGains + i);
        l = g * l;
        r = g * r;
      }
      if constexpr (accumulate)
      {
        Store(dstLeft + i, MulAddAsBuild(m.rl, r, MulAddAsBuild(m.ll, l, Load<T>(dstLeft + i))));
        Store(dstRight + i, MulAddAsBuild(m.rr, r, MulAddAsBuild(m.lr, l, Load<T>(dstRight + i))));
      }
      else
      {
        Store(dstLeft + i, MulAddAsBuild(m.rl, r, m.ll * l));
        Store(dstRight + i, MulAddAsBuild(m.rr, r, m.lr * l));
      }
    }

    /// The same with the whole sum scaled by a per-sample law factor s before the old output is added.
    template <bool accumulate, bool withGains, typename T>
    [[gnu::always_inline]] inline void MixScaled(Matrix<T> const& m, T s, float* dstLeft, float* dstRight, float const* srcLeft,
                   float const* srcRight, float const* sampleGains, std::ptrdiff_t i)
    {
      T l = Load<T>(srcLeft + i), r = Load<T>(srcRight + i);
      if constexpr (withGains)
      {
        T g = Load<T>(sampleGains + i);
        l = g * l;
        r = g * r;
      }
      T sumLeft = MulAddAsBuild(m.rl, r, m.ll * l);
      T sumRight = MulAddAsBuild(m.rr, r, m.lr * l);
      if constexpr (accumulate)
      {
        Store(dstLeft + i, MulAddAsBuild(s, sumLeft, Load<T>(dstLeft + i)));
        Store(dstRight + i, MulAddAsBuild(s, sumRight, Load<T>(dstRight + i)));
      }
      else
      {
        Store(dstLeft + i, s * sumLeft);
        Store(dstRight + i, s * sumRight);
      }
    }

    /// Calls f(accumulate, withGains) with both flags as compile-time constants.
    template <typename F>
    void WithFlags(char accumulate, float const* sampleGains, F const& f)
    {
      using Yes = std::true_type;
      using No = std::false_type;
      if (accumulate != 0)
        sampleGains != nullptr ? f(Yes{}, Yes{}) : f(Yes{}, No{});
      else
        sampleGains != nullptr ? f(No{}, Yes{}) : f(No{}, No{});
    }

    void ApplyConstant(Matrix<float> const& m, float* dstLeft, float* dstRight, float const* srcLeft,
                       float const* srcRight, int count, char accumulate, float const* sampleGains)
    {
      bool vectorAllowed = VectorSafe({dstLeft, dstRight}, {srcLeft, srcRight, sampleGains}, StepBytes);
      Matrix<Lane> const lanes = SplatMatrix<Lane>(m);
      WithFlags(accumulate, sampleGains, [&](auto acc, auto gains) {
        RunBlocks<Threshold, Lane::Width>(count, vectorAllowed, [&]<typename T>(Tag<T>, int i) {
          if constexpr (std::is_same_v<T, float>)
            Mix<decltype(acc)::value, decltype(gains)::value>(m, dstLeft, dstRight, srcLeft, srcRight, sampleGains, i);
          else
            Mix<decltype(acc)::value, decltype(gains)::value>(lanes, dstLeft, dstRight, srcLeft, srcRight, sampleGains, i);
        });
      });
    }

    /// A float ramp start + i·step: the vector lanes start at start + k·step and advance by Lane::Width·step; the
    /// sample-by-sample loop restarts at start + n·step after n vector samples and adds the step once per sample.
    /// The 8-wide builds fuse both set-ups.
    struct FloatRamp
    {
      float start, step;
      Lane lanes, advance;

      FloatRamp(float start_, float step_)
          : start(start_), step(step_), lanes(RampLanes(start_, step_)),
            advance(Lane::Set1(static_cast<float>(Lane::Width) * step_))
      {
      }
      void Advance() { lanes = lanes + advance; }
      float RestartAt(int n) const { return MulAddAsBuild(static_cast<float>(n), step, start); }
    };

    /// The ramping panorama kernels: matrix (and law factor) formed for every sample from the ramps.
    template <bool withLaw>
    void ApplyRamps(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count,
                    FloatRamp gain, FloatRamp pan, FloatRamp law, char accumulate, float const* sampleGains)
    {
      if (count <= 0)
        return;
      bool vectorAllowed = count >= Threshold &&
                           VectorSafe({dstLeft, dstRight}, {srcLeft, srcRight, sampleGains}, StepBytes);
      WithFlags(accumulate, sampleGains, [&](auto acc, auto gains) {
        int i = 0;
        if (vectorAllowed)
          for (; count - i >= Lane::Width; i += Lane::Width)
          {
            Matrix<Lane> m = FoldPan(gain.lanes, pan.lanes);
            if constexpr (withLaw)
              MixScaled<decltype(acc)::value, decltype(gains)::value>(m, LawFactor(law.lanes, pan.lanes), dstLeft, dstRight, srcLeft, srcRight,
                                        sampleGains, i);
            else
              Mix<decltype(acc)::value, decltype(gains)::value>(m, dstLeft, dstRight, srcLeft, srcRight, sampleGains, i);
            gain.Advance();
            pan.Advance();
            if constexpr (withLaw)
              law.Advance();
          }
        float g = gain.RestartAt(i), p = pan.RestartAt(i), s = law.RestartAt(i);
        for (; i < count; ++i)
        {
          Matrix<float> m = FoldPan(g, p);
          if constexpr (withLaw)
            MixScaled<decltype(acc)::value, decltype(gains)::value>(m, LawFactor(s, p), dstLeft, dstRight, srcLeft, srcRight, sampleGains, i);
          else
            Mix<decltype(acc)::value, decltype(gains)::value>(m, dstLeft, dstRight, srcLeft, srcRight, sampleGains, i);
          g += gain.step;
          p += pan.step;
          s += law.step;
        }
      });
    }

    /// The unchanged image: each input copied to its output with the platform copy, left first. Where an output
    /// would overwrite something still to be read (the other input, or its own input shifted), the copies would
    /// not give the sample-by-sample result, so those calls copy sample by sample instead.
    void CopyThrough(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count)
    {
      if (count <= 0)
        return;
      std::size_t bytes = sizeof(float) * static_cast<std::size_t>(count);
      auto writesOnlyItself = [&](float const* dst, float const* src, float const* otherDst) {
        return dst == src || (!SameOrOverlapping(dst, srcLeft, bytes) && !SameOrOverlapping(dst, srcRight, bytes) &&
                              !SameOrOverlapping(dst, otherDst, bytes));
      };
      if (writesOnlyItself(dstLeft, srcLeft, dstRight) && writesOnlyItself(dstRight, srcRight, dstLeft))
      {
        if (dstLeft != srcLeft)
          MPerformancePrimitives::Copy(srcLeft, dstLeft, count);
        if (dstRight != srcRight)
          MPerformancePrimitives::Copy(srcRight, dstRight, count);
        return;
      }
      for (int i = 0; i < count; ++i)
      {
        float l = srcLeft[i], r = srcRight[i];
        dstLeft[i] = l;
        dstRight[i] = r;
      }
    }

    double Sqrt(double x) { return std::sqrt(x); }

    template <typename D>
    D RoundedToFloat(D x)
    {
      if constexpr (std::is_same_v<D, double>)
        return static_cast<float>(x);
      else
        return RoundToFloat(x);
    }

    /// Width coefficients a and b of a width held in double (a double, or half a lane of them), before their
    /// rounding to float. Normalised: k = 0.5/√(0.5·w² + 0.5) with a true square root and division, rounded to
    /// float, then a = (1 − w)·k and b = (1 + w)·k. Plain: a = 0.5 − 0.5·w and b = 0.5·w + 0.5.
    template <typename D>
    void InterpolatedWidth(D w, bool normalize, D& a, D& b)
    {
      D const half = Splat<D>(0.5);
      if (normalize)
      {
        D k = RoundedToFloat(half / Sqrt(MulAddAsBuild(w * w, half, half)));
#if MKERNEL_WIDE
        a = NegMulAddAsBuild(k, w, k);
        b = MulAddAsBuild(k, w, k);
#else
        D const one = Splat<D>(1.0);
        a = (one - w) * k;
        b = (one + w) * k;
#endif
      }
      else
      {
        a = NegMulAddAsBuild(half, w, half);
        b = MulAddAsBuild(half, w, half);
      }
    }
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_Panorama_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                         float const* srcRight, int count, float gain, float pan, char accumulate,
                                         float const* sampleGains)
{
  ApplyConstant(FoldPan(gain, pan), dstLeft, dstRight, srcLeft, srcRight, count, accumulate, sampleGains);
}

void MKERNEL_NAME(MArray_PanoramaIncreasing_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                                   float const* srcRight, int count, float gain, float gainStep,
                                                   float pan, float panStep, char accumulate,
                                                   float const* sampleGains)
{
  ApplyRamps<false>(dstLeft, dstRight, srcLeft, srcRight, count, FloatRamp(gain, gainStep), FloatRamp(pan, panStep),
                    FloatRamp(1.0f, 0.0f), accumulate, sampleGains);
}

void MKERNEL_NAME(MArray_PanoramaLaw_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                            float const* srcRight, int count, float gain, float pan, float law,
                                            char accumulate, float const* sampleGains)
{
  Matrix<float> m = FoldPan(gain, pan);
  float s = LawFactor(law, pan);
  m = {m.ll * s, m.rl * s, m.lr * s, m.rr * s};
  ApplyConstant(m, dstLeft, dstRight, srcLeft, srcRight, count, accumulate, sampleGains);
}

void MKERNEL_NAME(MArray_PanoramaLawIncreasing_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                                      float const* srcRight, int count, float gain, float gainStep,
                                                      float pan, float panStep, float law, float lawStep,
                                                      char accumulate, float const* sampleGains)
{
  ApplyRamps<true>(dstLeft, dstRight, srcLeft, srcRight, count, FloatRamp(gain, gainStep), FloatRamp(pan, panStep),
                   FloatRamp(law, lawStep), accumulate, sampleGains);
}

void MKERNEL_NAME(MArray_PanoramaWidening_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                                 float const* srcRight, int count, float gain, float pan,
                                                 float width, char accumulate, float const* sampleGains)
{
  // The (always normalised) width matrix first, the fold-pan matrix after it, multiplied out once per call.
  Matrix<float> w = WidthMatrix(width, NormalizedWidthScale(width));
  Matrix<float> p = FoldPan(gain, pan);
  float a = w.rl, b = w.ll;
  Matrix<float> m{MulAddAsBuild(p.rl, a, p.ll * b), MulAddAsBuild(p.rl, b, p.ll * a), MulAddAsBuild(p.rr, a, p.lr * b),
                  MulAddAsBuild(p.rr, b, p.lr * a)};
  ApplyConstant(m, dstLeft, dstRight, srcLeft, srcRight, count, accumulate, sampleGains);
}

void MKERNEL_NAME(MArray_StereoControl_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                              float const* srcRight, int count, float width, char normalize)
{
  // Width 1 (the float difference is exactly 0 there) or NaN: the image stays as it is.
  float offset = ClearSign(width - 1.0f);
  if (static_cast<double>(offset) < 1e-10 || std::isnan(width))
  {
    CopyThrough(dstLeft, dstRight, srcLeft, srcRight, count);
    return;
  }
  float k = normalize != 0 ? NormalizedWidthScale(width) : 0.5f;
  ApplyConstant(WidthMatrix(width, k), dstLeft, dstRight, srcLeft, srcRight, count, 0, nullptr);
}

void MKERNEL_NAME(MArray_StereoControlInterpolated_Float)(float* dstLeft, float* dstRight, float const* srcLeft,
                                                          float const* srcRight, int count, double width,
                                                          double widthStep, char normalize)
{
  // No shortcut for width 1 and no accumulation: the coefficients are computed for every sample.
  if (count <= 0)
    return;
  bool const normalized = normalize != 0;
  int i = 0;
  if (count >= Threshold && VectorSafe({dstLeft, dstRight}, {srcLeft, srcRight}, StepBytes))
  {
    DoubleRamp ramp(width, widthStep);
    for (; count - i >= Lane::Width; i += Lane::Width)
    {
      HalfD aLow, bLow, aHigh, bHigh;
      InterpolatedWidth(ramp.low, normalized, aLow, bLow);
      InterpolatedWidth(ramp.high, normalized, aHigh, bHigh);
      Lane a = ToFloat(aLow, aHigh), b = ToFloat(bLow, bHigh);
      Mix<false, false>(Matrix<Lane>{b, a, a, b}, dstLeft, dstRight, srcLeft, srcRight, nullptr, i);
      ramp.Advance();
    }
  }
  double w = MulAddAsBuild(static_cast<double>(i), widthStep, width);
  for (; i < count; ++i)
  {
    double a, b;
    InterpolatedWidth(w, normalized, a, b);
    float fa = static_cast<float>(a), fb = static_cast<float>(b);
    Mix<false, false>(Matrix<float>{fb, fa, fa, fb}, dstLeft, dstRight, srcLeft, srcRight, nullptr, i);
    w += widthStep;
  }
}
