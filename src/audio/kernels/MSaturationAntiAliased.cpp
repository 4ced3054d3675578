// Anti-aliased saturation kernels: first-order antiderivative anti-aliasing of the seven shapes, one sample at a
// time in double precision. Each output is the mean of the shape between the previous and the current argument,
// the difference quotient of the shape's antiderivative F.
//
// The Default build rounds every operation, as the saturation's own per-sample steps do, and so equals them bit for
// bit; the 8-wide builds fuse every product that is followed by an addition, and take the antiderivatives that need
// a sine, logarithm, exponential or arctangent from the library's double lanes, four samples at a time. A single sample of those
// builds runs the same lane steps in lane 0, so however a block is split, every bit stays the same.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MSaturationFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace MKERNEL_NS
{
  namespace
  {
    double MulAdd(double a, double b, double c)
    {
      return MulAddAsBuild(a, b, c);
    }

#if MKERNEL_WIDE
    __m256d LaneAbs(__m256d v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    double FirstLane(MVec4D v) { return _mm256_cvtsd_f64(v.v); }
    MVec4D Four(double v) { return MVec4D::Set1(v); }
#endif

    // Per shape: the argument scale c (u = x·c), F inside full scale (|x| ≤ 1) and its linear continuation
    // beyond, the shape g = F' itself and its slope beyond full scale (for arguments too close to divide).

    struct Soft1Step
    {
      static constexpr double Scale = 1.5707963267948966;
      static constexpr double OuterSlope = 1.0;
#if MKERNEL_WIDE
      /// 1 − cos u as 2·sin²(u/2), which keeps its precision near 0.
      static MVec4D InnerLanes(MVec4D u)
      {
        MVec4D const s = LaneSin(u * Four(0.5));
        return Four(2.0) * (s * s);
      }
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const outer = _mm256_sub_pd(LaneAbs(u), _mm256_set1_pd(0.5707963267948966));
        return _mm256_blendv_pd(outer, InnerLanes({u}).v, inside);
      }
      static double Inner(double u) { return FirstLane(InnerLanes(Four(u))); }
#else
      static double Inner(double u) { return 1.0 - std::cos(u); }
#endif
      static double Outer(double u) { return std::fabs(u) - 0.5707963267948966; }
      static double Value(double u) { return std::sin(u); }
    };

    struct Soft2Step
    {
      static constexpr double Scale = 1.1941918983186133;
      static constexpr double OuterSlope = 0.72482321771191827;
      static double Inner(double u)
      {
        double const u2 = u * u;
        return u2 * MulAdd(std::fabs(u), -0.05, MulAdd(u2, -0.0375, 0.5));
      }
      static double Outer(double u) { return MulAdd(std::fabs(u), 0.72482321771191827, -0.31394781631824953); }
#if MKERNEL_WIDE
      /// Inner and Outer of four arguments, each where its input lies inside or beyond full scale.
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const a = LaneAbs(u), u2 = _mm256_mul_pd(u, u);
        __m256d const inner = _mm256_mul_pd(
          u2, _mm256_fmadd_pd(a, _mm256_set1_pd(-0.05),
                              _mm256_fmadd_pd(u2, _mm256_set1_pd(-0.0375), _mm256_set1_pd(0.5))));
        __m256d const outer = _mm256_fmadd_pd(a, _mm256_set1_pd(0.72482321771191827), _mm256_set1_pd(-0.31394781631824953));
        return _mm256_blendv_pd(outer, inner, inside);
      }
#endif
      static double Value(double u)
      {
        double const k = 0.15 * u;
        return MulAdd(-(k * u), u, MulAdd(-k, std::fabs(u), u));
      }
    };

    struct Soft3Step
    {
      static constexpr double Scale = 1.0;
      static constexpr double OuterSlope = 1.0;
      static double Inner(double u)
      {
        double const u2 = u * u;
        return MulAdd(std::fabs(u) * -0.3333333333333333, u2, u2);
      }
      static double Outer(double u) { return std::fabs(u) - 0.33333333333333326; }
#if MKERNEL_WIDE
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const a = LaneAbs(u), u2 = _mm256_mul_pd(u, u);
        __m256d const inner = _mm256_fmadd_pd(_mm256_mul_pd(a, _mm256_set1_pd(-0.3333333333333333)), u2, u2);
        __m256d const outer = _mm256_sub_pd(a, _mm256_set1_pd(0.33333333333333326));
        return _mm256_blendv_pd(outer, inner, inside);
      }
#endif
      static double Value(double u) { return MulAdd(-u, std::fabs(u), 2.0 * u); }
    };

    struct Soft4Step
    {
      static constexpr double Scale = 1.0;
      static constexpr double OuterSlope = 0.5;
#if MKERNEL_WIDE
      static MVec4D InnerLanes(MVec4D u) { return Four(0.5) * LaneLog(Fma(u, u, Four(1.0))); }
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const outer = _mm256_fmadd_pd(_mm256_set1_pd(0.5), LaneAbs(u), _mm256_set1_pd(-0.15342640972002736));
        return _mm256_blendv_pd(outer, InnerLanes({u}).v, inside);
      }
      static double Inner(double u) { return FirstLane(InnerLanes(Four(u))); }
