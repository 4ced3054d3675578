// Per-bin steps of the spectral modules' frames, one source for the three builds. Plain element loops the compiler
// vectorises with each build's registers; no fused operations (-ffp-contract=off), so every build gives the same bits.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelDecibelGain.h"

#include "audio/envelopes/MInterpolation.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace MKERNEL_NS
{
  namespace
  {
    // Four doubles (two SSE registers in the Default build, one AVX register in the 8-wide builds) and four floats.
    using D4 = double __attribute__((vector_size(32)));
    using F4 = float __attribute__((vector_size(16)));

    inline D4 Splat(double v)
    {
      return D4{v, v, v, v};
    }

    inline D4 Sqrt(D4 x)
    {
#if MKERNEL_WIDE
      return _mm256_sqrt_pd(x);
#else
      __m128d const lo = _mm_sqrt_pd(__m128d{x[0], x[1]}), hi = _mm_sqrt_pd(__m128d{x[2], x[3]});
      return D4{lo[0], lo[1], hi[0], hi[1]};
#endif
    }

    inline D4 LoadFloats(float const* p)
    {
      F4 v;
      __builtin_memcpy(&v, p, sizeof v);
      return __builtin_convertvector(v, D4);
    }

    inline void StoreFloats(float* p, D4 v)
    {
      F4 const f = __builtin_convertvector(v, F4);
      __builtin_memcpy(p, &f, sizeof f);
    }

    /// Eight floats (two SSE registers in the Default build, one AVX register in the 8-wide builds).
    using F8 = float __attribute__((vector_size(32)));

    inline F8 SplatF(float v)
    {
      return F8{v, v, v, v, v, v, v, v};
    }

    inline F8 SqrtF(F8 x)
    {
#if MKERNEL_WIDE
      return _mm256_sqrt_ps(x);
#else
      __m128 const lo = _mm_sqrt_ps(__m128{x[0], x[1], x[2], x[3]}), hi = _mm_sqrt_ps(__m128{x[4], x[5], x[6], x[7]});
      return F8{lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]};
#endif
    }

    /// A FourthOrder's coefficients rounded to float, evaluated as FourthOrder::Get does, in float.
    struct QuarticF
    {
      float offset, a4, a3, a2, a1, a0;
      explicit QuarticF(MInterpolation::FourthOrder const& c) noexcept
          : offset(float(c.offset)), a4(float(c.a4)), a3(float(c.a3)), a2(float(c.a2)), a1(float(c.a1)),
            a0(float(c.a0))
      {
      }
      float Get(float x) const noexcept
      {
        float const shifted = x + offset;
        float const u = shifted > 0.0f ? shifted : 0.0f;
        float const u2 = u * u;
        return u2 * (a3 * u + (a2 + a4 * u2)) + a1 * u + a0;
      }
      F8 Get(F8 x) const noexcept
      {
        F8 const zero = SplatF(0.0f);
        F8 const shifted = x + SplatF(offset);
        F8 const u = shifted > zero ? shifted : zero;
        F8 const u2 = u * u;
        return u2 * (SplatF(a3) * u + (SplatF(a2) + SplatF(a4) * u2)) + SplatF(a1) * u + SplatF(a0);
      }
    };
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_CompressQuartic_Float)(float* magnitudes, int count, float peak,
                                               MInterpolation::FourthOrder const& lower,
                                               MInterpolation::FourthOrder const& upper, double split)
{
  using namespace MKERNEL_NS;
  // In float, eight lanes: the quartic's rounding (about 1e-6 of the peak) is far below the frame's other float
  // steps (the transforms), and the double square roots and divisions bounded the whole frame.
  // The ratio to the peak through its reciprocal (a multiplication in place of a division per bin, within an ulp of
  // the quotient); the peak itself reads exactly 1, as the quotient does.
  QuarticF const lo(lower), hi(upper);
  float const p = peak, cut = float(split), inverse = 1.0f / p;
  int j = 0;
  F8 const p8 = SplatF(p), cut8 = SplatF(cut), inverse8 = SplatF(inverse), one8 = SplatF(1.0f);
  for (; j + 8 <= count; j += 8)
  {
    F8 m;
    __builtin_memcpy(&m, magnitudes + j, sizeof m);
    F8 const s = m == p8 ? one8 : SqrtF(m * inverse8);
    F8 const a = lo.Get(s), b = hi.Get(s);
    F8 const y = s < cut8 ? a : b;
    F8 const r = y * y * p8;
    __builtin_memcpy(magnitudes + j, &r, sizeof r);
  }
  for (; j < count; ++j)
  {
    float const s = magnitudes[j] == p ? 1.0f : __builtin_sqrtf(magnitudes[j] * inverse);
    float const a = lo.Get(s), b = hi.Get(s);
    float const y = s < cut ? a : b;
    magnitudes[j] = y * y * p;
  }
}

