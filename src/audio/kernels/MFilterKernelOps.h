#pragma once

// Arithmetic shared by the filter kernel sources of one build: the output limit, the single steps of a biquad and
// of a fourth-order section, and the four-lane operations of the wide builds. Included after MKernelBuild.h;
// everything lives in the build's namespace.

#include "audio/filters/MFilter.h"
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MKernelsInternal.h"

#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace MKERNEL_NS
{
  namespace FilterOps
  {
    constexpr double OutputLimit = 100000.0;

    /// The limit every filter output passes before it is written or kept in a state: ±OutputLimit, and NaN becomes
    /// 0 so that a NaN input cannot stay in the recursion. Values within the limit pass unchanged (−0 included).
    /// Limit of a value outside the limit or NaN, kept out of line.
    [[gnu::noinline, gnu::cold]] inline double LimitOutside(double y)
    {
      if (y > OutputLimit)
        return OutputLimit;
      if (y < -OutputLimit)
        return -OutputLimit;
      return 0.0;
    }

    /// One well-predicted test on the common path: a value within the limit goes on unchanged, so the recursion's
    /// latency is the arithmetic's alone, not that of compare-and-select steps.
    inline double Limit(double y)
    {
      if (__builtin_expect(std::fabs(y) <= OutputLimit, 1))
        return y;
      return LimitOutside(y);
    }

    /// The first 32-byte boundary inside `storage`.
    inline double* AlignedStart(double* storage)
    {
      auto p = reinterpret_cast<std::uintptr_t>(storage);
      return reinterpret_cast<double*>((p + 31) & ~std::uintptr_t(31));
    }

    /// The filter's block coefficients need filling: changed coefficients, never filled, or filled at another
    /// address (the filter was moved as raw bytes or copied), which one comparison covers.
    inline bool ArraysStale(MFilter& filter)
    {
      return filter.Changed || filter.Arrays != AlignedStart(filter.ArrayStorage);
    }

    /// The running values of one biquad in locals.
    struct BiquadHistory
    {
      double y1, x1, y2, x2;

      static BiquadHistory From(MFilterState const& s) { return {s.Y1, s.X1, s.Y2, s.X2}; }
      void To(MFilterState& s) const
      {
        s.Y1 = y1;
        s.X1 = x1;
        s.Y2 = y2;
        s.X2 = x2;
      }
      void Push(double x, double y)
      {
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
      }
    };

    /// One limited biquad step in this build's association (the double kernels and the chains' per-sample form).
    inline double BiquadStep(MFilter const& f, BiquadHistory const& h, double x)
    {
#if MKERNEL_WIDE
      double recursive = (f.A1 * h.y1 + f.A2 * h.y2) + (f.B1 * h.x1 + f.B2 * h.x2);
      return Limit(MulAddAsBuild(f.B0, x, recursive));
#else
      return Limit(((f.A1 * h.y1 + f.B1 * h.x1) + (f.B2 * h.x2 + f.B0 * x)) + f.A2 * h.y2);
#endif
    }

    /// The float kernel's single step: the Default build sums in another order; the wide builds share one step.
    inline double BiquadStepFloatKernel(MFilter const& f, BiquadHistory const& h, double x)
    {
#if MKERNEL_WIDE
      return BiquadStep(f, h, x);
#else
      return Limit(((f.B2 * h.x2 + f.B1 * h.x1) + (f.A2 * h.y2 + f.A1 * h.y1)) + f.B0 * x);
#endif
    }

#if !MKERNEL_WIDE
    /// The Default build's two-sample step: y[n+1] is the recursion unrolled by one step, so both outputs of a pair
    /// depend only on values known before the pair. The coefficients are copied in, so stores of outputs cannot
    /// make the compiler read them again.
    struct BiquadPairStep
    {
      double b0, b1, b2, a1, a2, k1, k2, k3;

      explicit BiquadPairStep(MFilter const& f)
          : b0(f.B0), b1(f.B1), b2(f.B2), a1(f.A1), a2(f.A2), k1(f.A1 * f.B0 + f.B1), k2(f.A1 * f.A1 + f.A2),
            k3(f.B1 * f.A1 + f.B2)
      {
      }

      /// The outputs of the pair x0, x1 after the history h, which moves on past them.
      void operator()(BiquadHistory& h, double x0, double x1, double& y0, double& y1) const
      {
        double const t0 = a2 * h.y2 + b2 * h.x2;
        double const t1 = k2 * h.y1 + k3 * h.x1;
        y0 = Limit((b1 * h.x1 + t0) + (a1 * h.y1 + b0 * x0));
        y1 = Limit((k1 * x0 + t1) + (a1 * t0 + b0 * x1));
        h = {y1, x1, y0, x0};
      }
    };
#endif

    /// The running values of a fourth-order section in locals.
    struct Order4History
    {
      double x1, x2, x3, x4, y1, y2, y3, y4;

      static Order4History From(MFilterOrder4State const& s)
      {
        return {s.X1, s.X2, s.X3, s.X4, s.Y1, s.Y2, s.Y3, s.Y4};
      }
      void To(MFilterOrder4State& s) const
      {
        s.X1 = x1;
        s.X2 = x2;
        s.X3 = x3;
        s.X4 = x4;
        s.Y1 = y1;
        s.Y2 = y2;
        s.Y3 = y3;
        s.Y4 = y4;
      }
      /// A pair's two biquad states hold the section's history (first: x1, x2, y1, y2; second: x3, x4, y3, y4).
      static Order4History From(MFilterState const& first, MFilterState const& second)
      {
        return {first.X1, first.X2, second.X1, second.X2, first.Y1, first.Y2, second.Y1, second.Y2};
      }
      void To(MFilterState& first, MFilterState& second) const
      {
        first.X1 = x1;
        first.X2 = x2;
        second.X1 = x3;
        second.X2 = x4;
        first.Y1 = y1;
        first.Y2 = y2;
        second.Y1 = y3;
        second.Y2 = y4;
      }
      void Push(double x, double y)
      {
        x4 = x3;
        x3 = x2;
        x2 = x1;
        x1 = x;
        y4 = y3;
        y3 = y2;
        y2 = y1;
        y1 = y;
      }
    };

#if !MKERNEL_WIDE
    /// The Default build's fourth-order step of the block kernel (an association of its own, not the per-sample
    /// form's), the coefficients copied in as in BiquadPairStep.
    struct Order4BlockStep
    {
      double b0, b1, b2, b3, b4, a1, a2, a3, a4;

      explicit Order4BlockStep(MFilterOrder4 const& s)
          : b0(s.B0), b1(s.B1), b2(s.B2), b3(s.B3), b4(s.B4), a1(s.A1), a2(s.A2), a3(s.A3), a4(s.A4)
      {
      }

      /// The output for x after the history h, which moves on past it.
      double operator()(Order4History& h, double x) const
      {
        double const y = Limit(((a2 * h.y2 + (b1 * h.x1 + b4 * h.x4)) + a4 * h.y4) +
                               ((a1 * h.y1 + ((b2 * h.x2 + b0 * x) + b3 * h.x3)) + a3 * h.y3));
        h.Push(x, y);
        return y;
      }
    };
#endif

    /// One limited fourth-order step of the chains' per-sample form, in this build's association.
    inline double Order4Step(MFilterOrder4 const& s, Order4History const& h, double x)
    {
#if MKERNEL_WIDE
      double s0 = MulAddAsBuild(s.B4, h.x4, s.B0 * x);
      double s1 = MulAddAsBuild(s.A1, h.y1, s.B1 * h.x1);
      double s2 = MulAddAsBuild(s.A2, h.y2, s.B2 * h.x2);
      double s3 = MulAddAsBuild(s.A3, h.y3, s.B3 * h.x3);
      return Limit(MulAddAsBuild(s.A4, h.y4, (s0 + s2) + (s1 + s3)));
#else
      return Limit(((((s.A3 * h.y3 + s.B3 * h.x3) + s.A1 * h.y1) + s.B1 * h.x1) +
                    (((s.A2 * h.y2 + s.B2 * h.x2) + s.B4 * h.x4) + s.B0 * x)) +
                   s.A4 * h.y4);
#endif
    }

#if MKERNEL_WIDE
    /// Four doubles, 32-byte aligned or not, and the lane operations of the block steps.
    using V = __m256d;

    template<int lane>
    inline V Broadcast(V v)
    {
      return _mm256_permute4x64_pd(v, lane * 0x55);
    }

    /// Limit on every lane, exactly as the scalar Limit: the ordered mask clears NaN lanes after the clamp, which
    /// passes them through.
    inline V Limit(V y)
    {
      V ordered = _mm256_cmp_pd(y, y, _CMP_ORD_Q);
      V clamped = _mm256_max_pd(_mm256_set1_pd(-OutputLimit), _mm256_min_pd(_mm256_set1_pd(OutputLimit), y));
      return _mm256_and_pd(clamped, ordered);
    }

    inline double Lane2(V v)
    {
      return _mm_cvtsd_f64(_mm256_extractf128_pd(v, 1));
    }
    inline double Lane3(V v)
    {
      return _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_extractf128_pd(v, 1), _mm256_extractf128_pd(v, 1)));
    }
    inline double Lane1(V v)
    {
      return _mm_cvtsd_f64(_mm_unpackhi_pd(_mm256_castpd256_pd128(v), _mm256_castpd256_pd128(v)));
    }
    inline double Lane0(V v)
    {
      return _mm256_cvtsd_f64(v);
    }
#endif
  } // namespace FilterOps
} // namespace MKERNEL_NS