#else
      static double Inner(double u) { return 0.5 * std::log(MulAdd(u, u, 1.0)); }
#endif
      static double Outer(double u) { return MulAdd(0.5, std::fabs(u), -0.15342640972002736); }
      static double Value(double u) { return u / MulAdd(u, u, 1.0); }
    };

    struct Clip1Step
    {
      static constexpr double Scale = 3.141592653589793;
      static constexpr double OuterSlope = 0.99627207622074998;
#if MKERNEL_WIDE
      /// ln cosh a = a + ln((1 + e^(−2a)) / 2) for a = |u|: one exponential and one logarithm, no overflow.
      static MVec4D InnerLanes(MVec4D u)
      {
        MVec4D const a = {LaneAbs(u.v)};
        MVec4D const t = LaneExp(a * Four(-2.0));
        return a + LaneLog(Fma(t, Four(0.5), Four(0.5)));
      }
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const outer =
          _mm256_fmadd_pd(LaneAbs(u), _mm256_set1_pd(0.99627207622074998), _mm256_set1_pd(-0.67956986137361275));
        return _mm256_blendv_pd(outer, InnerLanes({u}).v, inside);
      }
      static double Inner(double u) { return FirstLane(InnerLanes(Four(u))); }
#else
      static double Inner(double u) { return std::log(std::cosh(std::fabs(u))); }
#endif
      static double Outer(double u) { return MulAdd(std::fabs(u), 0.99627207622074998, -0.67956986137361275); }
      static double Value(double u) { return std::tanh(u); }
    };

    // 4.394449155 stands for (4/3)·ln 27 as a short decimal, so F(0) is about −3.3e-10; kept, it only shifts the
    // first quotient after a zero state.
    struct Clip2Step
    {
      static constexpr double Scale = 3.0;
      static constexpr double OuterSlope = 1.0;
#if MKERNEL_WIDE
      static MVec4D InnerLanes(MVec4D u)
      {
        MVec4D const logarithm = LaneLog(Fma(Four(9.0) * u, u, Four(27.0)));
        return Fma(Four(1.3333333333333333), logarithm, Fma(u * u, Four(0.055555555555555552), Four(-4.394449155)));
      }
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const outer = _mm256_sub_pd(LaneAbs(u), _mm256_set1_pd(0.65160751883437396));
        return _mm256_blendv_pd(outer, InnerLanes({u}).v, inside);
      }
      static double Inner(double u) { return FirstLane(InnerLanes(Four(u))); }
#else
      static double Inner(double u)
      {
        double const u2 = u * u;
        return MulAdd(1.3333333333333333, std::log(MulAdd(9.0 * u, u, 27.0)),
                      MulAdd(u2, 0.055555555555555552, -4.394449155));
      }