void MKERNEL_NAME(MArray_WhitenMagnitudes_Float)(float* magnitudes, double* power, int count, double q, double floor,
                                                double amount)
{
  using namespace MKERNEL_NS;
  // The smoothed power stays in double (its time constant spans many frames); the root, the quotient and the mix run
  // in float, eight lanes, the same operations as the element loop below (the same bits). The mix is the sum of two
  // positive parts, x·(1 − amount) + (x/d)·amount: in float, x + (x/d − x)·amount would lose the small result of a
  // large x to cancellation.
  D4 const q4 = Splat(q);
  float const floorF = float(floor), amountF = float(amount), keepF = float(1.0 - amount);
  F8 const floor8 = SplatF(floorF), amount8 = SplatF(amountF), keep8 = SplatF(keepF);
  int j = 0;
  for (; j + 8 <= count; j += 8)
  {
    F8 x;
    __builtin_memcpy(&x, magnitudes + j, sizeof x);
    F8 const p = x * x;
    D4 const p0 = __builtin_convertvector(__builtin_shufflevector(p, p, 0, 1, 2, 3), D4);
    D4 const p1 = __builtin_convertvector(__builtin_shufflevector(p, p, 4, 5, 6, 7), D4);
    D4 s0, s1;
    __builtin_memcpy(&s0, power + j, sizeof s0);
    __builtin_memcpy(&s1, power + j + 4, sizeof s1);
    s0 = p0 + (s0 - p0) * q4;
    s1 = p1 + (s1 - p1) * q4;
    __builtin_memcpy(power + j, &s0, sizeof s0);
    __builtin_memcpy(power + j + 4, &s1, sizeof s1);
    F4 const f0 = __builtin_convertvector(s0, F4), f1 = __builtin_convertvector(s1, F4);
    F8 const root = SqrtF(__builtin_shufflevector(f0, f1, 0, 1, 2, 3, 4, 5, 6, 7));
    F8 const d = root < floor8 ? floor8 : root;
    F8 const r = x * keep8 + x / d * amount8;
    __builtin_memcpy(magnitudes + j, &r, sizeof r);
  }
  for (; j < count; ++j)
  {
    float const x = magnitudes[j];
    float const p = x * x;
    double const s = double(p) + (power[j] - double(p)) * q;
    power[j] = s;
    float const root = __builtin_sqrtf(float(s));
    magnitudes[j] = x * keepF + x / (root < floorF ? floorF : root) * amountF;
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    constexpr double Pi = 3.141592653589793;

    /// One bin of MArray_BinFrequencies_Float: the phase difference (0 when not finite) wrapped by whole turns.
    inline double BinFrequency(double phase, double previous, int k, double advance, double inverseAdvance,
                               double binWidth) noexcept
    {
      double const raw = phase - (previous + advance * k);
      double const d = __builtin_fabs(raw) <= 1.7976931348623157e308 ? raw : 0.0;
      int const m = (int(__builtin_fabs(d) * (1.0 / Pi)) + 1) / 2;
      double const wrapped = d - 2 * Pi * double(m) * (d < 0 ? -1 : 1);
      return (k + wrapped * inverseAdvance) * binWidth;
    }

#if MKERNEL_WIDE
    /// |x|/π in four lanes: the wrap's count of half turns.
    inline __m256d TurnsOfPi4(__m256d x) noexcept
    {
      return _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(1.0 / Pi));
    }

    /// The lanes whose wrap needs the element form: 2^30 half turns and beyond, an infinity or a NaN included.
    inline int FarLanes4(__m256d turnsOfPi) noexcept
    {
      return _mm256_movemask_pd(_mm256_cmp_pd(turnsOfPi, _mm256_set1_pd(1073741824.0), _CMP_NLT_UQ));
    }

    /// What x less takes it into −π..π by whole turns: 2π·((⌊|x|/π⌋ + 1) div 2) with x's sign, the element forms'
    /// operations (lanes FarLanes4 names give nothing meaningful).
    inline __m256d WrapStep4(__m256d x, __m256d turnsOfPi) noexcept
    {
      __m128i const j = _mm256_cvttpd_epi32(turnsOfPi);
      __m256d const turns = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_add_epi32(j, _mm_set1_epi32(1)), 1));
      return _mm256_xor_pd(_mm256_mul_pd(_mm256_set1_pd(2 * Pi), turns),
                           _mm256_and_pd(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_set1_pd(-0.0)));
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_BinFrequencies_Float)(float const* phase, float* previous, double* frequency, int from,
                                              int to, double advance, double binWidth)
{
  using namespace MKERNEL_NS;
  using I4 = int __attribute__((vector_size(16)));
  using L4 = long long __attribute__((vector_size(32)));
  constexpr double Largest = 1.7976931348623157e308;
  // Two products in place of two divisions per bin: 1/π is a constant, 1/advance is formed once per call.
  double const inverseAdvance = 1.0 / advance;
  D4 const advance4 = Splat(advance), inversePi4 = Splat(1.0 / Pi), twoPi4 = Splat(2 * Pi),
           inverseAdvance4 = Splat(inverseAdvance), width4 = Splat(binWidth);
  int k = from;
  for (; k + 4 <= to; k += 4)
  {
    D4 const kk = D4{double(k), double(k + 1), double(k + 2), double(k + 3)};
#if MKERNEL_WIDE
    // One widening each (the generic conversion goes through halves), the phases stored from the register.
    __m128 const phases = _mm_loadu_ps(phase + k);
    D4 const x = (D4)_mm256_cvtps_pd(phases);
    D4 const p = (D4)_mm256_cvtps_pd(_mm_loadu_ps(previous + k));
    _mm_storeu_ps(previous + k, phases);
#else
    D4 const x = LoadFloats(phase + k);
    D4 const p = LoadFloats(previous + k);
    __builtin_memcpy(previous + k, phase + k, 4 * sizeof(float));
#endif
    D4 const raw = x - (p + advance4 * kk);
    D4 const magnitude = (D4)((L4)raw & ~(L4)Splat(-0.0));
    D4 const d = magnitude <= Splat(Largest) ? raw : Splat(0.0);
    D4 const absD = (D4)((L4)d & ~(L4)Splat(-0.0));
    I4 const m = (__builtin_convertvector(absD * inversePi4, I4) + 1) / 2;
    D4 const sign = d < Splat(0.0) ? Splat(-1.0) : Splat(1.0);
    D4 const wrapped = d - twoPi4 * __builtin_convertvector(m, D4) * sign;
    D4 const f = (kk + wrapped * inverseAdvance4) * width4;
    __builtin_memcpy(frequency + k, &f, sizeof f);
  }
  for (; k < to; ++k)
  {
    frequency[k] = BinFrequency(phase[k], previous[k], k, advance, inverseAdvance, binWidth);
    previous[k] = phase[k];
  }
}

void MKERNEL_NAME(MArray_PeakFrequencies_Float)(float const* phase, float const* previous, double* frequency,
                                               int const* bins, int count, double advance, double binWidth)
{
  using namespace MKERNEL_NS;
  double const inverseAdvance = 1.0 / advance;
  int i = 0;
#if MKERNEL_WIDE
  // Four bins a step, the wraps in lanes (MArray_BinFrequencies_Float's operations; a step with a phase difference
  // of 2^30 turns of π or more, an infinity or a NaN included, takes the element form).
  for (; i + 4 <= count; i += 4)
  {
    // Element loads in place of gathers, which are slower here.
    int const at[4] = {bins[i], bins[i + 1], bins[i + 2], bins[i + 3]};
    __m256d const k = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<__m128i const*>(bins + i)));
    __m256d const x = _mm256_cvtps_pd(_mm_setr_ps(phase[at[0]], phase[at[1]], phase[at[2]], phase[at[3]]));
    __m256d const p = _mm256_cvtps_pd(_mm_setr_ps(previous[at[0]], previous[at[1]], previous[at[2]], previous[at[3]]));
    __m256d const raw = _mm256_sub_pd(x, _mm256_add_pd(p, _mm256_mul_pd(_mm256_set1_pd(advance), k)));
    __m256d const turnsOfPi = TurnsOfPi4(raw);
    if (FarLanes4(turnsOfPi) != 0)
    {
      for (int lane = 0; lane < 4; ++lane)
        frequency[at[lane]] =
            BinFrequency(phase[at[lane]], previous[at[lane]], at[lane], advance, inverseAdvance, binWidth);
      continue;
    }
    __m256d const f = _mm256_mul_pd(
        _mm256_add_pd(k, _mm256_mul_pd(_mm256_sub_pd(raw, WrapStep4(raw, turnsOfPi)), _mm256_set1_pd(inverseAdvance))),
        _mm256_set1_pd(binWidth));
    __m128d const f01 = _mm256_castpd256_pd128(f), f23 = _mm256_extractf128_pd(f, 1);
    _mm_store_sd(frequency + at[0], f01);
    _mm_storeh_pd(frequency + at[1], f01);
    _mm_store_sd(frequency + at[2], f23);
    _mm_storeh_pd(frequency + at[3], f23);
  }
#endif
  for (; i < count; ++i)
    frequency[bins[i]] = BinFrequency(phase[bins[i]], previous[bins[i]], bins[i], advance, inverseAdvance, binWidth);
}

namespace MKERNEL_NS
{
  namespace
  {
    using I8 = int __attribute__((vector_size(32)));
    using U8 = unsigned __attribute__((vector_size(32)));

    /// Float lanes to double and back (rounded to the nearest) in one instruction where the build has AVX: GCC
    /// splits the generic conversions into halves through the stack.
    inline D4 Widen(F4 x)
    {
#if MKERNEL_WIDE
      return _mm256_cvtps_pd(x);
#else
      return __builtin_convertvector(x, D4);
#endif
    }
    inline F4 Narrow(D4 x)
    {
#if MKERNEL_WIDE
      return _mm256_cvtpd_ps(x);
#else
      return __builtin_convertvector(x, F4);
#endif
    }

    /// Four bins of the reverb follower from pair k on (see MArray_SpectralFollower_Float): the state's (P, g)
    /// records updated, the levels g rounded to float in bin order. With `FloatRoot` the target's root is taken in
    /// float (t = √P rounded to float, P rounded to float first), else in double.
    template<bool FloatRoot>
    inline F4 FollowFour(float const* pairs, double* state, double const* release, D4 attack4, D4 hold4)
    {
      // Bins in lanes 0, 2, 1, 3: the (P, g) records of the state then part and join with in-lane unpacks.
      F8 v;
      __builtin_memcpy(&v, pairs, sizeof v);
      F4 const re = __builtin_shufflevector(v, v, 0, 4, 2, 6), im = __builtin_shufflevector(v, v, 1, 5, 3, 7);
      D4 const power = Widen(re * re + im * im);
      D4 s0, s1, r;
      __builtin_memcpy(&s0, state, sizeof s0);
      __builtin_memcpy(&s1, state + 4, sizeof s1);
      __builtin_memcpy(&r, release, sizeof r);
      D4 const rate = __builtin_shufflevector(r, r, 0, 2, 1, 3);
      D4 const held0 = __builtin_shufflevector(s0, s1, 0, 4, 2, 6), level = __builtin_shufflevector(s0, s1, 1, 5, 3, 7);
      D4 const held = held0 * hold4;
      D4 const P = held < power ? power : held;
      D4 target;
      if constexpr (FloatRoot)
        target = Widen(_mm_sqrt_ps(Narrow(P)));
      else
        target = Sqrt(P);
      D4 const coefficient = target > level ? attack4 : rate;
      D4 const g = (level - target) * coefficient + target;
      D4 const out0 = __builtin_shufflevector(P, g, 0, 4, 2, 6), out1 = __builtin_shufflevector(P, g, 1, 5, 3, 7);
      __builtin_memcpy(state, &out0, sizeof out0);
      __builtin_memcpy(state + 4, &out1, sizeof out1);
      return Narrow(__builtin_shufflevector(g, g, 0, 2, 1, 3));
    }

