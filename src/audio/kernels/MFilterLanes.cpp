// Biquads across four lines, one line per lane (see MFilterLanesStems.h).
#include "audio/kernels/MFilterKernelOps.h"
#include "audio/kernels/MKernelBuild.h"

#include <immintrin.h>

namespace MKERNEL_NS
{
  namespace
  {
    using FilterOps::Limit;

#if MKERNEL_WIDE
    using Lanes = __m256d;

    inline Lanes Add(Lanes a, Lanes b)
    {
      return _mm256_add_pd(a, b);
    }
    inline Lanes Mul(Lanes a, Lanes b)
    {
      return _mm256_mul_pd(a, b);
    }
    inline Lanes Broadcast(double v)
    {
      return _mm256_set1_pd(v);
    }

    /// The limit of the filter kernels, lane by lane, off the common path.
    [[gnu::noinline, gnu::cold]] Lanes LimitLanesOutside(Lanes y)
    {
      alignas(32) double v[4];
      _mm256_store_pd(v, y);
      for (double& x : v)
        x = Limit(x);
      return _mm256_load_pd(v);
    }

    inline Lanes LimitLanes(Lanes y)
    {
      Lanes const magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y);
      int const within =
          _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(FilterOps::OutputLimit), _CMP_LE_OQ));
      if (__builtin_expect(within == 0xF, 1))
        return y;
      return LimitLanesOutside(y);
    }

    /// y = A1·y1 + partial, the build's one fused multiply-add.
    inline Lanes Recurse(Lanes a1, Lanes y1, Lanes partial)
    {
      return _mm256_fmadd_pd(a1, y1, partial);
    }

    inline Lanes Gather(MFilterState const* s, double MFilterState::*field)
    {
      return _mm256_set_pd(s[3].*field, s[2].*field, s[1].*field, s[0].*field);
    }

    inline void Scatter(MFilterState* s, double MFilterState::*field, Lanes v)
    {
      alignas(32) double l[4];
      _mm256_store_pd(l, v);
      for (int r = 0; r < 4; ++r)
        s[r].*field = l[r];
    }

    inline Lanes Widen(__m128 v)
    {
      return _mm256_cvtps_pd(v);
    }
    inline __m128 Narrow(Lanes v)
    {
      return _mm256_cvtpd_ps(v);
    }
#else
    struct Lanes
    {
      double v[4];
    };

    inline Lanes Add(Lanes a, Lanes b)
    {
      for (int r = 0; r < 4; ++r)
        a.v[r] += b.v[r];
      return a;
    }

    inline Lanes Mul(Lanes a, Lanes b)
    {
      for (int r = 0; r < 4; ++r)
        a.v[r] *= b.v[r];
      return a;
    }

    inline Lanes Broadcast(double v)
    {
      return Lanes{{v, v, v, v}};
    }

    inline Lanes LimitLanes(Lanes y)
    {
      for (double& x : y.v)
        x = Limit(x);
      return y;
    }

    inline Lanes Recurse(Lanes a1, Lanes y1, Lanes partial)
    {
      return Add(Mul(a1, y1), partial);
    }

    inline Lanes Gather(MFilterState const* s, double MFilterState::*field)
    {
      return Lanes{{s[0].*field, s[1].*field, s[2].*field, s[3].*field}};
    }

    inline void Scatter(MFilterState* s, double MFilterState::*field, Lanes v)
    {
      for (int r = 0; r < 4; ++r)
        s[r].*field = v.v[r];
    }

    inline Lanes Widen(__m128 v)
    {
      alignas(16) float f[4];
      _mm_store_ps(f, v);
      return Lanes{{double(f[0]), double(f[1]), double(f[2]), double(f[3])}};
    }

    inline __m128 Narrow(Lanes v)
    {
      return _mm_set_ps(float(v.v[3]), float(v.v[2]), float(v.v[1]), float(v.v[0]));
    }
#endif

    /// One section over four lanes, its histories in registers for the length of a call.
    struct Section
    {
      Lanes b0, b1, b2, a1, a2;
      Lanes x1, x2, y1, y2;

      Section(MFilter const& f, MFilterState const* s)
          : b0(Broadcast(f.B0)), b1(Broadcast(f.B1)), b2(Broadcast(f.B2)), a1(Broadcast(f.A1)), a2(Broadcast(f.A2)),
            x1(Gather(s, &MFilterState::X1)), x2(Gather(s, &MFilterState::X2)), y1(Gather(s, &MFilterState::Y1)),
            y2(Gather(s, &MFilterState::Y2))
      {
      }

      void Store(MFilterState* s) const
      {
        Scatter(s, &MFilterState::X1, x1);
        Scatter(s, &MFilterState::X2, x2);
        Scatter(s, &MFilterState::Y1, y1);
        Scatter(s, &MFilterState::Y2, y2);
      }

      Lanes Step(Lanes x)
      {
        Lanes const partial = Add(Add(Add(Mul(b2, x2), Mul(b1, x1)), Mul(a2, y2)), Mul(b0, x));
        Lanes const y = LimitLanes(Recurse(a1, y1, partial));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
      }
    };

    template<bool First, bool Second>
    void Run(MFilter const* first, MFilterState* firstStates, MFilter const* second, MFilterState* secondStates,
             float* rows, int rowStride, int count)
    {
      // Unused sections are built from the first used one and never stepped.
      MFilter const& f1 = First ? *first : *second;
      MFilter const& f2 = Second ? *second : *first;
      Section s1(f1, First ? firstStates : secondStates), s2(f2, Second ? secondStates : firstStates);
      auto one = [&](__m128 x)
      {
        if constexpr (First)
          x = Narrow(s1.Step(Widen(x)));
        if constexpr (Second)
          x = Narrow(s2.Step(Widen(x)));
        return x;
      };
      float* const r0 = rows;
      float* const r1 = rows + rowStride;
      float* const r2 = rows + 2 * static_cast<std::ptrdiff_t>(rowStride);
      float* const r3 = rows + 3 * static_cast<std::ptrdiff_t>(rowStride);
      int n = 0;
      for (; n + 4 <= count; n += 4)
      {
        __m128 a = _mm_loadu_ps(r0 + n), b = _mm_loadu_ps(r1 + n), c = _mm_loadu_ps(r2 + n), d = _mm_loadu_ps(r3 + n);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        a = one(a);
        b = one(b);
        c = one(c);
        d = one(d);
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(r0 + n, a);
        _mm_storeu_ps(r1 + n, b);
        _mm_storeu_ps(r2 + n, c);
        _mm_storeu_ps(r3 + n, d);
      }
      for (; n < count; ++n)
      {
        alignas(16) float v[4];
        _mm_store_ps(v, one(_mm_set_ps(r3[n], r2[n], r1[n], r0[n])));
        r0[n] = v[0];
        r1[n] = v[1];
        r2[n] = v[2];
        r3[n] = v[3];
      }
      if constexpr (First)
        s1.Store(firstStates);
      if constexpr (Second)
        s2.Store(secondStates);
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MFilterLanes4ProcessSamples)(MFilter const* first, MFilterState* firstStates, MFilter const* second,
                                               MFilterState* secondStates, float* rows, int rowStride, int count)
{
  using namespace MKERNEL_NS;
  if (count <= 0 || !rows)
    return;
  bool const one = first && firstStates, two = second && secondStates;
  if (one && two)
    Run<true, true>(first, firstStates, second, secondStates, rows, rowStride, count);
  else if (one)
    Run<true, false>(first, firstStates, second, secondStates, rows, rowStride, count);
  else if (two)
    Run<false, true>(first, firstStates, second, secondStates, rows, rowStride, count);
}
