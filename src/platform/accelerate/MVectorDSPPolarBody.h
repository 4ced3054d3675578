#pragma once

// The bodies of the interleaved polar forms: phases and cosines/sines eight floats at a time (range reduction and
// polynomials of our own, no fused operations, so every instruction set gives the same bits), magnitudes four at a
// time in double. Elements the fast path does not cover (a non-finite input, a phase beyond ±8192) are recomputed
// afterwards by the C library, so edge values behave as atan2, hypot, sin and cos do.
//
// Everything here has internal linkage and reaches the C library only through compiler built-ins, so each including
// unit compiles its own copy with its own instruction-set flags: the platform's baseline forms and the kernel builds
// (eight lanes in one AVX register there) share the code and give the same results. Compile with -ffp-contract=off
// and -fno-math-errno.

#include <cfloat>
#include <cstddef>

namespace
{
  namespace MPolarBody
  {
    using D4 = double __attribute__((vector_size(32)));

    /// √(x² + y²) of four doubles from floats: the squares are exact, the sum rounds once.
    inline D4 Hypot4(D4 x, D4 y)
    {
      D4 const sum = x * x + y * y;
      return D4{__builtin_sqrt(sum[0]), __builtin_sqrt(sum[1]), __builtin_sqrt(sum[2]), __builtin_sqrt(sum[3])};
    }

    // ---- Float kernels, eight lanes (two SSE registers on the baseline, one in the AVX2 build) -------------------

    using F8 = float __attribute__((vector_size(32)));
    using I8 = int __attribute__((vector_size(32)));
    constexpr int FloatSign = int(0x80000000u);

    inline F8 SplatF(float v)
    {
      return F8{v, v, v, v, v, v, v, v};
    }
    inline I8 SplatI(int v)
    {
      return I8{v, v, v, v, v, v, v, v};
    }
    inline F8 AbsF(F8 v)
    {
      return (F8)((I8)v & ~SplatI(FloatSign));
    }

    /// x = k·π/2 + r for SinCos8: r, and q whose two lowest bits are k's.
    inline void QuarterTurns8(F8 x, I8& q, F8& r)
    {
      F8 const magic = SplatF(12582912.0f); // 1.5·2^23
      F8 const t = x * SplatF(0.636619772f) + magic;
      q = (I8)t;
      F8 const k = t - magic;
      // π/2 in three parts; k·part is exact in the first two for |k| < 2^13.
      r = x - k * SplatF(1.5703125f);
      r = r - k * SplatF(4.83751296997070312e-4f);
      r = r - k * SplatF(7.54978995489188216e-8f);
    }

    /// sin and cos of eight floats with |x| ≤ FloatPhaseLimit: within 2 ulp, or 6e-8 absolute near the zeros.
    inline void SinCos8(F8 x, F8& s, F8& c)
    {
      I8 q;
      F8 r;
      QuarterTurns8(x, q, r);
      F8 const z = r * r;
      F8 const sp =
          ((SplatF(-1.9515295891e-4f) * z + SplatF(8.3321608736e-3f)) * z + SplatF(-1.6666654611e-1f)) * z * r + r;
      F8 const cp =
          ((SplatF(2.443315711809948e-5f) * z + SplatF(-1.388731625493765e-3f)) * z + SplatF(4.166664568298827e-2f)) * z *
              z -
          SplatF(0.5f) * z + SplatF(1.0f);
      I8 const one = SplatI(1);
      I8 const swap = (q & one) != 0;
      F8 const s0 = swap ? cp : (r == SplatF(0.0f) ? r : sp); // sin(−0) is −0
      F8 const c0 = swap ? sp : cp;
      s = (F8)((I8)s0 ^ (((q >> 1) & one) << 31));
      c = (F8)((I8)c0 ^ ((((q + one) >> 1) & one) << 31));
    }

    /// atan2(y, x) of eight finite floats: within 2 ulp; signed zeros as atan2 has them.
    inline F8 Atan2_8(F8 y, F8 x)
    {
      F8 const ax = AbsF(x), ay = AbsF(y);
      I8 const yAbove = ay > ax;
      F8 const hi = yAbove ? ay : ax;
      F8 const lo = yAbove ? ax : ay;
      F8 const safe = hi > SplatF(0.0f) ? hi : SplatF(1.0f);
      F8 t = lo / safe; // 0 for (0, 0)
      I8 const upper = t > SplatF(0.414213562f);
      t = upper ? (t - SplatF(1.0f)) / (t + SplatF(1.0f)) : t;
      F8 const z = t * t;
      F8 a = (((SplatF(8.05374449538e-2f) * z + SplatF(-1.38776856032e-1f)) * z + SplatF(1.99777106478e-1f)) * z +
              SplatF(-3.33329491539e-1f)) *
                 z * t +
             t;
      a = upper ? a + SplatF(0.785398163f) : a;
      a = yAbove ? SplatF(1.57079633f) - a : a;
      a = (I8)x < 0 ? SplatF(3.14159265f) - a : a; // x negative, −0 included
      return (F8)(((I8)a & ~SplatI(FloatSign)) | ((I8)y & SplatI(FloatSign)));
    }