    /// One bin of FollowFour in scalar code, the same steps.
    template<bool FloatRoot>
    inline float FollowOne(float const* pair, double* state, double release, double attack, double hold)
    {
      float const re = pair[0], im = pair[1];
      double const power = double(re * re + im * im);
      double const held = state[0] * hold;
      double const P = held < power ? power : held;
      state[0] = P;
      double const target = FloatRoot ? double(__builtin_sqrtf(float(P))) : __builtin_sqrt(P);
      double const g = state[1];
      double const coefficient = target > g ? attack : release;
      state[1] = (g - target) * coefficient + target;
      return float(state[1]);
    }

    /// Eight pairs (m·cos θ, m·sin θ), θ = 2π·d/2^32 for the draws d: the nearest quadrant q from the draw's top
    /// bits, the rest r = (d − q·2^30)·2π/2^32 within ±π/4 (the integer difference exact, then one rounding to
    /// float and one product), the sine and cosine polynomials at r, swapped and negated by q. With `HalvesApart`
    /// the lanes hold bins 0 1 4 5 2 3 6 7, so the pairs interleave within the register's halves.
    template<bool Scaled = false, bool HalvesApart = false>
    inline void RandomPhasePairs(F8 m, U8 d, float* pairs, F8 gain = F8{})
    {
      U8 const t = d + 0x20000000u;
      I8 const rest = (I8)(t & 0x3FFFFFFFu) - 0x20000000;
      F8 const r = __builtin_convertvector(rest, F8) * SplatF(1.46291807960777e-09f); // float(2π)·2^-32
      F8 const z = r * r;
      F8 const sp = ((SplatF(-1.9515295891e-4f) * z + SplatF(8.3321608736e-3f)) * z + SplatF(-1.6666654611e-1f)) *
                        z * r +
                    r;
      F8 const cp = ((SplatF(2.443315711809948e-5f) * z + SplatF(-1.388731625493765e-3f)) * z +
                     SplatF(4.166664568298827e-2f)) *
                        z * z -
                    SplatF(0.5f) * z + SplatF(1.0f);
      // The quadrant q is t's top two bits: its low bit (bit 30, shifted to the sign) swaps the polynomials, the
      // sine's sign is q's high bit (bit 31) and the cosine's that of q + 1 (bit 31 of t + 2^30).
#if MKERNEL_WIDE
      __m256 const swap = (__m256)(t << 1);
      F8 const c0 = _mm256_blendv_ps(cp, sp, swap), s0 = _mm256_blendv_ps(sp, cp, swap);
#else
      I8 const swap = (I8)(t << 1) < 0;
      F8 const c0 = swap ? sp : cp, s0 = swap ? cp : sp;
#endif
      F8 const c = (F8)((U8)c0 ^ ((t + 0x40000000u) & 0x80000000u));
      F8 const s = (F8)((U8)s0 ^ (t & 0x80000000u));
      F8 re = m * c, im = m * s;
      if constexpr (Scaled)
      {
        re = re * gain;
        im = im * gain;
      }
      F8 lo, hi;
      if constexpr (HalvesApart)
      {
        lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 4, 12, 5, 13);
        hi = __builtin_shufflevector(re, im, 2, 10, 3, 11, 6, 14, 7, 15);
      }
      else
      {
        lo = __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11);
        hi = __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15);
      }
      __builtin_memcpy(pairs, &lo, sizeof lo);
      __builtin_memcpy(pairs + 8, &hi, sizeof hi);
    }

    // The framework generator's recurrence (MRand's): a 48-bit state stepped as x·M + A modulo 2^48.
    constexpr std::uint64_t LcgMultiplier = 0x5DEECE66DULL, LcgAddend = 11, LcgMask = (std::uint64_t(1) << 48) - 1;

    /// x ↦ x·m + a modulo 2^48, n steps of the recurrence composed.
    struct LcgJump
    {
      std::uint64_t m, a;
    };
    constexpr LcgJump LcgSteps(int n)
    {
      LcgJump f{1, 0};
      for (int i = 0; i < n; ++i)
        f = {(f.m * LcgMultiplier) & LcgMask, (f.a * LcgMultiplier + LcgAddend) & LcgMask};
      return f;
    }
    constexpr LcgJump LcgEight = LcgSteps(8);

    /// The draws of the recurrence eight at a time, in sequence order: four chains, chain j holding the state 2j + 1
    /// steps on, each giving that state's draw and the next one's, then moving eight steps. The states are kept
    /// modulo 2^64: products and sums modulo 2^64 leave the low 48 bits those of the recurrence, and the draws read
    /// only bits 16..47, so no masking is needed.
    struct LcgLanes
    {
      std::uint64_t lane[4];

      explicit LcgLanes(std::uint64_t seed)
      {
        std::uint64_t x = seed & LcgMask;
        for (int j = 0; j < 4; ++j)
        {
          lane[j] = x * LcgMultiplier + LcgAddend;
          x = lane[j] * LcgMultiplier + LcgAddend;
        }
      }
      /// The next eight draws, in bin order or, with `HalvesApart`, in lanes 0 1 4 5 2 3 6 7.
      template<bool HalvesApart = false>
      U8 Take()
      {
        // Two draws per 64-bit word (the earlier one low, as in memory), four words into the vector: fewer vector
        // inserts than one per draw.
        using Q4 = unsigned long long __attribute__((vector_size(32)));
        Q4 words;
        for (int j = 0; j < 4; ++j)
        {
          std::uint64_t const first = lane[j], second = first * LcgMultiplier + LcgAddend;
          words[HalvesApart && (j == 1 || j == 2) ? 3 - j : j] = ((first << 16) >> 32) | ((second >> 16) << 32);
          lane[j] = first * LcgEight.m + LcgEight.a;
        }
        return (U8)words;
      }
    };
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_SpectralFollower_Float)(float const* pairs, double* state, double const* release,
                                                double attack, double hold, float* magnitude, int count)
{
  using namespace MKERNEL_NS;
  D4 const attack4 = Splat(attack), hold4 = Splat(hold);
  int k = 0;
  for (; k + 4 <= count; k += 4)
  {
    F4 const g = FollowFour<false>(pairs + 2 * k, state + 2 * k, release + k, attack4, hold4);
    __builtin_memcpy(magnitude + k, &g, sizeof g);
  }
  for (; k < count; ++k)
    magnitude[k] = FollowOne<false>(pairs + 2 * k, state + 2 * k, release[k], attack, hold);
}

