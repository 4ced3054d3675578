#pragma once

// Operations shared by the mixing and panorama kernels. Each per-sample formula is written once, as a template over
// the element type, and runs on a float in the scalar loops and on the build's lanes in the vector blocks, so both
// paths round alike. Everything lives in the build's namespace (see MKernelBuild.h).

#include "audio/kernels/MKernelLanes.h"

#include <initializer_list>
#include <type_traits>

namespace MKERNEL_NS::MixOps
{
  using Lane = MWidestFloatLane;

  template <typename T>
  using Tag = std::type_identity<T>;

  // The multiply-adds a build contracts (MulAddAsBuild, NegMulAddAsBuild, MulSubAsBuild) fuse in the 8-wide builds
  // and round product and sum separately in the Default build; plain `*` and `+` stay two roundings in every build
  // (-ffp-contract=off).

  /// `ifNonNegative` where p ≥ 0 (true for +0 and −0, false for NaN), else `otherwise`; lane by lane.
  inline float SelectNonNegative(float p, float ifNonNegative, float otherwise)
  {
    return p >= 0.0f ? ifNonNegative : otherwise;
  }
  inline MVec4F SelectNonNegative(MVec4F p, MVec4F ifNonNegative, MVec4F otherwise)
  {
    __m128 mask = _mm_cmpge_ps(p.v, _mm_setzero_ps());
    return {_mm_or_ps(_mm_and_ps(mask, ifNonNegative.v), _mm_andnot_ps(mask, otherwise.v))};
  }
#if MKERNEL_WIDE
  inline MVec8F SelectNonNegative(MVec8F p, MVec8F ifNonNegative, MVec8F otherwise)
  {
    return {_mm256_blendv_ps(otherwise.v, ifNonNegative.v, _mm256_cmp_ps(p.v, _mm256_setzero_ps(), _CMP_GE_OQ))};
  }
#endif

  /// Lane::Width starting values start + k·step (k = 0, 1, ...): product then sum in the Default build, fused in
  /// the 8-wide builds.
  inline Lane RampLanes(float start, float step)
  {
#if MKERNEL_WIDE
    return MulAddAsBuild(Lane{_mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0)}, Lane::Set1(step), Lane::Set1(start));
#else
    return MulAddAsBuild(Lane{_mm_set_ps(3, 2, 1, 0)}, Lane::Set1(step), Lane::Set1(start));
#endif
  }

  /// Half a float lane of doubles: two in the Default build, four in the 8-wide builds.
  struct HalfD
  {
#if MKERNEL_WIDE
    static constexpr int Width = 4;
    __m256d v;
    static HalfD Set1(double x) { return {_mm256_set1_pd(x)}; }
    static HalfD Iota(double first) { return {_mm256_set_pd(first + 3, first + 2, first + 1, first)}; }
    friend HalfD operator+(HalfD a, HalfD b) { return {_mm256_add_pd(a.v, b.v)}; }
    friend HalfD operator-(HalfD a, HalfD b) { return {_mm256_sub_pd(a.v, b.v)}; }
    friend HalfD operator*(HalfD a, HalfD b) { return {_mm256_mul_pd(a.v, b.v)}; }
    friend HalfD operator/(HalfD a, HalfD b) { return {_mm256_div_pd(a.v, b.v)}; }
    friend HalfD Sqrt(HalfD a) { return {_mm256_sqrt_pd(a.v)}; }
    friend HalfD MulAddAsBuild(HalfD a, HalfD b, HalfD c) { return {_mm256_fmadd_pd(a.v, b.v, c.v)}; }
    friend HalfD NegMulAddAsBuild(HalfD a, HalfD b, HalfD c) { return {_mm256_fnmadd_pd(a.v, b.v, c.v)}; }
    /// Rounded to float and back, lane by lane.
    friend HalfD RoundToFloat(HalfD a) { return {_mm256_cvtps_pd(_mm256_cvtpd_ps(a.v))}; }
#else
    static constexpr int Width = 2;
    __m128d v;
    static HalfD Set1(double x) { return {_mm_set1_pd(x)}; }
    static HalfD Iota(double first) { return {_mm_set_pd(first + 1, first)}; }
    friend HalfD operator+(HalfD a, HalfD b) { return {_mm_add_pd(a.v, b.v)}; }
    friend HalfD operator-(HalfD a, HalfD b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend HalfD operator*(HalfD a, HalfD b) { return {_mm_mul_pd(a.v, b.v)}; }
    friend HalfD operator/(HalfD a, HalfD b) { return {_mm_div_pd(a.v, b.v)}; }
    friend HalfD Sqrt(HalfD a) { return {_mm_sqrt_pd(a.v)}; }
    friend HalfD MulAddAsBuild(HalfD a, HalfD b, HalfD c) { return a * b + c; }
    friend HalfD NegMulAddAsBuild(HalfD a, HalfD b, HalfD c) { return c - a * b; }
    friend HalfD RoundToFloat(HalfD a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }
#endif
  };

  /// The float lane made of two halves rounded from double, `low` in the first lanes.
  inline Lane ToFloat(HalfD low, HalfD high)
  {
#if MKERNEL_WIDE
    return {_mm256_set_m128(_mm256_cvtpd_ps(high.v), _mm256_cvtpd_ps(low.v))};
#else
    return {_mm_movelh_ps(_mm_cvtpd_ps(low.v), _mm_cvtpd_ps(high.v))};
#endif
  }

  /// A ramp start + i·step held in double, one float lane wide: lane k starts at start + k·step (product then sum
  /// in the Default build, fused in the 8-wide builds) and every lane advances by Lane::Width·step.
  struct DoubleRamp
  {
    HalfD low, high, advance;

    DoubleRamp(double start, double step)
        : low(MulAddAsBuild(HalfD::Iota(0), HalfD::Set1(step), HalfD::Set1(start))),
          high(MulAddAsBuild(HalfD::Iota(HalfD::Width), HalfD::Set1(step), HalfD::Set1(start))),
          advance(HalfD::Set1(Lane::Width * step))
    {
    }

    void Advance()
    {
      low = low + advance;
      high = high + advance;
    }
  };

  /// True when the vector blocks give the sequential result: no output starts less than one step after an input,
  /// and no two outputs start less than one step apart (identical arrays are fine: the blocks read every input of
  /// a sample before writing, and store the outputs in the sequential order).
  inline bool VectorSafe(std::initializer_list<void const*> outputs, std::initializer_list<void const*> inputs,
                         std::size_t stepBytes)
  {
    for (void const* out : outputs)
    {
      for (void const* in : inputs)
        if (in != nullptr && StartsWithinStep(out, in, stepBytes))
          return false;
      for (void const* other : outputs)
        if (StartsWithinStep(out, other, stepBytes))
          return false;
    }
    return true;
  }

  /// Runs `body(Tag<Lane>, i)` over whole steps of `step` elements when `count` reaches `threshold` and the vector
  /// part is allowed, then `body(Tag<float>, i)` for each remaining element in index order.
  template <int threshold, int step, typename Body>
  void RunBlocks(int count, bool vectorAllowed, Body const& body)
  {
    static_assert(step % Lane::Width == 0);
    int i = 0;
    if (count >= threshold && vectorAllowed)
      for (; count - i >= step; i += step)
        for (int k = 0; k < step; k += Lane::Width)
          body(Tag<Lane>{}, i + k);
    for (; i < count; ++i)
      body(Tag<float>{}, i);
  }
}
