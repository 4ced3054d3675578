#pragma once

// Lane types of the kernel builds. Included by kernel sources after MKernelBuild.h; everything here lives in the
// build's namespace. MVec4F and MVec2D exist in every build (SSE2 only in the Default build), MVec8F and MVec4D in
// the 8-wide builds.

#include "audio/kernels/MKernelBuild.h"

#include <immintrin.h>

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
}