void MKERNEL_NAME(MArray_SpectralFollowerRandomPhase_Float)(float* pairs, double* state, double const* release,
                                                           double attack, double hold, unsigned const* draws,
                                                           int count)
{
  using namespace MKERNEL_NS;
  D4 const attack4 = Splat(attack), hold4 = Splat(hold);
  int k = 0;
  for (; k + 8 <= count; k += 8)
  {
    F4 const g0 = FollowFour<true>(pairs + 2 * k, state + 2 * k, release + k, attack4, hold4);
    F4 const g1 = FollowFour<true>(pairs + 2 * k + 8, state + 2 * k + 8, release + k + 4, attack4, hold4);
    U8 d;
    __builtin_memcpy(&d, draws + k, sizeof d);
    RandomPhasePairs(__builtin_shufflevector(g0, g1, 0, 1, 2, 3, 4, 5, 6, 7), d, pairs + 2 * k);
  }
  if (k < count)
  {
    // The last bins through the same vector steps on a padded copy, so every bin gets the same bits.
    float m[8] = {}, out[16];
    unsigned rest[8] = {};
    for (int i = k; i < count; ++i)
    {
      m[i - k] = FollowOne<true>(pairs + 2 * i, state + 2 * i, release[i], attack, hold);
      rest[i - k] = draws[i];
    }
    F8 mv;
    U8 dv;
    __builtin_memcpy(&mv, m, sizeof mv);
    __builtin_memcpy(&dv, rest, sizeof dv);
    RandomPhasePairs(mv, dv, out);
    __builtin_memcpy(pairs + 2 * k, out, sizeof(float) * std::size_t(2 * (count - k)));
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    /// FollowFour on powers already in lanes 0, 2, 1, 3, at release rates `rate` in that order; the levels in the
    /// same order.
    inline F4 FollowFourPowers(F4 power4, double* state, D4 rate, D4 attack4, D4 hold4)
    {
      D4 const power = Widen(power4);
      D4 s0, s1;
      __builtin_memcpy(&s0, state, sizeof s0);
      __builtin_memcpy(&s1, state + 4, sizeof s1);
      D4 const held0 = __builtin_shufflevector(s0, s1, 0, 4, 2, 6), level = __builtin_shufflevector(s0, s1, 1, 5, 3, 7);
      D4 const held = held0 * hold4;
      D4 const P = held < power ? power : held;
      D4 const target = Widen(_mm_sqrt_ps(Narrow(P)));
      D4 const coefficient = target > level ? attack4 : rate;
      D4 const g = (level - target) * coefficient + target;
      D4 const out0 = __builtin_shufflevector(P, g, 0, 4, 2, 6), out1 = __builtin_shufflevector(P, g, 1, 5, 3, 7);
      __builtin_memcpy(state, &out0, sizeof out0);
      __builtin_memcpy(state + 4, &out1, sizeof out1);
      return Narrow(g);
    }

    /// The seeded follower at random phases; with `Uniform` every bin's release rate is release[0] and the array is
    /// not read further.
    template<bool Uniform>
    inline void FollowSeeded(float* pairs, double* state, double const* release, double attack, double hold,
                             std::uint64_t seed, float gain, int count)
    {
      // The draws are made beside the vector work (integer multiplies on the scalar units), with no array between.
      // Eight bins a step with the powers squared eight at a time: the two halves of the pairs' registers part into
      // bins 0 1 4 5 and 2 3 6 7, which the state's records need as 0 2 1 3 and 4 6 5 7 (one unpack each) and which
      // the pairs take back within the register's halves; the draws are made in that order too. Every lane does
      // the operations of FollowOne and RandomPhasePairs, so the bits are those of bin order.
      D4 const attack4 = Splat(attack), hold4 = Splat(hold);
      F8 const gain8 = SplatF(gain);
      LcgLanes draws(seed);
      int k = 0;
      for (; k + 8 <= count; k += 8)
      {
        F8 a, b;
        __builtin_memcpy(&a, pairs + 2 * k, sizeof a);
        __builtin_memcpy(&b, pairs + 2 * k + 8, sizeof b);
        F8 const re = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
        F8 const im = __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
        F8 const power = re * re + im * im;
        F4 const lo = __builtin_shufflevector(power, power, 0, 1, 2, 3);
        F4 const hi = __builtin_shufflevector(power, power, 4, 5, 6, 7);
        D4 rate0, rate1;
        if constexpr (Uniform)
          rate0 = rate1 = Splat(release[0]);
        else
        {
          D4 r0, r1;
          __builtin_memcpy(&r0, release + k, sizeof r0);
          __builtin_memcpy(&r1, release + k + 4, sizeof r1);
          rate0 = __builtin_shufflevector(r0, r0, 0, 2, 1, 3);
          rate1 = __builtin_shufflevector(r1, r1, 0, 2, 1, 3);
        }
        F4 const g0 = FollowFourPowers(__builtin_shufflevector(lo, hi, 0, 4, 1, 5), state + 2 * k, rate0, attack4, hold4);
        F4 const g1 =
            FollowFourPowers(__builtin_shufflevector(lo, hi, 2, 6, 3, 7), state + 2 * k + 8, rate1, attack4, hold4);
#if MKERNEL_WIDE
        // One insert and one permute, without the zeroed upper halves the generic shuffle asks for.
        F8 const m = _mm256_permutevar8x32_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(g0), g1, 1),
                                             _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
#else
        F8 const m = __builtin_shufflevector(g0, g1, 0, 2, 4, 6, 1, 3, 5, 7);
#endif
        RandomPhasePairs<true, true>(m, draws.Take<true>(), pairs + 2 * k, gain8);
      }
      if (k < count)
      {
        float m[8] = {}, out[16];
        for (int i = k; i < count; ++i)
          m[i - k] = FollowOne<true>(pairs + 2 * i, state + 2 * i, Uniform ? release[0] : release[i], attack, hold);
        F8 mv;
        __builtin_memcpy(&mv, m, sizeof mv);
        RandomPhasePairs<true>(mv, draws.Take(), out, gain8);
        __builtin_memcpy(pairs + 2 * k, out, sizeof(float) * std::size_t(2 * (count - k)));
      }
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_SpectralFollowerRandomPhaseSeeded_Float)(float* pairs, double* state, double const* release,
                                                                 double attack, double hold, std::uint64_t seed,
                                                                 float gain, int count)
{
  MKERNEL_NS::FollowSeeded<false>(pairs, state, release, attack, hold, seed, gain, count);
}

void MKERNEL_NAME(MArray_SpectralFollowerRandomPhaseSeededUniform_Float)(float* pairs, double* state, double release,
                                                                        double attack, double hold,
                                                                        std::uint64_t seed, float gain, int count)
{
  MKERNEL_NS::FollowSeeded<true>(pairs, state, &release, attack, hold, seed, gain, count);
}

void MKERNEL_NAME(MArray_PhasesFromDraws_Float)(unsigned const* draws, float* phase, int count, double scale)
{
  using namespace MKERNEL_NS;
  using U4 = unsigned __attribute__((vector_size(16)));
  using I4 = int __attribute__((vector_size(16)));
  D4 const scale4 = Splat(scale);
  int i = 0;
  for (; i + 4 <= count; i += 4)
  {
    U4 r;
    __builtin_memcpy(&r, draws + i, sizeof r);
    r = r == U4{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu} ? U4{} : r;
    // Unsigned to double exactly, through the signed conversion: (r − 2^31) + 2^31.
    I4 const shifted = (I4)(r ^ U4{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u});
    D4 const value = __builtin_convertvector(shifted, D4) + Splat(2147483648.0);
    StoreFloats(phase + i, value * scale4);
  }
  for (; i < count; ++i)
  {
    unsigned const r = draws[i];
    phase[i] = float(double(r == 0xFFFFFFFFu ? 0u : r) * scale);
  }
}

void MKERNEL_NAME(MArray_MultiplyByStretched_Float)(float* a, float const* b, int from, int to, double phi)
{
  using namespace MKERNEL_NS;
  int j = from;
#if MKERNEL_WIDE
  // The four reads of a group lie within b[i0 .. i0 + 7] when φ ≤ 2 (the morph's range): one load of eight and two
  // permutes, in place of two gathers, which some processors run element by element. The caller makes every read
  // valid, so b holds at least the elements up to `last`, the last one read; near it a masked load touches none past
  // it. Wider steps gather. The same operations as the element loop, so the same bits; j as a double vector stepped
  // by 4 (exact).
  int const last = j < to ? int(double(to - 1) * phi) + 1 : 0;
  __m256d const phi4 = _mm256_set1_pd(phi);
  __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256d jj = _mm256_setr_pd(double(j), double(j + 1), double(j + 2), double(j + 3));
  for (; j + 4 <= to; j += 4, jj = _mm256_add_pd(jj, _mm256_set1_pd(4.0)))
  {
    __m256d const x = _mm256_mul_pd(jj, phi4);
    __m128i const i = _mm256_cvttpd_epi32(x);
    int const i0 = _mm_cvtsi128_si32(i), span = _mm_extract_epi32(i, 3) + 1 - i0;
    __m128 b0, b1;
    if (span < 8)
    {
      __m256 const window = i0 + 7 <= last
                                ? _mm256_loadu_ps(b + i0)
                                : _mm256_maskload_ps(b + i0, _mm256_cmpgt_epi32(_mm256_set1_epi32(span + 1), lane));
      __m128i const relative = _mm_sub_epi32(i, _mm_set1_epi32(i0));
      b0 = _mm256_castps256_ps128(_mm256_permutevar8x32_ps(window, _mm256_zextsi128_si256(relative)));
      b1 = _mm256_castps256_ps128(
          _mm256_permutevar8x32_ps(window, _mm256_zextsi128_si256(_mm_add_epi32(relative, _mm_set1_epi32(1)))));
    }
    else
    {
      b0 = _mm_i32gather_ps(b, i, 4);
      b1 = _mm_i32gather_ps(b + 1, i, 4);
    }
    __m256d const fraction = _mm256_sub_pd(x, _mm256_cvtepi32_pd(i));
    __m256d const t = _mm256_add_pd(_mm256_cvtps_pd(b0), _mm256_mul_pd(_mm256_cvtps_pd(_mm_sub_ps(b1, b0)), fraction));
    __m256d const product = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(a + j)), t);
    _mm_storeu_ps(a + j, _mm256_cvtpd_ps(product));
  }