#endif
      static double Outer(double u) { return std::fabs(u) - 0.65160751883437396; }
      static double Value(double u) { return u / 9.0 + 8.0 * u / MulAdd(3.0 * u, u, 9.0); }
    };

    struct Clip3Step
    {
      static constexpr double Scale = 6.2831853071795862;
      static constexpr double OuterSlope = 1.4129651365067377;
#if MKERNEL_WIDE
      static MVec4D InnerLanes(MVec4D u)
      {
        MVec4D const a = {LaneAbs(u.v)};
        MVec4D const halfLog = Four(0.5) * LaneLog(Fma(u, u, Four(1.0)));
        return Fma(a, LaneAtan(a), halfLog ^ Four(-0.0));
      }
      static __m256d Integral(__m256d u, __m256d inside)
      {
        __m256d const outer =
          _mm256_fmadd_pd(LaneAbs(u), _mm256_set1_pd(1.4129651365067377), _mm256_set1_pd(-1.8503844667068492));
        return _mm256_blendv_pd(outer, InnerLanes({u}).v, inside);
      }
      static double Inner(double u) { return FirstLane(InnerLanes(Four(u))); }
#else
      static double Inner(double u)
      {
        double const a = std::fabs(u);
        return MulAdd(a, std::atan(a), -(0.5 * std::log(MulAdd(u, u, 1.0))));
      }
#endif
      static double Outer(double u) { return MulAdd(std::fabs(u), 1.4129651365067377, -1.8503844667068492); }
      static double Value(double u) { return std::atan(u); }
    };

    constexpr double MinimumStep = 1e-10; // closer arguments do not divide

    /// The anti-aliased step of one shape, one sample after the other. The state lives in locals for the block and
    /// is written once after it; a count of 0 or less leaves it as it was.
    template<typename Step>
    void ProcessSamplesOneByOne(MSaturation const& saturation, MSaturationState& state, float const* input,
                                      float* output, int count)
    {
      if (count <= 0)
        return;
      float const mix = saturation.Mix;
      float const asymmetry = saturation.Asymmetry;
      float const gain = saturation.OutputScale;
      double previousArgument = state.PrevInput;
      double previousIntegral = state.PrevIntegral;
      double previousQuotient = state.PrevOutput;
      for (int i = 0; i < count; ++i)
      {
        float const x = input[i];
        double const xd = x;
        double const u = xd * Step::Scale;
        double const integral = std::fabs(xd) <= 1.0 ? Step::Inner(u) : Step::Outer(u);
        double const d = u - previousArgument;
        double q;
        if (std::fabs(d) > MinimumStep)
          q = (integral - previousIntegral) / d;
        else if (std::isnan(d))
          q = previousQuotient; // a NaN on either side: keep the last finite mean
        else
        {
          // Too close to divide: the mean over the step is the shape at its midpoint. Repeating the previous
          // quotient instead would hold a DC offset after the input drops to exact silence.
          double const mid = 0.5 * (u + previousArgument);
          q = std::fabs(mid) <= Step::Scale ? Step::Value(mid) : std::copysign(Step::OuterSlope, mid);
        }
        previousArgument = u;
        previousIntegral = integral;
        previousQuotient = q;

        float const s = static_cast<float>(q) * gain;
        float const dry = s - x;
        float const e = std::min(std::fabs(dry), std::fabs(s));
#if MKERNEL_WIDE
        output[i] = MulAddAsBuild(MulAddAsBuild(e * e, asymmetry, dry), mix, x);
#else
        output[i] = x + mix * (dry + asymmetry * (e * e));
#endif
      }
      state.PrevInput = previousArgument;
      state.PrevIntegral = previousIntegral;
      state.PrevOutput = previousQuotient;
    }

