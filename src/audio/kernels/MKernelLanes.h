#pragma once

// Lane types of the kernel builds. Included by kernel sources after MKernelBuild.h; everything here lives in the
// build's namespace. MVec4F and MVec2D exist in every build (SSE2 only in the Default build), MVec8F and MVec4D in
// the 8-wide builds.

#include "audio/kernels/MKernelBuild.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace MKERNEL_NS
{
  /// Four floats in one 128-bit vector; unaligned loads and stores.
  struct MVec4F
  {
    static constexpr int Width = 4;
    __m128 v;

    static MVec4F Load(float const* p) { return {_mm_loadu_ps(p)}; }
    static MVec4F Set1(float x) { return {_mm_set1_ps(x)}; }
    void Store(float* p) const { _mm_storeu_ps(p, v); }

    friend MVec4F operator+(MVec4F a, MVec4F b) { return {_mm_add_ps(a.v, b.v)}; }
    friend MVec4F operator-(MVec4F a, MVec4F b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend MVec4F operator*(MVec4F a, MVec4F b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend MVec4F operator/(MVec4F a, MVec4F b) { return {_mm_div_ps(a.v, b.v)}; }
    friend MVec4F operator^(MVec4F a, MVec4F b) { return {_mm_xor_ps(a.v, b.v)}; }
    friend MVec4F operator&(MVec4F a, MVec4F b) { return {_mm_and_ps(a.v, b.v)}; }
    /// Lane-wise minimum; the second operand is returned where either is NaN.
    friend MVec4F Min(MVec4F a, MVec4F b) { return {_mm_min_ps(a.v, b.v)}; }
    /// Lane-wise maximum; the second operand is returned where either is NaN.
    friend MVec4F Max(MVec4F a, MVec4F b) { return {_mm_max_ps(a.v, b.v)}; }
#if MKERNEL_WIDE
    /// a·b + c with one rounding (8-wide builds only, which have FMA).
    friend MVec4F Fma(MVec4F a, MVec4F b, MVec4F c) { return {_mm_fmadd_ps(a.v, b.v, c.v)}; }
#endif
  };

#if MKERNEL_WIDE
  /// Eight floats in one 256-bit vector; unaligned loads and stores.
  struct MVec8F
  {
    static constexpr int Width = 8;
    __m256 v;

    static MVec8F Load(float const* p) { return {_mm256_loadu_ps(p)}; }
    static MVec8F Set1(float x) { return {_mm256_set1_ps(x)}; }
    void Store(float* p) const { _mm256_storeu_ps(p, v); }

    friend MVec8F operator+(MVec8F a, MVec8F b) { return {_mm256_add_ps(a.v, b.v)}; }
    friend MVec8F operator-(MVec8F a, MVec8F b) { return {_mm256_sub_ps(a.v, b.v)}; }
    friend MVec8F operator*(MVec8F a, MVec8F b) { return {_mm256_mul_ps(a.v, b.v)}; }
    friend MVec8F operator/(MVec8F a, MVec8F b) { return {_mm256_div_ps(a.v, b.v)}; }
    friend MVec8F operator^(MVec8F a, MVec8F b) { return {_mm256_xor_ps(a.v, b.v)}; }
    friend MVec8F operator&(MVec8F a, MVec8F b) { return {_mm256_and_ps(a.v, b.v)}; }
    friend MVec8F Min(MVec8F a, MVec8F b) { return {_mm256_min_ps(a.v, b.v)}; }
    friend MVec8F Max(MVec8F a, MVec8F b) { return {_mm256_max_ps(a.v, b.v)}; }
    /// a·b + c with one rounding.
    friend MVec8F Fma(MVec8F a, MVec8F b, MVec8F c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
  };
#else
  using MVec8F = void; // no 8-float lanes in the Default build
#endif

  /// Two doubles in one 128-bit vector; unaligned loads and stores.
  struct MVec2D
  {
    static constexpr int Width = 2;
    __m128d v;

    static MVec2D Load(double const* p) { return {_mm_loadu_pd(p)}; }
    static MVec2D Set1(double x) { return {_mm_set1_pd(x)}; }
    void Store(double* p) const { _mm_storeu_pd(p, v); }

    friend MVec2D operator+(MVec2D a, MVec2D b) { return {_mm_add_pd(a.v, b.v)}; }
    friend MVec2D operator-(MVec2D a, MVec2D b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend MVec2D operator*(MVec2D a, MVec2D b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend MVec2D operator/(MVec2D a, MVec2D b) { return {_mm_div_pd(a.v, b.v)}; }
    friend MVec2D operator^(MVec2D a, MVec2D b) { return {_mm_xor_pd(a.v, b.v)}; }
    friend MVec2D operator&(MVec2D a, MVec2D b) { return {_mm_and_pd(a.v, b.v)}; }
    /// Lane-wise a < b ? a : b, so the second operand where either is NaN or both are zeros.
    friend MVec2D Min(MVec2D a, MVec2D b) { return {_mm_min_pd(a.v, b.v)}; }
    /// Lane-wise a > b ? a : b, so the second operand where either is NaN or both are zeros.
    friend MVec2D Max(MVec2D a, MVec2D b) { return {_mm_max_pd(a.v, b.v)}; }
  };

#if MKERNEL_WIDE
  /// Four doubles in one 256-bit vector; unaligned loads and stores.
  struct MVec4D
  {
    static constexpr int Width = 4;
    __m256d v;

    static MVec4D Load(double const* p) { return {_mm256_loadu_pd(p)}; }
    static MVec4D Set1(double x) { return {_mm256_set1_pd(x)}; }
    void Store(double* p) const { _mm256_storeu_pd(p, v); }

    friend MVec4D operator+(MVec4D a, MVec4D b) { return {_mm256_add_pd(a.v, b.v)}; }
    friend MVec4D operator-(MVec4D a, MVec4D b) { return {_mm256_sub_pd(a.v, b.v)}; }
    friend MVec4D operator*(MVec4D a, MVec4D b) { return {_mm256_mul_pd(a.v, b.v)}; }
    friend MVec4D operator/(MVec4D a, MVec4D b) { return {_mm256_div_pd(a.v, b.v)}; }
    friend MVec4D operator^(MVec4D a, MVec4D b) { return {_mm256_xor_pd(a.v, b.v)}; }
    friend MVec4D operator&(MVec4D a, MVec4D b) { return {_mm256_and_pd(a.v, b.v)}; }
    /// Lane-wise a < b ? a : b, so the second operand where either is NaN or both are zeros.
    friend MVec4D Min(MVec4D a, MVec4D b) { return {_mm256_min_pd(a.v, b.v)}; }
    /// Lane-wise a > b ? a : b, so the second operand where either is NaN or both are zeros.
    friend MVec4D Max(MVec4D a, MVec4D b) { return {_mm256_max_pd(a.v, b.v)}; }
    /// a·b + c with one rounding.
    friend MVec4D Fma(MVec4D a, MVec4D b, MVec4D c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
  };
#else
  using MVec4D = void; // no 4-double lanes in the Default build
#endif

  /// The lane type of `width` floats in this build, or void where the build has none.
  template <int width>
  struct MLaneOf
  {
    using Type = void;
  };
  template <>
  struct MLaneOf<4>
  {
    using Type = MVec4F;
  };
#if MKERNEL_WIDE
  template <>
  struct MLaneOf<8>
  {
    using Type = MVec8F;
  };
#endif

  /// The widest lanes of the build: 8 floats and 4 doubles in the 8-wide builds, 4 and 2 in the Default build.
#if MKERNEL_WIDE
  using MWidestFloatLane = MVec8F;
  using MWidestDoubleLane = MVec4D;
#else
  using MWidestFloatLane = MVec4F;
  using MWidestDoubleLane = MVec2D;
#endif

  /// One scalar a·b + c: fused in the 8-wide builds, two roundings in the Default build.
  inline float MulAddAsBuild(float a, float b, float c)
  {
#if MKERNEL_WIDE
    return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
#else
    return a * b + c;
#endif
  }

  /// One scalar double a·b + c: fused in the 8-wide builds, two roundings in the Default build.
  inline double MulAddAsBuild(double a, double b, double c)
  {
#if MKERNEL_WIDE
    return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
#else
    return a * b + c;
#endif
  }

  // ---- One formula for lanes and single elements ---------------------------------------------------------------
  // Overloads and templates shared by the families, so a formula written once runs on a float or a double in the
  // scalar loops and on the build's lanes in the vector steps, and both round alike.

  template <typename R, typename A>
  A MSet1Argument(R (*)(A)); // declared only: names the parameter type of a lane's Set1

  /// The element type of a lane type (what its Set1 takes), or T itself for float and double.
  template <typename T>
  struct MScalarOfT
  {
    using Type = T;
  };
  template <typename T>
    requires requires { &T::Set1; }
  struct MScalarOfT<T>
  {
    using Type = decltype(MSet1Argument(&T::Set1));
  };
  template <typename T>
  using MScalarOf = typename MScalarOfT<T>::Type;

  /// `x` in every lane of T, or `x` itself where T is float or double.
  template <typename T>
  T Splat(MScalarOf<T> x)
  {
    if constexpr (std::is_arithmetic_v<T>)
      return x;
    else
      return T::Set1(x);
  }

  /// T's lanes from p (unaligned), or the element at p.
  template <typename T>
  T Load(MScalarOf<T> const* p)
  {
    if constexpr (std::is_arithmetic_v<T>)
      return *p;
    else
      return T::Load(p);
  }

  /// `v`'s lanes to p (unaligned), or the element to p.
  template <typename T>
  void Store(MScalarOf<T>* p, T v)
  {
    if constexpr (std::is_arithmetic_v<T>)
      *p = v;
    else
      v.Store(p);
  }

  /// Lane-wise a·b + c: fused in the 8-wide builds (at every width), two roundings in the Default build.
  inline MVec4F MulAddAsBuild(MVec4F a, MVec4F b, MVec4F c)
  {
#if MKERNEL_WIDE
    return {_mm_fmadd_ps(a.v, b.v, c.v)};
#else
    return a * b + c;
#endif
  }
#if MKERNEL_WIDE
  inline MVec8F MulAddAsBuild(MVec8F a, MVec8F b, MVec8F c) { return Fma(a, b, c); }
#endif

  /// c − a·b: fused in the 8-wide builds, two roundings in the Default build.
  inline float NegMulAddAsBuild(float a, float b, float c)
  {
#if MKERNEL_WIDE
    return _mm_cvtss_f32(_mm_fnmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
#else
    return c - a * b;
#endif
  }
  inline double NegMulAddAsBuild(double a, double b, double c)
  {
#if MKERNEL_WIDE
    return _mm_cvtsd_f64(_mm_fnmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
#else
    return c - a * b;
#endif
  }
  inline MVec4F NegMulAddAsBuild(MVec4F a, MVec4F b, MVec4F c)
  {
#if MKERNEL_WIDE
    return {_mm_fnmadd_ps(a.v, b.v, c.v)};
#else
    return c - a * b;
#endif
  }
#if MKERNEL_WIDE
  inline MVec8F NegMulAddAsBuild(MVec8F a, MVec8F b, MVec8F c) { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
#endif

  /// a·b − c: fused in the 8-wide builds, two roundings in the Default build.
  inline float MulSubAsBuild(float a, float b, float c)
  {
#if MKERNEL_WIDE
    return _mm_cvtss_f32(_mm_fmsub_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
#else
    return a * b - c;
#endif
  }
  inline MVec4F MulSubAsBuild(MVec4F a, MVec4F b, MVec4F c)
  {
#if MKERNEL_WIDE
    return {_mm_fmsub_ps(a.v, b.v, c.v)};
#else
    return a * b - c;
#endif
  }
#if MKERNEL_WIDE
  inline MVec8F MulSubAsBuild(MVec8F a, MVec8F b, MVec8F c) { return {_mm256_fmsub_ps(a.v, b.v, c.v)}; }
#endif

  // One float through the lanes' own minimum and maximum instructions, so scalar loops pick the operand the lanes
  // pick (the second where either is NaN or both are zeros) and, with denormals-are-zero set, return the flushed
  // value as the lanes do; a plain a < b ? a : b may compile to a compare and a move that keeps the denormal.
  inline float Min(float a, float b) { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b))); }
  inline float Max(float a, float b) { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b))); }

  // Bit casts through the compiler's builtin, which std::bit_cast wraps: the library template would be a weak
  // function outside the build's namespace in an unoptimised build, one copy shared by all three builds.

  /// The float with the bit pattern `bits`, for constants written exactly.
  constexpr float FloatFromBits(std::uint32_t bits) { return __builtin_bit_cast(float, bits); }

  /// `x` with its sign bit flipped and every other bit kept (zeros and NaN payloads included), lane by lane.
  inline float FlipSign(float x)
  {
    return __builtin_bit_cast(float, __builtin_bit_cast(std::uint32_t, x) ^ 0x80000000u);
  }
  inline double FlipSign(double x)
  {
    return __builtin_bit_cast(double, __builtin_bit_cast(std::uint64_t, x) ^ 0x8000000000000000u);
  }
  template <typename L>
  L FlipSign(L x)
  {
    return x ^ L::Set1(MScalarOf<L>(-0.0));
  }

  /// `x` with its sign bit cleared and every other bit kept, lane by lane.
  inline float ClearSign(float x)
  {
    return __builtin_bit_cast(float, __builtin_bit_cast(std::uint32_t, x) & 0x7FFFFFFFu);
  }
  template <typename L>
  L ClearSign(L x)
  {
    static_assert(std::is_same_v<MScalarOf<L>, float>, "float lanes only so far");
    return x & L::Set1(FloatFromBits(0x7FFFFFFFu));
  }

  // ---- The one truncating conversion ---------------------------------------------------------------------------
  // Toward zero through the processor's conversions: NaN, infinities and values outside the int range give the
  // "integer indefinite" value -2^31 instead of the undefined behaviour of a C++ cast. Code that indexes or counts
  // with the result relies on that value.

  inline std::int32_t TruncToInt32(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
  inline std::int32_t TruncToInt32(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
  inline __m128i TruncToInt32(MVec4F x) { return _mm_cvttps_epi32(x.v); }
  /// Two doubles to the two low 32-bit lanes; the upper two lanes are 0.
  inline __m128i TruncToInt32(MVec2D x) { return _mm_cvttpd_epi32(x.v); }
#if MKERNEL_WIDE
  inline __m256i TruncToInt32(MVec8F x) { return _mm256_cvttps_epi32(x.v); }
  /// Four doubles to four 32-bit lanes.
  inline __m128i TruncToInt32(MVec4D x) { return _mm256_cvttpd_epi32(x.v); }
#endif

  // ---- Lane operations shared by the families ------------------------------------------------------------------
  // Static members per lane type, so they never collide with the lane functions a family defines for itself.
  // Comparisons return all-ones lanes where true (quiet: NaN compares false except in NotLt and Unordered).

  template <typename L>
  struct MLaneOps;

  template <>
  struct MLaneOps<MVec4F>
  {
    using L = MVec4F;
    using I = __m128i;

    static L Abs(L x) { return {_mm_and_ps(x.v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)))}; }
    static L SignBits(L x) { return {_mm_and_ps(x.v, _mm_set1_ps(-0.0f))}; }
    static L Lt(L a, L b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    static L Le(L a, L b) { return {_mm_cmple_ps(a.v, b.v)}; }
    static L Gt(L a, L b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
    static L Ge(L a, L b) { return {_mm_cmpge_ps(a.v, b.v)}; }
    static L Eq(L a, L b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
    static L NotLt(L a, L b) { return {_mm_cmpnlt_ps(a.v, b.v)}; }
    static L Unordered(L a) { return {_mm_cmpunord_ps(a.v, a.v)}; }
    static L Or(L a, L b) { return {_mm_or_ps(a.v, b.v)}; }
    static L Select(L mask, L ifTrue, L ifFalse)
    {
      return {_mm_or_ps(_mm_and_ps(mask.v, ifTrue.v), _mm_andnot_ps(mask.v, ifFalse.v))};
    }
    static bool Any(L mask) { return _mm_movemask_ps(mask.v) != 0; }
    static bool All(L mask) { return _mm_movemask_ps(mask.v) == 0xF; }

    static L ToFloat(I n) { return {_mm_cvtepi32_ps(n)}; }
    static I AddInt(I n, int k) { return _mm_add_epi32(n, _mm_set1_epi32(k)); }
    static I AndInt(I n, int k) { return _mm_and_si128(n, _mm_set1_epi32(k)); }
    static L IntNonZero(I n)
    {
      return {_mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_set1_epi32(-1)))};
    }
    static L IntNegative(I n) { return {_mm_castsi128_ps(_mm_cmplt_epi32(n, _mm_setzero_si128()))}; }
    static I Bits(L x) { return _mm_castps_si128(x.v); }
    static L FromBits(I n) { return {_mm_castsi128_ps(n)}; }
    static I ShiftLeft(I n, int k) { return _mm_sll_epi32(n, _mm_cvtsi32_si128(k)); }
    static I XorInt(I a, I b) { return _mm_xor_si128(a, b); }

    /// The processor's reciprocal estimate (relative error at most 1.5·2^-12; its bits vary between vendors).
    static L Reciprocal(L v) { return {_mm_rcp_ps(v.v)}; }

    /// The fraction of v above its truncated integer part: the Default build subtracts the converted integer, the
    /// 8-wide builds the value rounded toward zero (equal wherever the integer part fits 32 bits).
    static L TruncFraction(L v)
    {
#if MKERNEL_WIDE
      return v - L{_mm_round_ps(v.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)};
#else
      return v - ToFloat(TruncToInt32(v));
#endif
    }

#if MKERNEL_WIDE
    static L Fma(L a, L b, L c) { return {_mm_fmadd_ps(a.v, b.v, c.v)}; }
    static L Fms(L a, L b, L c) { return {_mm_fmsub_ps(a.v, b.v, c.v)}; }
    static L Fnma(L a, L b, L c) { return {_mm_fnmadd_ps(a.v, b.v, c.v)}; }
    static L RoundNearest(L v) { return {_mm_round_ps(v.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }
#endif

    /// A scalar function on every lane, lane 0 first.
    template <float (*f)(float)>
    static L PerLane(L v)
    {
      alignas(16) float t[4];
      _mm_store_ps(t, v.v);
      for (float& x : t)
        x = f(x);
      return {_mm_load_ps(t)};
    }

    /// A scalar function on the lanes set in `used`, lane 0 first; the other lanes keep v, for callers that select
    /// them away, and cost no call.
    template <float (*f)(float)>
    static L PerLaneWhere(L v, L used)
    {
      int const mask = _mm_movemask_ps(used.v);
      if (mask == 0)
        return v;
      alignas(16) float t[4];
      _mm_store_ps(t, v.v);
      for (int lane = 0; lane < 4; ++lane)
        if (mask & (1 << lane))
          t[lane] = f(t[lane]);
      return {_mm_load_ps(t)};
    }
  };

#if MKERNEL_WIDE
  template <>
  struct MLaneOps<MVec8F>
  {
    using L = MVec8F;
    using I = __m256i;

    static L Abs(L x) { return {_mm256_and_ps(x.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))}; }
    static L SignBits(L x) { return {_mm256_and_ps(x.v, _mm256_set1_ps(-0.0f))}; }
    static L Lt(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
    static L Le(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
    static L Gt(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
    static L Ge(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GE_OQ)}; }
    static L Eq(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
    static L NotLt(L a, L b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_NLT_UQ)}; }
    static L Unordered(L a) { return {_mm256_cmp_ps(a.v, a.v, _CMP_UNORD_Q)}; }
    static L Or(L a, L b) { return {_mm256_or_ps(a.v, b.v)}; }
    static L Select(L mask, L ifTrue, L ifFalse) { return {_mm256_blendv_ps(ifFalse.v, ifTrue.v, mask.v)}; }
    static bool Any(L mask) { return _mm256_movemask_ps(mask.v) != 0; }
    static bool All(L mask) { return _mm256_movemask_ps(mask.v) == 0xFF; }

    static L ToFloat(I n) { return {_mm256_cvtepi32_ps(n)}; }
    static I AddInt(I n, int k) { return _mm256_add_epi32(n, _mm256_set1_epi32(k)); }
    static I AndInt(I n, int k) { return _mm256_and_si256(n, _mm256_set1_epi32(k)); }
    static L IntNonZero(I n)
    {
      return {
          _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(n, _mm256_setzero_si256()), _mm256_set1_epi32(-1)))};
    }
    static L IntNegative(I n) { return {_mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_setzero_si256(), n))}; }
    static I Bits(L x) { return _mm256_castps_si256(x.v); }
    static L FromBits(I n) { return {_mm256_castsi256_ps(n)}; }
    static I ShiftLeft(I n, int k) { return _mm256_sll_epi32(n, _mm_cvtsi32_si128(k)); }
    static I XorInt(I a, I b) { return _mm256_xor_si256(a, b); }

    static L Reciprocal(L v) { return {_mm256_rcp_ps(v.v)}; }
    static L TruncFraction(L v) { return v - L{_mm256_round_ps(v.v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)}; }

    static L Fma(L a, L b, L c) { return {_mm256_fmadd_ps(a.v, b.v, c.v)}; }
    static L Fms(L a, L b, L c) { return {_mm256_fmsub_ps(a.v, b.v, c.v)}; }
    static L Fnma(L a, L b, L c) { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
    static L RoundNearest(L v) { return {_mm256_round_ps(v.v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)}; }

    template <float (*f)(float)>
    static L PerLane(L v)
    {
      alignas(32) float t[8];
      _mm256_store_ps(t, v.v);
      for (float& x : t)
        x = f(x);
      return {_mm256_load_ps(t)};
    }
  };
#endif

  /// Double lanes: two (MVec2D) or four (MVec4D). Their 32-bit integers (from TruncToInt32) sit in one 128-bit
  /// vector, the low two or all four lanes; masks made from them are widened to the double lanes.
  template <>
  struct MLaneOps<MVec2D>
  {
    using L = MVec2D;
    using I = __m128i;

    static L Abs(L x) { return {_mm_and_pd(x.v, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)))}; }
    static L SignBits(L x) { return {_mm_and_pd(x.v, _mm_set1_pd(-0.0))}; }
    static L Lt(L a, L b) { return {_mm_cmplt_pd(a.v, b.v)}; }
    static L Eq(L a, L b) { return {_mm_cmpeq_pd(a.v, b.v)}; }
    static L Unordered(L a) { return {_mm_cmpunord_pd(a.v, a.v)}; }
    static L Or(L a, L b) { return {_mm_or_pd(a.v, b.v)}; }
    static L Select(L mask, L ifTrue, L ifFalse)
    {
      return {_mm_or_pd(_mm_and_pd(mask.v, ifTrue.v), _mm_andnot_pd(mask.v, ifFalse.v))};
    }
    static bool Any(L mask) { return _mm_movemask_pd(mask.v) != 0; }

    static L ToDouble(I n) { return {_mm_cvtepi32_pd(n)}; }
    static I AddInt(I n, int k) { return _mm_add_epi32(n, _mm_set1_epi32(k)); }
    static I AndInt(I n, int k) { return _mm_and_si128(n, _mm_set1_epi32(k)); }

#if MKERNEL_WIDE
    /// The 32-bit lanes sign-extended to the two 64-bit lanes (SSE4.1, part of every 8-wide build).
    static __m128i Widen(I n) { return _mm_cvtepi32_epi64(n); }
    static L IntNonZero(I n)
    {
      return {_mm_castsi128_pd(Widen(_mm_xor_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_set1_epi32(-1))))};
    }
    static L IntNegative(I n) { return {_mm_castsi128_pd(Widen(_mm_cmplt_epi32(n, _mm_setzero_si128())))}; }
    /// Bit `bit` of each integer lane moved to the sign bit of its double lane (other bits arbitrary).
    static L IntBitAsSign(I n, int bit) { return {_mm_castsi128_pd(_mm_sll_epi64(Widen(n), _mm_cvtsi32_si128(63 - bit)))}; }

    static L Fma(L a, L b, L c) { return {_mm_fmadd_pd(a.v, b.v, c.v)}; }
    static L Fms(L a, L b, L c) { return {_mm_fmsub_pd(a.v, b.v, c.v)}; }
#endif
  };

#if MKERNEL_WIDE
  template <>
  struct MLaneOps<MVec4D>
  {
    using L = MVec4D;
    using I = __m128i;

    static L Abs(L x) { return {_mm256_and_pd(x.v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)))}; }
    static L SignBits(L x) { return {_mm256_and_pd(x.v, _mm256_set1_pd(-0.0))}; }
    static L Lt(L a, L b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
    static L Eq(L a, L b) { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
    static L Unordered(L a) { return {_mm256_cmp_pd(a.v, a.v, _CMP_UNORD_Q)}; }
    static L Or(L a, L b) { return {_mm256_or_pd(a.v, b.v)}; }
    static L Select(L mask, L ifTrue, L ifFalse) { return {_mm256_blendv_pd(ifFalse.v, ifTrue.v, mask.v)}; }
    static bool Any(L mask) { return _mm256_movemask_pd(mask.v) != 0; }

    static L ToDouble(I n) { return {_mm256_cvtepi32_pd(n)}; }
    static I AddInt(I n, int k) { return _mm_add_epi32(n, _mm_set1_epi32(k)); }
    static I AndInt(I n, int k) { return _mm_and_si128(n, _mm_set1_epi32(k)); }

    static __m256i Widen(I n) { return _mm256_cvtepi32_epi64(n); }
    static L IntNonZero(I n)
    {
      return {_mm256_castsi256_pd(Widen(_mm_xor_si128(_mm_cmpeq_epi32(n, _mm_setzero_si128()), _mm_set1_epi32(-1))))};
    }
    static L IntNegative(I n) { return {_mm256_castsi256_pd(Widen(_mm_cmplt_epi32(n, _mm_setzero_si128())))}; }
    static L IntBitAsSign(I n, int bit) { return {_mm256_castsi256_pd(_mm256_sll_epi64(Widen(n), _mm_cvtsi32_si128(63 - bit)))}; }

    static L Fma(L a, L b, L c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
    static L Fms(L a, L b, L c) { return {_mm256_fmsub_pd(a.v, b.v, c.v)}; }
  };
#endif

  /// n/d on every lane without a division: the reciprocal estimate r of d refined by one Newton step,
  /// q0 = n·r, q = q0 + r·(n − d·q0). The 8-wide builds fuse both operations of the step. Within a few units of
  /// the last place of the true quotient; single samples divide exactly instead.
  template <typename L>
  L RefinedQuotient(L n, L d)
  {
    using O = MLaneOps<L>;
    L const r = O::Reciprocal(d);
    L const q0 = n * r;
#if MKERNEL_WIDE
    return O::Fnma(r, O::Fms(d, q0, n), q0);
#else
    return (n - d * q0) * r + q0;
#endif
  }
}