#else
  using I4 = int __attribute__((vector_size(16)));
  D4 const phi4 = Splat(phi);
  for (; j + 4 <= to; j += 4)
  {
    D4 const x = D4{double(j), double(j + 1), double(j + 2), double(j + 3)} * phi4;
    I4 const i = __builtin_convertvector(x, I4);
    F4 const b0 = F4{b[i[0]], b[i[1]], b[i[2]], b[i[3]]}, b1 = F4{b[i[0] + 1], b[i[1] + 1], b[i[2] + 1], b[i[3] + 1]};
    D4 const fraction = x - __builtin_convertvector(i, D4);
    D4 const t = __builtin_convertvector(b0, D4) + __builtin_convertvector(b1 - b0, D4) * fraction;
    StoreFloats(a + j, LoadFloats(a + j) * t);
  }
#endif
  for (; j < to; ++j)
  {
    double const x = j * phi;
    int const i = int(x);
    a[j] = float(a[j] * (b[i] + (b[i + 1] - b[i]) * (x - i)));
  }
}

void MKERNEL_NAME(MArray_RootOfScaledSums_Float)(float* dst, double const* sums, int count, double scale)
{
  using namespace MKERNEL_NS;
  int i = 0;
  D4 const zero = Splat(0.0), s = Splat(scale);
  for (; i + 4 <= count; i += 4)
  {
    D4 x;
    __builtin_memcpy(&x, sums + i, sizeof x);
    x = x * s;
    StoreFloats(dst + i, Sqrt(x < zero ? zero : x));
  }
  for (; i < count; ++i)
  {
    double const x = sums[i] * scale;
    dst[i] = float(std::sqrt(x < 0.0 ? 0.0 : x));
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    /// One detection value, the vector lanes' operations in the same order. The relative change from the smaller
    /// level to the larger, |a − b|/min(a, b), is r − 1 for r = a/b above 1 and 1/r − 1 below it: one quotient in
    /// place of three, and a − b is exact for close levels where r − 1 loses digits. rise = sensitivity/limit.
    inline double Detection(double sum, double previous, double scale, double rise, bool symmetric)
    {
      double a = sum * scale, b = previous * scale;
      a = a < 1e-8 ? 1e-8 : a;
      b = b < 1e-8 ? 1e-8 : b;
      bool const up = a > b;
      double w = (up ? a - b : b - a) / (up ? b : a) * rise;
      w = 1 < w ? 1 : w;
      return symmetric || up ? w : 0.0;
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_TransientDetection_Float)(float* out, float const* in, double const* sums,
                                                  double const* previous, int count, double scale,
                                                  double sensitivity, double limit, int symmetric)
{
  using namespace MKERNEL_NS;
  bool const sym = symmetric != 0;
  if (!(limit > 0))
  {
    // Without a limit the ratio counts as 1, so every value is the same: min(0·sensitivity, limit)/limit when
    // symmetric (1 for a negative limit, NaN for 0 or NaN), else 0.
    double v = 0 * sensitivity;
    v = limit < v ? limit : v;
    double const w = sym ? v / limit : 0.0;
    for (int i = 0; i < count; ++i)
      out[i] = in ? float(w * double(in[i])) : float(w);
    return;
  }
  double const rise = sensitivity / limit;
  int i = 0;
#if MKERNEL_WIDE
  // The same operations as the loop below, the clamps as single instructions: max(floor, x) is
  // x < floor ? floor : x and min(1, w) is 1 < w ? 1 : w, a NaN kept as the second operand.
  __m256d const s4 = _mm256_set1_pd(scale), floor4 = _mm256_set1_pd(1e-8), one4 = _mm256_set1_pd(1.0),
                k4 = _mm256_set1_pd(rise);
  for (; i + 4 <= count; i += 4)
  {
    __m256d const a = _mm256_max_pd(floor4, _mm256_mul_pd(_mm256_loadu_pd(sums + i), s4));
    __m256d const b = _mm256_max_pd(floor4, _mm256_mul_pd(_mm256_loadu_pd(previous + i), s4));
    __m256d const up = _mm256_cmp_pd(a, b, _CMP_GT_OQ);
    __m256d const change = _mm256_blendv_pd(_mm256_sub_pd(b, a), _mm256_sub_pd(a, b), up);
    __m256d w = _mm256_min_pd(one4, _mm256_mul_pd(_mm256_div_pd(change, _mm256_blendv_pd(a, b, up)), k4));
    if (!sym)
      w = _mm256_and_pd(up, w);
    if (in)
      w = _mm256_mul_pd(w, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
    _mm_storeu_ps(out + i, _mm256_cvtpd_ps(w));
  }
#else
  D4 const s = Splat(scale), floor = Splat(1e-8), one = Splat(1.0), zero = Splat(0.0), k = Splat(rise);
  for (; i + 4 <= count; i += 4)
  {
    D4 a, b;
    __builtin_memcpy(&a, sums + i, sizeof a);
    __builtin_memcpy(&b, previous + i, sizeof b);
    a = a * s;
    b = b * s;
    a = a < floor ? floor : a;
    b = b < floor ? floor : b;
    auto const up = a > b;
    D4 w = (up ? a - b : b - a) / (up ? b : a) * k;
    w = one < w ? one : w;
    if (!sym)
      w = up ? w : zero;
    if (in)
      w = w * LoadFloats(in + i);
    StoreFloats(out + i, w);
  }
#endif
  for (; i < count; ++i)
  {
    double const w = Detection(sums[i], previous[i], scale, rise, sym);
    out[i] = in ? float(w * double(in[i])) : float(w);
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    using DecibelGain::Gain;
    using DecibelGain::Gains;
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_ScalePairsByBandGain_Float)(float const* pairs, float const* levels, float* out, int count,
                                                     double steepness, double const* upper, double const* lower,
                                                     int band, int bands)
{
  using namespace MKERNEL_NS;
  int i = 0;
  D4 const s = Splat(steepness), zero = Splat(0.0);
  for (; i + 8 <= count; i += 8)
  {
    D4 v[2] = {LoadFloats(levels + i), LoadFloats(levels + i + 4)};
    F4 half[2];
    for (int h = 0; h < 2; ++h)
    {
      D4 g = zero;
      for (int k = 0; k < band; ++k)
      {
        D4 const t = s * (v[h] - Splat(upper[k]));
        g += zero < t ? zero : t;
      }
      for (int k = band; k < bands - 1; ++k)
      {
        D4 const t = s * (Splat(lower[k]) - v[h]);
        g += zero < t ? zero : t;
      }
      half[h] = __builtin_convertvector(g, F4);
    }
    F8 const d = __builtin_shufflevector(half[0], half[1], 0, 1, 2, 3, 4, 5, 6, 7);
    F8 const gain = Gains(d);
    F8 a, b;
    __builtin_memcpy(&a, pairs + 2 * i, sizeof a);
    __builtin_memcpy(&b, pairs + 2 * i + 8, sizeof b);
    a = a * __builtin_shufflevector(gain, gain, 0, 0, 1, 1, 2, 2, 3, 3);
    b = b * __builtin_shufflevector(gain, gain, 4, 4, 5, 5, 6, 6, 7, 7);
    __builtin_memcpy(out + 2 * i, &a, sizeof a);
    __builtin_memcpy(out + 2 * i + 8, &b, sizeof b);
  }
  for (; i < count; ++i)
  {
    double g = 0;
    double const v = levels[i];
    for (int k = 0; k < band; ++k)
    {
      double const t = steepness * (v - upper[k]);
      g += 0.0 < t ? 0.0 : t;
    }
    for (int k = band; k < bands - 1; ++k)
    {
      double const t = steepness * (lower[k] - v);
      g += 0.0 < t ? 0.0 : t;
    }
    float const gain = Gain(float(g));
    out[2 * i] = gain * pairs[2 * i];
    out[2 * i + 1] = gain * pairs[2 * i + 1];
  }
}

void MKERNEL_NAME(MArray_MoveRegionsLouder_Double)(double* M, double* newPhase, float const* magnitude,
                                                   float const* source, MSpectralRegionMove const* moves, int count,
                                                   int end)
{
  using namespace MKERNEL_NS;
  using L4 = long long __attribute__((vector_size(32)));
  for (int i = 0; i < count; ++i)
  {
    MSpectralRegionMove const& move = moves[i];
    int const n = move.to - move.from < end - move.destination ? move.to - move.from : end - move.destination;
    float const* mq = magnitude + move.from;
    float const* pq = source + move.from;
    double* Md = M + move.destination;
    double* Pd = newPhase + move.destination;
    D4 const gain = Splat(move.gain), phi0 = Splat(move.phi0);
    int t = 0;
    // Four bins at a time; the bins of one move are distinct, so no lane waits on another. (a > old ? a : old) is
    // maxpd's own choice, NaNs and equal zeros included.
    for (; t + 4 <= n; t += 4)
    {
      D4 const amplitude = LoadFloats(mq + t) * gain;
      D4 old, oldPhase;
      __builtin_memcpy(&old, Md + t, sizeof old);
      __builtin_memcpy(&oldPhase, Pd + t, sizeof oldPhase);
      L4 const louder = amplitude > old;
      D4 const kept = louder ? amplitude : old;
      D4 const phase = louder ? LoadFloats(pq + t) + phi0 : oldPhase;
      __builtin_memcpy(Md + t, &kept, sizeof kept);
      __builtin_memcpy(Pd + t, &phase, sizeof phase);
    }
    // The last one to three bins one by one: faster than one masked step of loads and stores for regions of a few
    // bins, which follow each other closely.
    for (; t < n; ++t)
    {
      double const amplitude = double(mq[t]) * move.gain;
      if (amplitude > Md[t])
      {
        Md[t] = amplitude;
        Pd[t] = double(pq[t]) + move.phi0;
      }
    }
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    /// For every four-bit mask, the positions of its set bits in increasing order, then 3s.
    alignas(16) constexpr int PackedLanes[16][4] = {
        {3, 3, 3, 3}, {0, 3, 3, 3}, {1, 3, 3, 3}, {0, 1, 3, 3}, {2, 3, 3, 3}, {0, 2, 3, 3}, {1, 2, 3, 3}, {0, 1, 2, 3},
        {3, 3, 3, 3}, {0, 3, 3, 3}, {1, 3, 3, 3}, {0, 1, 3, 3}, {2, 3, 3, 3}, {0, 2, 3, 3}, {1, 2, 3, 3}, {0, 1, 2, 3}};

    /// The peaks among the four bins from j packed to the front of one four-element store at peaks + count (the
    /// places after them are overwritten later or lie past the count); the new count.
    inline int StorePeaks(int* peaks, int count, int j, int mask)
    {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(peaks + count),
                       _mm_add_epi32(_mm_set1_epi32(j),
                                     _mm_load_si128(reinterpret_cast<__m128i const*>(PackedLanes[mask]))));
      return count + int((0x4332322132212110ull >> (4 * mask)) & 15); // the mask's bit count, without a call
    }
  } // namespace
} // namespace MKERNEL_NS

int MKERNEL_NAME(MArray_FindPeaks_Float)(float const* m, int n, int* peaks, int limit)
{
  using namespace MKERNEL_NS;
  // Without branches: every bin is written at the next free place and kept when it is a peak (spectra of noise make
  // the tests unpredictable), so the count is the only value carried from group to group; count < limit holds at
  // each write. Eight bins are compared at a time in the wide builds, then four while a group fits (the same
  // comparisons), and the element loop finishes.
  int count = 0;
  int j = 2;
#if MKERNEL_WIDE
  for (; j + 7 <= n - 3 && count + 8 <= limit; j += 8)
  {
    __m256 const c = _mm256_loadu_ps(m + j);
    __m256 const greater =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(c, _mm256_loadu_ps(m + j - 1), _CMP_GT_OQ),
                                    _mm256_cmp_ps(c, _mm256_loadu_ps(m + j + 1), _CMP_GT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(c, _mm256_loadu_ps(m + j - 2), _CMP_GT_OQ),
                                    _mm256_cmp_ps(c, _mm256_loadu_ps(m + j + 2), _CMP_GT_OQ)));
    int const mask = _mm256_movemask_ps(greater);
    count = StorePeaks(peaks, count, j, mask & 15);
    count = StorePeaks(peaks, count, j + 4, mask >> 4);
  }
#endif
  for (; j + 3 <= n - 3 && count + 4 <= limit; j += 4)
  {
    __m128 const c = _mm_loadu_ps(m + j);
    __m128 const greater = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(c, _mm_loadu_ps(m + j - 1)),
                                                 _mm_cmpgt_ps(c, _mm_loadu_ps(m + j + 1))),
                                      _mm_and_ps(_mm_cmpgt_ps(c, _mm_loadu_ps(m + j - 2)),
                                                 _mm_cmpgt_ps(c, _mm_loadu_ps(m + j + 2))));
    count = StorePeaks(peaks, count, j, _mm_movemask_ps(greater));
  }
  for (; j <= n - 3 && count < limit; ++j)
  {
    bool const peak = (m[j] > m[j - 1]) & (m[j] > m[j + 1]) & (m[j] > m[j - 2]) & (m[j] > m[j + 2]);
    peaks[count] = j;
    count += int(peak);
  }
  return count;
}

