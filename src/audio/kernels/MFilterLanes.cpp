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
    inline Lanes Set4(double a, double b, double c, double d)
    {
      return _mm256_set_pd(d, c, b, a);
    }
    /// Lanes 0 and 1 from `low`, 2 and 3 from `high`.
    inline Lanes Halves(Lanes low, Lanes high)
    {
      return _mm256_blend_pd(low, high, 0xC);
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

    /// y = A1·y1 + partial (also A2·y2 + partial), the build's fused multiply-add.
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
    inline Lanes Set4(double a, double b, double c, double d)
    {
      return Lanes{{a, b, c, d}};
    }
    /// Lanes 0 and 1 from `low`, 2 and 3 from `high`.
    inline Lanes Halves(Lanes low, Lanes high)
    {
      return Lanes{{low.v[0], low.v[1], high.v[2], high.v[3]}};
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

      /// Lanes 0 and 1: section f over states fs[0], fs[1]; lanes 2 and 3: section g over gs[0], gs[1].
      Section(MFilter const& f, MFilterState const* fs, MFilter const& g, MFilterState const* gs)
          : b0(Set4(f.B0, f.B0, g.B0, g.B0)), b1(Set4(f.B1, f.B1, g.B1, g.B1)), b2(Set4(f.B2, f.B2, g.B2, g.B2)),
            a1(Set4(f.A1, f.A1, g.A1, g.A1)), a2(Set4(f.A2, f.A2, g.A2, g.A2)),
            x1(Set4(fs[0].X1, fs[1].X1, gs[0].X1, gs[1].X1)), x2(Set4(fs[0].X2, fs[1].X2, gs[0].X2, gs[1].X2)),
            y1(Set4(fs[0].Y1, fs[1].Y1, gs[0].Y1, gs[1].Y1)), y2(Set4(fs[0].Y2, fs[1].Y2, gs[0].Y2, gs[1].Y2))
      {
      }

      /// The histories of lanes 0 and 1 from `low`, of lanes 2 and 3 from `high`.
      void KeepHalves(Section const& low, Section const& high)
      {
        x1 = Halves(low.x1, high.x1);
        x2 = Halves(low.x2, high.x2);
        y1 = Halves(low.y1, high.y1);
        y2 = Halves(low.y2, high.y2);
      }

      void StorePairs(MFilterState* fs, MFilterState* gs) const
      {
        MFilterState all[4];
        Store(all);
        fs[0] = all[0];
        fs[1] = all[1];
        gs[0] = all[2];
        gs[1] = all[3];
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
        // The inputs' terms are ready early: y[n−2] reaches y[n] through two multiply-adds, y[n−1] through one.
        Lanes const feed = Add(Add(Mul(b2, x2), Mul(b1, x1)), Mul(b0, x));
        Lanes const y = LimitLanes(Recurse(a1, y1, Recurse(a2, y2, feed)));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
      }
    };

    /// Four samples of four rows, a register a row: turned into a register a sample, stepped in order, turned back.
    template<class Step>
    inline void StepFour(__m128& a, __m128& b, __m128& c, __m128& d, Step const& step)
    {
      _MM_TRANSPOSE4_PS(a, b, c, d);
      a = step(a);
      b = step(b);
      c = step(c);
      d = step(d);
      _MM_TRANSPOSE4_PS(a, b, c, d);
    }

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
        StepFour(a, b, c, d, one);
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

    /// Two rows, both sections in one register, the second sixteen samples behind (MFilterLanesStems.h): the first
    /// section's outputs reach the second through memory (rounding, transposes, a store and a load, the input
    /// terms: about 45 cycles), and four loop turns of slack (64 cycles at one multiply-add a sample) keep that path
    /// off the recursion's. The first section reads x[n] from its input (`i0`, `i1`: the row itself or apart from
    /// both rows) and writes its output to the row's sample n, which the second section reads and overwrites.
    void RunPairs(MFilter const& f, MFilterState* fs, MFilter const& g, MFilterState* gs, float const* i0,
                  float const* i1, float* rows, int rowStride, int count)
    {
      constexpr int Behind = 16;
      Section s(f, fs, g, gs);
      float* const r0 = rows;
      float* const r1 = rows + rowStride;
      auto step = [&s](__m128 x) { return Narrow(s.Step(Widen(x))); };
      // The first samples run the first section alone, the last the second alone: the idle lanes step on zeros (lanes
      // never mix, so nothing reaches the others) and take back their histories once at the end. `turn` steps four
      // samples of rows 0 and 1 at `at` in lanes 0 and 1 (`first`) or in lanes 2 and 3, the other two on zeros.
      auto const turn = [&](int at, bool first) {
        __m128 const zero = _mm_setzero_ps();
        __m128 const x0 = _mm_loadu_ps((first ? i0 : r0) + at), x1 = _mm_loadu_ps((first ? i1 : r1) + at);
        __m128 a = first ? x0 : zero, b = first ? x1 : zero, c = first ? zero : x0, d = first ? zero : x1;
        StepFour(a, b, c, d, step);
        _mm_storeu_ps(r0 + at, first ? a : c);
        _mm_storeu_ps(r1 + at, first ? b : d);
      };
      int const lead = count < Behind ? count : Behind;
      {
        Section const start = s;
        int n = 0;
        for (; n + 4 <= lead; n += 4)
          turn(n, true);
        for (; n < lead; ++n)
        {
          alignas(16) float v[4];
          _mm_store_ps(v, step(_mm_set_ps(0.0f, 0.0f, i1[n], i0[n])));
          r0[n] = v[0];
          r1[n] = v[1];
        }
        s.KeepHalves(s, start);
      }
      int n = Behind;
      for (; n + 4 <= count; n += 4)
      {
        // Lanes (row 0, row 1) at n..n+3 for the first section, at n−Behind.. for the second.
        __m128 a = _mm_loadu_ps(i0 + n), b = _mm_loadu_ps(i1 + n), c = _mm_loadu_ps(r0 + n - Behind),
               d = _mm_loadu_ps(r1 + n - Behind);
        StepFour(a, b, c, d, step);
        _mm_storeu_ps(r0 + n, a);
        _mm_storeu_ps(r1 + n, b);
        _mm_storeu_ps(r0 + n - Behind, c);
        _mm_storeu_ps(r1 + n - Behind, d);
      }
      for (; n < count; ++n)
      {
        alignas(16) float v[4];
        _mm_store_ps(v, step(_mm_set_ps(r1[n - Behind], r0[n - Behind], i1[n], i0[n])));
        r0[n] = v[0];
        r1[n] = v[1];
        r0[n - Behind] = v[2];
        r1[n - Behind] = v[3];
      }
      {
        Section const end = s;
        int m = count - lead;
        for (; m + 4 <= count; m += 4)
          turn(m, false);
        for (; m < count; ++m)
        {
          alignas(16) float v[4];
          _mm_store_ps(v, step(_mm_set_ps(r1[m], r0[m], 0.0f, 0.0f)));
          r0[m] = v[2];
          r1[m] = v[3];
        }
        s.KeepHalves(end, s);
      }
      s.StorePairs(fs, gs);
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MFilterLanes2x2ProcessSamples)(MFilter const* first, MFilterState* firstStates,
                                                 MFilter const* second, MFilterState* secondStates,
                                                 float const* const* inputs, float* rows, int rowStride, int count)
{
  using namespace MKERNEL_NS;
  if (count <= 0 || !rows || !first || !firstStates || !second || !secondStates)
    return;
  float const* const i0 = inputs ? inputs[0] : rows;
  float const* const i1 = inputs ? inputs[1] : rows + rowStride;
  RunPairs(*first, firstStates, *second, secondStates, i0, i1, rows, rowStride, count);
}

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