#if MKERNEL_WIDE
    /// The same step over the lanes: each sample's antiderivative depends on its own input only, and each quotient
    /// on two neighbouring antiderivatives, so a chunk computes all antiderivatives first, then the quotients four
    /// at a time, then the outputs eight at a time. Only the steps too close to divide (rare: repeated inputs,
    /// silence, NaN) are finished one by one afterwards, in order, since a NaN step repeats the previous quotient.
    template<typename Step>
    void ProcessSamplesInLanes(MSaturation const& saturation, MSaturationState& state, float const* input,
                               float* output, int count)
    {
      if (count < 8)
      {
        ProcessSamplesOneByOne<Step>(saturation, state, input, output, count);
        return;
      }
      constexpr int Chunk = 64;
      // Index 0 holds the state before the chunk; sample i of the chunk is at i + 1.
      alignas(32) double argument[Chunk + 1], integral[Chunk + 1], quotient[Chunk + 1];
      alignas(32) float x[Chunk];
      argument[0] = state.PrevInput;
      integral[0] = state.PrevIntegral;
      quotient[0] = state.PrevOutput;
      __m256 const mix = _mm256_set1_ps(saturation.Mix), asymmetry = _mm256_set1_ps(saturation.Asymmetry);
      __m256 const gain = _mm256_set1_ps(saturation.OutputScale);
      __m256 const magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
      __m256d const absolute = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
      __m256d const minimum = _mm256_set1_pd(MinimumStep);
      int done = 0;
      while (done < count)
      {
        int const n = std::min(Chunk, count - done) & ~7;
        if (n == 0)
          break;
        // The input is copied first: the output may be the input.
        std::copy(input + done, input + done + n, x);
        if constexpr (requires(__m256d v) { Step::Integral(v, v); })
          for (int i = 0; i < n; i += 4)
          {
            __m256d const xd = _mm256_cvtps_pd(_mm_load_ps(x + i));
            __m256d const u = _mm256_mul_pd(xd, _mm256_set1_pd(Step::Scale));
            _mm256_storeu_pd(argument + i + 1, u);
            __m256d const inside = _mm256_cmp_pd(LaneAbs(xd), _mm256_set1_pd(1.0), _CMP_LE_OQ);
            _mm256_storeu_pd(integral + i + 1, Step::Integral(u, inside));
          }
        else
          for (int i = 0; i < n; ++i)
          {
            double const xd = x[i];
            double const u = xd * Step::Scale;
            argument[i + 1] = u;
            integral[i + 1] = std::fabs(xd) <= 1.0 ? Step::Inner(u) : Step::Outer(u);
          }
        std::uint64_t close = 0; // one bit per step too close to divide (or NaN)
        for (int i = 0; i < n; i += 4)
        {
          __m256d const d = _mm256_sub_pd(_mm256_loadu_pd(argument + i + 1), _mm256_loadu_pd(argument + i));
          __m256d const q = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(integral + i + 1),
                                                        _mm256_loadu_pd(integral + i)), d);
          _mm256_storeu_pd(quotient + i + 1, q);
          __m256d const divisible = _mm256_cmp_pd(_mm256_and_pd(d, absolute), minimum, _CMP_GT_OQ);
          close |= static_cast<std::uint64_t>(_mm256_movemask_pd(divisible) ^ 0xF) << i;
        }
        for (int i = 0; close != 0 && i < n; ++i, close >>= 1)
          if (close & 1)
          {
            double const u = argument[i + 1], previous = argument[i];
            double const d = u - previous;
            if (std::isnan(d))
              quotient[i + 1] = quotient[i];
            else
            {
              double const mid = 0.5 * (u + previous);
              quotient[i + 1] =
                std::fabs(mid) <= Step::Scale ? Step::Value(mid) : std::copysign(Step::OuterSlope, mid);
            }
          }
        for (int i = 0; i < n; i += 8)
        {
          __m256 const xs = _mm256_load_ps(x + i);
          __m256 const q = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_loadu_pd(quotient + i + 5)),
                                           _mm256_cvtpd_ps(_mm256_loadu_pd(quotient + i + 1)));
          __m256 const sv = _mm256_mul_ps(q, gain);
          __m256 const dry = _mm256_sub_ps(sv, xs);
          // std::min(|dry|, |s|) takes |s| only where it is smaller.
          __m256 const e = _mm256_min_ps(_mm256_and_ps(sv, magnitude), _mm256_and_ps(dry, magnitude));
          __m256 const y =
            _mm256_fmadd_ps(_mm256_fmadd_ps(_mm256_mul_ps(e, e), asymmetry, dry), mix, xs);
          _mm256_storeu_ps(output + done + i, y);
        }
        argument[0] = argument[n];
        integral[0] = integral[n];
        quotient[0] = quotient[n];
        done += n;
      }
      state.PrevInput = argument[0];
      state.PrevIntegral = integral[0];
      state.PrevOutput = quotient[0];
      ProcessSamplesOneByOne<Step>(saturation, state, input + done, output + done, count - done);
    }

    template<typename Step>
    constexpr MSaturationProcessSamplesFunction ProcessSamplesAA = &ProcessSamplesInLanes<Step>;
#else
    template<typename Step>
    constexpr MSaturationProcessSamplesFunction ProcessSamplesAA = &ProcessSamplesOneByOne<Step>;
#endif
  } // namespace

  MSaturationProcessSamplesFunction MSaturationAntiAliasedKernel(int shape)
  {
    switch (shape)
    {
    case 0:
      return ProcessSamplesAA<Soft1Step>;
    case 1:
      return ProcessSamplesAA<Soft2Step>;
    case 2:
      return ProcessSamplesAA<Soft3Step>;
    case 3:
      return ProcessSamplesAA<Soft4Step>;
    case 4:
      return ProcessSamplesAA<Clip1Step>;
    case 5:
      return ProcessSamplesAA<Clip2Step>;
    case 6:
      return ProcessSamplesAA<Clip3Step>;
    default:
      return nullptr;
    }
  }
} // namespace MKERNEL_NS