namespace MKERNEL_NS
{
  namespace
  {
    /// φ within −π..π (MArray_DecideRegionMoves_Double's wrap): j = ⌊|φ|·(1/π)⌋, φ −= 2π·((j + 1) div 2) with φ's
    /// sign; 0 for a non-finite φ.
    inline double WrapPhase(double phase) noexcept
    {
      if (!__builtin_isfinite(phase))
        return 0.0;
      long long const j = (long long)(__builtin_fabs(phase) * (1.0 / Pi));
      double const turns = double((j + 1) / 2);
      return phase - 2.0 * Pi * turns * (phase < 0 ? -1.0 : 1.0);
    }

    /// Kept peak i's move in `move`; false where it makes none.
    inline bool DecideOne(MSpectralMoveInputs const& in, int i, MSpectralRegionMove& move) noexcept
    {
      int const k = in.order[i];
      int const p = in.peaks[k];
      double const F = in.frequency[i];
      double target = in.target[i];
      double moved = in.moved[i];
      if (!(target >= 1.0) || (target > 20000.0 && !in.keepAbove))
        return false;
      if (in.fundamentalBin > p)
      {
        if (in.killBelow)
          return false;
        target = F;
        moved = double(p) * target / F;
      }
      // From `end` on the bin lies past the spectrum: skipped before a conversion that could overflow.
      if (!(moved >= 1.0) || moved >= double(in.end))
        return false;
      int const T = int(MSpectralRoundToNearest(moved));
      if (T < 1 || T > in.end - 1)
        return false;
      int const offset = T - p;
      int const lo = in.bounds[k];
      int const hi = in.bounds[k + 1];
      if (hi + offset > in.end || hi + offset <= 0)
        return false;
      int destination, from, to;
      if (F > target)
      {
        double const r = target / F;
        int const a0 = int(MSpectralRoundToNearest((lo - p) * r));
        int const b0 = int(MSpectralRoundToNearest((hi - p) * r));
        destination = T + a0;
        from = p + a0;
        to = p + b0;
      }
      else
      {
        destination = lo + offset;
        from = lo;
        to = hi;
      }
      if (destination < 1)
      {
        from += 1 - destination;
        destination = 1;
      }
      if (from >= to)
        return false;
      double const voice = in.restarted ? 0.0 : in.voicePhase[T];
      double const advanced = voice + in.omega * ((target - in.binWidth * T) * in.binsPerHz + T);
      move = MSpectralRegionMove{p, from, to, destination, T, in.gain ? in.gain[i] : in.wet,
                                 WrapPhase(advanced) - double(in.phase[p])};
      return true;
    }

#if MKERNEL_WIDE
    /// MSpectralRoundToNearest in four lanes.
    inline __m256d RoundToNearest4(__m256d x) noexcept
    {
      __m256d const sign = _mm256_set1_pd(-0.0), two52 = _mm256_set1_pd(4503599627370496.0);
      __m256d const magnitude = _mm256_andnot_pd(sign, x);
      __m256d const rounded = _mm256_or_pd(_mm256_sub_pd(_mm256_add_pd(magnitude, two52), two52), _mm256_and_pd(x, sign));
      return _mm256_blendv_pd(x, rounded, _mm256_cmp_pd(magnitude, two52, _CMP_LT_OQ));
    }