    /// All ones in the lanes holding an infinity or NaN.
    inline I8 NonFiniteF(F8 v)
    {
      return ~(AbsF(v) <= SplatF(FLT_MAX)); // NaN fails the test
    }

    /// True when a lane of a comparison's mask (lanes all ones or all zeros) is set: the lanes' sign bits in one
    /// move, where a lane-by-lane reduction costs two instructions a lane in a per-group test.
    inline bool AnySet(I8 mask)
    {
#if defined(__AVX__)
      return __builtin_ia32_movmskps256((F8)mask) != 0;
#elif defined(__SSE__)
      using I4 = int __attribute__((vector_size(16)));
      using F4 = float __attribute__((vector_size(16)));
      I4 const both = __builtin_shufflevector(mask, mask, 0, 1, 2, 3) | __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
      return __builtin_ia32_movmskps((F4)both) != 0;
#else
      int any = 0;
      for (int i = 0; i < 8; ++i)
        any |= mask[i];
      return any != 0;
#endif
    }

    constexpr float FloatPhaseLimit = 8192.0f;

    /// The real and the imaginary parts of eight pairs.
    inline void LoadPairs(float const* p, F8& re, F8& im)
    {
      F8 lo, hi;
      __builtin_memcpy(&lo, p, sizeof lo);
      __builtin_memcpy(&hi, p + 8, sizeof hi);
      re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
      im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
    }

    inline float LibraryPhase(float re, float im)
    {
      return __builtin_atan2f(im, re);
    }

    /// Eight phases of eight pairs; the lanes of a pair holding a non-finite value are set in the result.
    inline I8 PhaseGroup(float const* pairs, float* phase)
    {
      F8 re, im;
      LoadPairs(pairs, re, im);
      F8 const a = Atan2_8(im, re);
      __builtin_memcpy(phase, &a, sizeof a);
      return NonFiniteF(re) | NonFiniteF(im);
    }

    /// Eight pairs of eight magnitudes and phases; the lanes of a phase beyond the fast path are set in the result.
    inline I8 CartesianGroup(float const* magnitude, float const* phase, float* pairs)
    {
      F8 x, m;
      __builtin_memcpy(&x, phase, sizeof x);
      __builtin_memcpy(&m, magnitude, sizeof m);
      F8 s, c;
      SinCos8(x, s, c);
      F8 const re = m * c, im = m * s;
      F8 const lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
      F8 const hi = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
      __builtin_memcpy(pairs, &lo, sizeof lo);
      __builtin_memcpy(pairs + 8, &hi, sizeof hi);
      return ~(AbsF(x) <= SplatF(FloatPhaseLimit));
    }

    /// √(x² + y²) of four pairs in double.
    inline void MagnitudeGroup(float const* p, float* magnitude)
    {
      F8 v;
      __builtin_memcpy(&v, p, sizeof v);
      using F4 = float __attribute__((vector_size(16)));
      D4 const x = __builtin_convertvector(__builtin_shufflevector(v, v, 0, 2, 4, 6), D4);
      D4 const y = __builtin_convertvector(__builtin_shufflevector(v, v, 1, 3, 5, 7), D4);
      F4 const m = __builtin_convertvector(Hypot4(x, y), F4);
      __builtin_memcpy(magnitude, &m, sizeof m);
    }

    // ---- The array forms (contracts in MVectorDSP.h) ----
    inline void Phase(float const* pairs, float* phase, int count)
    {
      if (count <= 0)
        return;
      I8 odd = SplatI(0);
      int k = 0;
      for (; k + 8 <= count; k += 8)
        odd |= PhaseGroup(pairs + 2 * k, phase + k);
      if (k < count)
      {
        float in[16] = {}, out[8];
        __builtin_memcpy(in, pairs + 2 * k, sizeof(float) * std::size_t(2 * (count - k)));
        odd |= PhaseGroup(in, out);
        __builtin_memcpy(phase + k, out, sizeof(float) * std::size_t(count - k));
      }
      if (AnySet(odd))
        for (int i = 0; i < count; ++i)
          if (!__builtin_isfinite(pairs[2 * i]) || !__builtin_isfinite(pairs[2 * i + 1]))
            phase[i] = LibraryPhase(pairs[2 * i], pairs[2 * i + 1]);
    }