    /// The low 32 bits of four 64-bit lanes (comparison masks of doubles as masks of ints).
    inline __m128i Narrow64(__m256d mask) noexcept
    {
      return _mm256_castsi256_si128(
          _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

// The wide form stores a move's first four ints, then its gain and phase step, as one register each.
static_assert(offsetof(MSpectralRegionMove, from) == 4 && offsetof(MSpectralRegionMove, to) == 8 &&
              offsetof(MSpectralRegionMove, destination) == 12 &&
              offsetof(MSpectralRegionMove, phi0) == offsetof(MSpectralRegionMove, gain) + 8);

int MKERNEL_NAME(MArray_DecideRegionMoves_Double)(MSpectralMoveInputs const& in, MSpectralRegionMove* moves, int count)
{
  using namespace MKERNEL_NS;
  int made = 0;
  int i = 0;
#if MKERNEL_WIDE
  // Four peaks a step, every decision in lanes and the moves stored without a branch: each lane's move goes to the
  // next free place, which only a kept move takes. The wraps of a step with a phase beyond the lanes' range take the
  // element form.
  __m256d const one = _mm256_set1_pd(1.0);
  __m128i const end = _mm_set1_epi32(in.end), oneI = _mm_set1_epi32(1);
  for (; i + 4 <= count; i += 4)
  {
    // The kept peaks are in increasing order: four that follow each other (most steps: only peaks below 10 Hz or
    // above 20 kHz are left out) take their bins and bounds in whole loads, the others element loads (gathers are
    // slower here).
    int const k0 = in.order[i];
    alignas(16) int peak[4];
    __m128i p, lo, hi;
    if (in.order[i + 3] - k0 == 3)
    {
      p = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in.peaks + k0));
      lo = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in.bounds + k0));
      hi = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in.bounds + k0 + 1));
    }
    else
    {
      int const k[4] = {k0, in.order[i + 1], in.order[i + 2], in.order[i + 3]};
      p = _mm_setr_epi32(in.peaks[k[0]], in.peaks[k[1]], in.peaks[k[2]], in.peaks[k[3]]);
      lo = _mm_setr_epi32(in.bounds[k[0]], in.bounds[k[1]], in.bounds[k[2]], in.bounds[k[3]]);
      hi = _mm_setr_epi32(in.bounds[k[0] + 1], in.bounds[k[1] + 1], in.bounds[k[2] + 1], in.bounds[k[3] + 1]);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(peak), p);
    __m256d const F = _mm256_loadu_pd(in.frequency + i);
    __m256d target = _mm256_loadu_pd(in.target + i);
    __m256d moved = _mm256_loadu_pd(in.moved + i);
    __m256d kept = _mm256_cmp_pd(target, one, _CMP_GE_OQ);
    if (!in.keepAbove)
      kept = _mm256_and_pd(kept, _mm256_cmp_pd(target, _mm256_set1_pd(20000.0), _CMP_LE_OQ));
    __m128i const below = _mm_cmpgt_epi32(_mm_set1_epi32(in.fundamentalBin), p);
    if (_mm_movemask_epi8(below) != 0)
    {
      __m256d const belowD = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(below));
      if (in.killBelow)
        kept = _mm256_andnot_pd(belowD, kept);
      else
      {
        target = _mm256_blendv_pd(target, F, belowD);
        moved = _mm256_blendv_pd(moved, _mm256_div_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(p), F), F), belowD);
      }
    }
    kept = _mm256_and_pd(kept, _mm256_cmp_pd(moved, one, _CMP_GE_OQ));
    __m128i const T = _mm256_cvttpd_epi32(RoundToNearest4(moved));
    __m128i ok = _mm_and_si128(Narrow64(kept), _mm_and_si128(_mm_cmpgt_epi32(T, _mm_setzero_si128()),
                                                             _mm_cmpgt_epi32(end, T)));
    __m128i const offset = _mm_sub_epi32(T, p);
    __m128i const shiftedEnd = _mm_add_epi32(hi, offset);
    ok = _mm_andnot_si128(_mm_cmpgt_epi32(shiftedEnd, end), ok);
    ok = _mm_and_si128(ok, _mm_cmpgt_epi32(shiftedEnd, _mm_setzero_si128()));
    __m128i destination = _mm_add_epi32(lo, offset), from = lo, to = hi;
    __m256d const shrinks = _mm256_cmp_pd(F, target, _CMP_GT_OQ);
    if (_mm256_movemask_pd(shrinks) != 0)
    {
      __m256d const r = _mm256_div_pd(target, F);
      __m128i const a0 = _mm256_cvttpd_epi32(RoundToNearest4(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(lo, p)), r)));
      __m128i const b0 = _mm256_cvttpd_epi32(RoundToNearest4(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(hi, p)), r)));
      __m128i const s = Narrow64(shrinks);
      destination = _mm_blendv_epi8(destination, _mm_add_epi32(T, a0), s);
      from = _mm_blendv_epi8(from, _mm_add_epi32(p, a0), s);
      to = _mm_blendv_epi8(to, _mm_add_epi32(p, b0), s);
    }
    __m128i const early = _mm_cmpgt_epi32(oneI, destination);
    from = _mm_add_epi32(from, _mm_and_si128(early, _mm_sub_epi32(oneI, destination)));
    destination = _mm_blendv_epi8(destination, oneI, early);
    ok = _mm_and_si128(ok, _mm_cmpgt_epi32(to, from));
    int const okMask = _mm_movemask_ps(_mm_castsi128_ps(ok));
    if (okMask == 0)
      continue;
    // The phase steps of the kept lanes (the others read bin 0 and are not stored).
    __m128i const safeT = _mm_and_si128(T, ok);
    __m256d const Td = _mm256_cvtepi32_pd(safeT);
    alignas(16) int bins[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bins), safeT);
    __m256d const voice =
        in.restarted ? _mm256_setzero_pd()
                     : _mm256_setr_pd(in.voicePhase[bins[0]], in.voicePhase[bins[1]], in.voicePhase[bins[2]],
                                      in.voicePhase[bins[3]]);
    __m256d const x = _mm256_add_pd(
        voice, _mm256_mul_pd(_mm256_set1_pd(in.omega),
                             _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(target, _mm256_mul_pd(_mm256_set1_pd(in.binWidth), Td)),
                                                         _mm256_set1_pd(in.binsPerHz)),
                                           Td)));
    __m256d const turnsOfPi = TurnsOfPi4(x);
    __m256d const peakPhase =
        _mm256_cvtps_pd(_mm_setr_ps(in.phase[peak[0]], in.phase[peak[1]], in.phase[peak[2]], in.phase[peak[3]]));
    __m256d phi0 = _mm256_sub_pd(_mm256_sub_pd(x, WrapStep4(x, turnsOfPi)), peakPhase);
    // Lanes at 2^30 turns of π and beyond (an infinity or a NaN included): the element form's wrap.
    int const far = FarLanes4(turnsOfPi) & okMask;
    if (far != 0)
    {
      alignas(32) double xs[4], ps[4], out[4];
      _mm256_store_pd(xs, x);
      _mm256_store_pd(ps, peakPhase);
      _mm256_store_pd(out, phi0);
      for (int lane = 0; lane < 4; ++lane)
        if ((far >> lane) & 1)
          out[lane] = WrapPhase(xs[lane]) - ps[lane];
      phi0 = _mm256_load_pd(out);
    }
    __m256d const gain = in.gain ? _mm256_loadu_pd(in.gain + i) : _mm256_set1_pd(in.wet);
    // The moves' first four ints, lane by lane, then (gain, φ0) pairs.
    __m128 a = _mm_castsi128_ps(p), b = _mm_castsi128_ps(from), c = _mm_castsi128_ps(to),
           d = _mm_castsi128_ps(destination);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    __m128d const g0 = _mm256_castpd256_pd128(gain), g1 = _mm256_extractf128_pd(gain, 1);
    __m128d const f0 = _mm256_castpd256_pd128(phi0), f1 = _mm256_extractf128_pd(phi0, 1);
    __m128 const heads[4] = {a, b, c, d};
    __m128d const tails[4] = {_mm_unpacklo_pd(g0, f0), _mm_unpackhi_pd(g0, f0), _mm_unpacklo_pd(g1, f1),
                              _mm_unpackhi_pd(g1, f1)};
    for (int lane = 0; lane < 4; ++lane)
    {
      MSpectralRegionMove* const m = moves + made;
      _mm_storeu_ps(reinterpret_cast<float*>(&m->peak), heads[lane]);
      m->bin = bins[lane];
      _mm_storeu_pd(&m->gain, tails[lane]);
      made += (okMask >> lane) & 1;
    }
  }