    inline void Magnitude(float const* pairs, float* magnitude, int count)
    {
      if (count <= 0)
        return;
      int k = 0;
      for (; k + 4 <= count; k += 4)
        MagnitudeGroup(pairs + 2 * k, magnitude + k);
      for (; k < count; ++k)
        magnitude[k] = __builtin_hypotf(pairs[2 * k], pairs[2 * k + 1]);
      // The double sum of squares is finite for finite floats; an infinite or NaN part takes hypot's rules. The test
      // on the bits (an exponent of all ones) is the float test !(m <= FLT_MAX) for every magnitude (none is
      // negative), in a form the compiler vectorises.
      unsigned odd = 0;
      for (int i = 0; i < count; ++i)
      {
        unsigned bits;
        __builtin_memcpy(&bits, magnitude + i, sizeof bits);
        odd |= unsigned((bits & 0x7FFFFFFFu) > 0x7F7FFFFFu);
      }
      if (odd)
        for (int i = 0; i < count; ++i)
          if (!__builtin_isfinite(pairs[2 * i]) || !__builtin_isfinite(pairs[2 * i + 1]))
            magnitude[i] = __builtin_hypotf(pairs[2 * i], pairs[2 * i + 1]);
    }

    /// Eight phases and magnitudes of eight pairs from one load: PhaseGroup's and two MagnitudeGroups' operations.
    inline I8 PolarGroup(float const* pairs, float* magnitude, float* phase)
    {
      F8 re, im;
      LoadPairs(pairs, re, im);
      F8 const a = Atan2_8(im, re);
      __builtin_memcpy(phase, &a, sizeof a);
      using F4 = float __attribute__((vector_size(16)));
      D4 const x0 = __builtin_convertvector(__builtin_shufflevector(re, re, 0, 1, 2, 3), D4);
      D4 const y0 = __builtin_convertvector(__builtin_shufflevector(im, im, 0, 1, 2, 3), D4);
      D4 const x1 = __builtin_convertvector(__builtin_shufflevector(re, re, 4, 5, 6, 7), D4);
      D4 const y1 = __builtin_convertvector(__builtin_shufflevector(im, im, 4, 5, 6, 7), D4);
      F4 const m0 = __builtin_convertvector(Hypot4(x0, y0), F4), m1 = __builtin_convertvector(Hypot4(x1, y1), F4);
      __builtin_memcpy(magnitude, &m0, sizeof m0);
      __builtin_memcpy(magnitude + 4, &m1, sizeof m1);
      return NonFiniteF(re) | NonFiniteF(im);
    }

    /// Magnitude and Phase in one pass over the pairs, with their bits: the magnitudes in the same groups of four
    /// from the start and the same tail; a pair with a non-finite part takes the library's functions for both.
    inline void CartesianToPolar(float const* pairs, float* magnitude, float* phase, int count)
    {
      if (count <= 0)
        return;
      I8 odd = SplatI(0);
      int k = 0;
      for (; k + 8 <= count; k += 8)
        odd |= PolarGroup(pairs + 2 * k, magnitude + k, phase + k);
      // The last pairs (fewer than eight) as the two passes take them, each with its own fallback.
      Phase(pairs + 2 * k, phase + k, count - k);
      Magnitude(pairs + 2 * k, magnitude + k, count - k);
      // A non-finite magnitude from finite parts (a sum beyond FLT_MAX) is hypot's too, so only the pairs with a
      // non-finite part differ from the library.
      if (AnySet(odd))
        for (int i = 0; i < k; ++i)
          if (!__builtin_isfinite(pairs[2 * i]) || !__builtin_isfinite(pairs[2 * i + 1]))
          {
            phase[i] = LibraryPhase(pairs[2 * i], pairs[2 * i + 1]);
            magnitude[i] = __builtin_hypotf(pairs[2 * i], pairs[2 * i + 1]);
          }
    }

    inline void PolarToCartesian(float const* magnitude, float const* phase, float* pairs, int count)
    {
      if (count <= 0)
        return;
      I8 far = SplatI(0);
      int k = 0;
      for (; k + 8 <= count; k += 8)
        far |= CartesianGroup(magnitude + k, phase + k, pairs + 2 * k);
      if (k < count)
      {
        float m[8] = {}, p[8] = {}, out[16];
        __builtin_memcpy(m, magnitude + k, sizeof(float) * std::size_t(count - k));
        __builtin_memcpy(p, phase + k, sizeof(float) * std::size_t(count - k));
        far |= CartesianGroup(m, p, out);
        __builtin_memcpy(pairs + 2 * k, out, sizeof(float) * std::size_t(2 * (count - k)));
      }
      if (AnySet(far))
        for (int i = 0; i < count; ++i)
          if (!(__builtin_fabsf(phase[i]) <= FloatPhaseLimit))
          {
            double const x = phase[i];
            pairs[2 * i] = magnitude[i] * float(__builtin_cos(x));
            pairs[2 * i + 1] = magnitude[i] * float(__builtin_sin(x));
          }
    }
  } // namespace MPolarBody
} // namespace