#endif
  for (; i < count; ++i)
    made += int(DecideOne(in, i, moves[made]));
  return made;
}

namespace MKERNEL_NS
{
  namespace
  {
    /// For a gap of g bins (g = 0 .. 8) read in eight lanes: all bits in its lanes, +∞ (Inf) in the lanes past it.
    alignas(32) constexpr int GapLanes[9][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},         {-1, 0, 0, 0, 0, 0, 0, 0},         {-1, -1, 0, 0, 0, 0, 0, 0},
        {-1, -1, -1, 0, 0, 0, 0, 0},      {-1, -1, -1, -1, 0, 0, 0, 0},      {-1, -1, -1, -1, -1, 0, 0, 0},
        {-1, -1, -1, -1, -1, -1, 0, 0},   {-1, -1, -1, -1, -1, -1, -1, 0},   {-1, -1, -1, -1, -1, -1, -1, -1}};
    constexpr float Inf = __builtin_inff();
    alignas(32) constexpr float PastGap[9][8] = {
        {Inf, Inf, Inf, Inf, Inf, Inf, Inf, Inf}, {0, Inf, Inf, Inf, Inf, Inf, Inf, Inf},
        {0, 0, Inf, Inf, Inf, Inf, Inf, Inf},     {0, 0, 0, Inf, Inf, Inf, Inf, Inf},
        {0, 0, 0, 0, Inf, Inf, Inf, Inf},         {0, 0, 0, 0, 0, Inf, Inf, Inf},
        {0, 0, 0, 0, 0, 0, Inf, Inf},             {0, 0, 0, 0, 0, 0, 0, Inf},
        {0, 0, 0, 0, 0, 0, 0, 0}};

#if !MKERNEL_WIDE
    /// The lowest set bit of every nonzero eight-bit mask.
    struct LowestBits
    {
      unsigned char bit[256];
      constexpr LowestBits() : bit{}
      {
        for (int mask = 1; mask < 256; ++mask)
          while (!((mask >> bit[mask]) & 1))
            ++bit[mask];
      }
      constexpr unsigned char operator[](int mask) const { return bit[mask]; }
    };
    constexpr LowestBits LowestBit;
#endif

    /// The first smallest of the gap's bins from a + 1 (at most eight, the lanes past it +∞), or −1 when one is a
    /// NaN: a tie picks the earliest lane, as the scan does.
    inline int GapMinimum(float const* m, int a, int gap) noexcept
    {
#if MKERNEL_WIDE
      __m256 const inside = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<__m256i const*>(GapLanes[gap])));
      __m256 const v = _mm256_or_ps(_mm256_and_ps(inside, _mm256_loadu_ps(m + a + 1)), _mm256_load_ps(PastGap[gap]));
      if (_mm256_movemask_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q)) != 0)
        return -1;
      __m256 low = _mm256_min_ps(v, _mm256_permute2f128_ps(v, v, 1));
      low = _mm256_min_ps(low, _mm256_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
      low = _mm256_min_ps(low, _mm256_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
      return a + 1 + __builtin_ctz(unsigned(_mm256_movemask_ps(_mm256_cmp_ps(v, low, _CMP_EQ_OQ))));
#else
      auto half = [&](int from) {
        __m128 const inside = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<__m128i const*>(GapLanes[gap] + from)));
        return _mm_or_ps(_mm_and_ps(inside, _mm_loadu_ps(m + a + 1 + from)), _mm_load_ps(PastGap[gap] + from));
      };
      __m128 const v0 = half(0), v1 = half(4);
      if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(v0, v0), _mm_cmpunord_ps(v1, v1))) != 0)
        return -1;
      __m128 low = _mm_min_ps(v0, v1);
      low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
      low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
      int const equal = _mm_movemask_ps(_mm_cmpeq_ps(v0, low)) | (_mm_movemask_ps(_mm_cmpeq_ps(v1, low)) << 4);
      // The lowest set bit from a table: the baseline's bit scan compiles to an instruction beyond SSE2.
      return a + 1 + LowestBit[equal];
#endif
    }
  } // namespace
} // namespace MKERNEL_NS

void MKERNEL_NAME(MArray_PeakBounds_Float)(float const* m, int n, int const* peaks, int count, int* bounds)
{
  using namespace MKERNEL_NS;
  bounds[0] = 1;
  for (int k = 1; k < count; ++k)
  {
    int const a = peaks[k - 1];
    int const b = peaks[k];
    if (b - a < 2)
    {
      bounds[k] = b;
      continue;
    }
    // Most gaps hold at most eight bins: their first smallest magnitude from eight lanes that read +∞ past the gap
    // (one path for every length, so no branch on it); a NaN takes the scan.
    int const gap = b - a - 1;
    if (int const at = gap <= 8 && a + 9 <= n ? GapMinimum(m, a, gap) : -1; at >= 0)
    {
      bounds[k] = at;
      continue;
    }
    // The first smallest magnitude between the two peaks, kept in a register and chosen without a branch.
    int at = a + 1;
    float lowest = m[at];
    for (int i = a + 2; i < b; ++i)
    {
      bool const lower = m[i] < lowest;
      lowest = lower ? m[i] : lowest;
      at = lower ? i : at;
    }
    bounds[k] = at;
  }
  bounds[count] = n;
}
