// Float arithmetic and ramp kernels, one source for the three builds.
#include "audio/kernels/MKernelLanes.h"

#include <math.h>

namespace MKERNEL_NS::ArrayArithmetic
{
  namespace
  {
    using Lane = MWidestFloatLane;

    /// Vector threshold and elements per vector step. Below the threshold, or when the arrays fail the overlap test,
    /// the whole block runs in the scalar loop. Only the ramp kernels compute differently on the two paths, but the
    /// figures are kept exact for all.
    struct Blocking
    {
      int threshold;
      int step;
    };

#if MKERNEL_WIDE
    constexpr Blocking Plain{32, 32};
    constexpr Blocking Mod1Steps{32, 32};
    constexpr Blocking Multiply2DstSteps{32, 32};
    constexpr Blocking Multiply2DstAddSteps{16, 16};
    constexpr Blocking MultiplyArrays2DstSteps{24, 16};
    constexpr Blocking MultiplyArrays2DstAddSteps{24, 16};
#else
    constexpr Blocking Plain{8, 8};
    constexpr Blocking Mod1Steps{4, 4};
    constexpr Blocking Multiply2DstSteps{12, 8};
    constexpr Blocking Multiply2DstAddSteps{12, 4};
    constexpr Blocking MultiplyArrays2DstSteps{20, 8};
    constexpr Blocking MultiplyArrays2DstAddSteps{16, 4};
#endif

    // Min and Max pick operands in the scalar loop as the lane instructions do, so both paths treat ±0 (and NaN)
    // alike.
    template <typename T>
    T Clamp(T x, T low, T high)
    {
      return Max(Min(x, high), low);
    }

#if MKERNEL_WIDE
    float Floor(float x) { return _mm_cvtss_f32(_mm_floor_ss(_mm_set_ss(x), _mm_set_ss(x))); }
    Lane Floor(Lane x) { return {_mm256_floor_ps(x.v)}; }
#else
    // The baseline has no rounding instruction. Below 2^23 in magnitude the truncated integer, less one where it lies
    // above x, is floor(x) exactly, with x's sign kept so that -0 stays -0; from 2^23 on (and for NaN and the
    // infinities) every float is its own floor. So the lanes equal floorf without a call per element.
    float Floor(float x) { return floorf(x); }
    Lane Floor(Lane x)
    {
      using Ops = MLaneOps<Lane>;
      Lane const magnitude = Ops::Abs(x);
      Lane const small = Ops::Lt(magnitude, Splat<Lane>(8388608.0f));
      // Lanes of 2^23 and more are not converted, so no conversion sees a value outside the int range.
      Lane const clamped = Ops::Select(small, x, Splat<Lane>(0.0f));
      Lane const truncated = {_mm_cvtepi32_ps(_mm_cvttps_epi32(clamped.v))};
      Lane const above = Ops::Gt(truncated, clamped);
      Lane const floor = truncated - (above & Splat<Lane>(1.0f));
      Lane const signed_ = Ops::Or(floor, Ops::SignBits(x));
      return Ops::Select(small, signed_, x);
    }
#endif

    /// An output that is not read may take the vector part unless it starts less than one step after an input:
    /// a step loads its inputs before it stores, so it would read what the plain loop had already overwritten.
    template <Blocking b>
    bool WriteOnlyAllows(float const* dst, float const* src)
    {
      return !StartsWithinStep(dst, src, static_cast<std::size_t>(b.step) * sizeof(float));
    }

    /// An output that is also read takes the vector part only if it shares no element with the other array, or is it.
    bool ReadAllows(float const* dst, float const* src, int count)
    {
      return !PartlyOverlaps(dst, src, static_cast<std::size_t>(count) * sizeof(float));
    }

    /// Runs `vector(i)` on lane groups from index 0 in whole steps when the block reaches the threshold and the arrays
    /// allow it, then `scalar(i)` on the rest in increasing order. A count of 0 or less does nothing.
    template <Blocking b, typename Vector, typename Scalar>
    void Run(int count, bool vectorAllowed, Vector const& vector, Scalar const& scalar)
    {
      int i = 0;
      if (count >= b.threshold && vectorAllowed)
        for (; count - i >= b.step; i += b.step)
        {
#pragma GCC unroll 4
          for (int k = 0; k < b.step; k += Lane::Width)
            vector(i + k);
        }
      for (; i < count; ++i)
        scalar(i);
    }

    /// dst[i] = op(src[i]).
    template <Blocking b, typename Op>
    void Map(float* dst, float const* src, int count, Op const& op)
    {
      Run<b>(
        count, WriteOnlyAllows<b>(dst, src), [&](int i) { op(Lane::Load(src + i)).Store(dst + i); },
        [&](int i) { dst[i] = op(src[i]); });
    }

    /// dst[i] = op(dst[i], src[i]).
    template <Blocking b, typename Op>
    void Accumulate(float* dst, float const* src, int count, Op const& op)
    {
      Run<b>(
        count, count > 0 && ReadAllows(dst, src, count),
        [&](int i) { op(Lane::Load(dst + i), Lane::Load(src + i)).Store(dst + i); },
        [&](int i) { dst[i] = op(dst[i], src[i]); });
    }

    // Ramp lanes. The running sums are doubles; each value is rounded to float once, where it is used.
#if MKERNEL_WIDE
    /// Lanes 0-3 and 4-7 start at fma(k, step, start); every later group of 4 is the group 8 elements earlier plus
    /// 8·step.
    struct RampLanes
    {
      __m256d low, high, increment;

      RampLanes(double start, double step)
        : low(_mm256_fmadd_pd(_mm256_set_pd(3, 2, 1, 0), _mm256_set1_pd(step), _mm256_set1_pd(start))),
          high(_mm256_fmadd_pd(_mm256_set_pd(7, 6, 5, 4), _mm256_set1_pd(step), _mm256_set1_pd(start))),
          increment(_mm256_set1_pd(8 * step))
      {
      }

      Lane Next()
      {
        Lane values{_mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low))};
        low = _mm256_add_pd(low, increment);
        high = _mm256_add_pd(high, increment);
        return values;
      }
    };

    /// The scalar loop after n vector elements restarts at fma(n, step, start).
    double RampRestart(double start, double step, int n)
    {
      return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(n), _mm_set_sd(step), _mm_set_sd(start)));
    }
#else
    /// The first group of 4 lanes starts at start + k·step (product, then sum); every later group is the previous
    /// one plus 4·step.
    struct RampLanes
    {
      __m128d low, high, increment;

      RampLanes(double start, double step)
        : low(_mm_add_pd(_mm_mul_pd(_mm_set_pd(1, 0), _mm_set1_pd(step)), _mm_set1_pd(start))),
          high(_mm_add_pd(_mm_mul_pd(_mm_set_pd(3, 2), _mm_set1_pd(step)), _mm_set1_pd(start))),
          increment(_mm_set1_pd(4 * step))
      {
      }

      Lane Next()
      {
        Lane values{_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))};
        low = _mm_add_pd(low, increment);
        high = _mm_add_pd(high, increment);
        return values;
      }
    };

    /// The scalar loop after n vector elements restarts at start + n·step (product, then sum).
    double RampRestart(double start, double step, int n) { return start + n * step; }
#endif

    /// Runs a ramp kernel: `vector(i, ramp)` with the lanes' float ramp values over whole steps, then `scalar(i, r)`
    /// with the running double sum rounded to float, from start (whole block) or from the restart value.
    template <typename Vector, typename Scalar>
    void RunRamp(int count, bool vectorAllowed, double start, double step, Vector const& vector, Scalar const& scalar)
    {
      int i = 0;
      double r = start;
      if (count >= Plain.threshold && vectorAllowed)
      {
        RampLanes lanes(start, step);
        for (; count - i >= Plain.step; i += Plain.step)
        {
#pragma GCC unroll 4
          for (int k = 0; k < Plain.step; k += Lane::Width)
            vector(i + k, lanes.Next());
        }
        r = RampRestart(start, step, i);
      }
      for (; i < count; ++i, r += step)
        scalar(i, static_cast<float>(r));
    }

    bool IsAboveThresholdAbs(float const* src, int count, float threshold)
    {
      // Every element is tested on its own, so the lanes scan a group of vectors at a time (64 floats in the 8-wide
      // builds, 16 in the Default build) and stop after the group that holds a hit. The ordered compare keeps a NaN
      // (element or threshold) from ever counting as at or above.
      using Ops = MLaneOps<Lane>;
      Lane const t = Splat<Lane>(threshold);
      auto hit = [&](int i) { return Ops::Ge(ClearSign(Lane::Load(src + i)), t); };
      constexpr int vectors = MKERNEL_WIDE ? 8 : 4;
      constexpr int group = vectors * Lane::Width;
      int i = 0;
      for (; count - i >= group; i += group)
      {
        Lane even = hit(i), odd = hit(i + Lane::Width);
#pragma GCC unroll 8
        for (int v = 2; v < vectors; v += 2)
        {
          even = Ops::Or(even, hit(i + v * Lane::Width));
          odd = Ops::Or(odd, hit(i + (v + 1) * Lane::Width));
        }
        if (Ops::Any(Ops::Or(even, odd)))
          return true;
      }
      for (; count - i >= Lane::Width; i += Lane::Width)
        if (Ops::Any(hit(i)))
          return true;
      for (; i < count; ++i)
        if (ClearSign(src[i]) >= threshold)
          return true;
      return false;
    }

    void NegI(float* values, int count)
    {
      Run<Plain>(
        count, true, [&](int i) { FlipSign(Lane::Load(values + i)).Store(values + i); },
        [&](int i) { values[i] = FlipSign(values[i]); });
    }

    void CopyIncreasing(float* dst, int count, double start, double step)
    {
      RunRamp(
        count, true, start, step, [&](int i, Lane r) { r.Store(dst + i); }, [&](int i, float r) { dst[i] = r; });
    }

    void Mod1(float* dst, float const* src, int count)
    {
      Map<Mod1Steps>(dst, src, count, [](auto x) { return x - Floor(x); });
    }

    void SubtractFrom(float* dst, float const* src, int count, float value)
    {
      Map<Plain>(dst, src, count, [=](auto x) { return Splat<decltype(x)>(value) - x; });
    }

    void Limit(float* dst, float const* src, int count, float low, float high)
    {
      Map<Plain>(dst, src, count, [=](auto x) {
        using T = decltype(x);
        return Clamp(x, Splat<T>(low), Splat<T>(high));
      });
    }

    /// Limit, except that NaN becomes 0 rather than an end of the range. The output guard runs on every short piece
    /// of a split block: what whole steps leave takes single lanes before the plain rest, element for element the
    /// same operation.
    // NaN to 0, anything else clamped into [low, high]; lanes and single floats alike.
    template <typename T>
    T LimitNaNToZeroOp(T x, float low, float high)
    {
      T const limited = Clamp(x, Splat<T>(low), Splat<T>(high));
      if constexpr (std::is_same_v<T, float>)
        return x == x ? limited : 0.0f;
      else
        return limited & MLaneOps<T>::Eq(x, x);
    }

    // The largest lane of non-negative lanes without NaN: the order of the folds cannot change it.
    float LargestLane(MVec4F m)
    {
      __m128 v = _mm_max_ps(m.v, _mm_movehl_ps(m.v, m.v));
      v = _mm_max_ss(v, _mm_shuffle_ps(v, v, 1));
      return _mm_cvtss_f32(v);
    }
#if MKERNEL_WIDE
    float LargestLane(MVec8F m)
    {
      return LargestLane(MVec4F{_mm_max_ps(_mm256_castps256_ps128(m.v), _mm256_extractf128_ps(m.v, 1))});
    }
#endif

    void LimitNaNToZero(float* dst, float const* src, int count, float low, float high)
    {
      auto const op = [=](auto x) { return LimitNaNToZeroOp(x, low, high); };
      auto const lane = [&](int k) { op(Lane::Load(src + k)).Store(dst + k); };
      int i = 0;
      if (count > 0 && WriteOnlyAllows<Plain>(dst, src))
      {
        i = count >= Plain.threshold ? count / Plain.step * Plain.step : 0;
        Run<Plain>(i, true, lane, [](int) {});
        for (; count - i >= Lane::Width; i += Lane::Width)
          lane(i);
      }
      for (; i < count; ++i)
        dst[i] = op(src[i]);
    }

    // In place; the peak is taken from the values as they are stored, so it is exactly what a scan of the outputs
    // afterwards finds.
    float LimitNaNToZeroChannelsPeak(float* const* x, int channels, int count, float low, float high)
    {
      constexpr int W = Lane::Width;
      Lane const zero = Splat<Lane>(0.0f);
      Lane p0 = zero, p1 = zero;
      float rest = 0.0f;
      for (int c = 0; c < channels; ++c)
      {
        float* channel = x[c];
        if (!channel)
          continue;
        auto lane = [&](int k, Lane& peak) {
          Lane const v = LimitNaNToZeroOp(Lane::Load(channel + k), low, high);
          v.Store(channel + k);
          peak = Max(ClearSign(v), peak);
        };
        int i = 0;
        for (; count - i >= 4 * W; i += 4 * W)
        {
          lane(i, p0);
          lane(i + W, p1);
          lane(i + 2 * W, p0);
          lane(i + 3 * W, p1);
        }
        for (; count - i >= W; i += W)
          lane(i, p0);
        for (; i < count; ++i)
        {
          float const v = LimitNaNToZeroOp(channel[i], low, high);
          channel[i] = v;
          rest = Max(ClearSign(v), rest);
        }
      }
      return Max(LargestLane(Max(p0, p1)), rest);
    }

    // Max(|x|, m) keeps m where x is NaN, so a NaN sample is passed over; four running maxima break the dependency
    // chain of one.
    float PeakMagnitudeChannels(float const* const* x, int channels, int count)
    {
      constexpr int W = Lane::Width;
      Lane const zero = Splat<Lane>(0.0f);
      Lane m0 = zero, m1 = zero, m2 = zero, m3 = zero;
      float rest = 0.0f;
      for (int c = 0; c < channels; ++c)
      {
        float const* p = x[c];
        if (!p)
          continue;
        int i = 0;
        for (; count - i >= 4 * W; i += 4 * W)
        {
          m0 = Max(ClearSign(Lane::Load(p + i)), m0);
          m1 = Max(ClearSign(Lane::Load(p + i + W)), m1);
          m2 = Max(ClearSign(Lane::Load(p + i + 2 * W)), m2);
          m3 = Max(ClearSign(Lane::Load(p + i + 3 * W)), m3);
        }
        for (; count - i >= W; i += W)
          m0 = Max(ClearSign(Lane::Load(p + i)), m0);
        for (; i < count; ++i)
          rest = Max(ClearSign(p[i]), rest);
      }
      return Max(LargestLane(Max(Max(m0, m1), Max(m2, m3))), rest);
    }

    void Multiply(float* dst, float const* src, int count, float gain)
    {
      Map<Plain>(dst, src, count, [=](auto x) { return x * Splat<decltype(x)>(gain); });
    }

    void MultiplyIncreasing(float* dst, float const* src, int count, double gain, double gainStep)
    {
      RunRamp(
        count, WriteOnlyAllows<Plain>(dst, src), gain, gainStep,
        [&](int i, Lane r) { (r * Lane::Load(src + i)).Store(dst + i); }, [&](int i, float r) { dst[i] = r * src[i]; });
    }

    void MultiplyAdd(float* dst, float const* src, int count, float gain)
    {
      Accumulate<Plain>(dst, src, count, [=](auto d, auto x) { return MulAddAsBuild(x, Splat<decltype(x)>(gain), d); });
    }

    void MultiplyAddIncreasing(float* dst, float const* src, int count, double gain, double gainStep)
    {
      RunRamp(
        count, count > 0 && ReadAllows(dst, src, count), gain, gainStep,
        [&](int i, Lane r) { MulAddAsBuild(r, Lane::Load(src + i), Lane::Load(dst + i)).Store(dst + i); },
        [&](int i, float r) { dst[i] = MulAddAsBuild(r, src[i], dst[i]); });
    }

    void AddThenMultiply(float* dst, float const* src, int count, float offset, float factor)
    {
      Map<Plain>(dst, src, count, [=](auto x) {
        using T = decltype(x);
        return (x + Splat<T>(offset)) * Splat<T>(factor);
      });
    }

    void AddThenMultiplyAndLimit(float* dst, float const* src, int count, float offset, float factor, float low,
                                 float high)
    {
      Map<Plain>(dst, src, count, [=](auto x) {
        using T = decltype(x);
        return Clamp((x + Splat<T>(offset)) * Splat<T>(factor), Splat<T>(low), Splat<T>(high));
      });
    }

    void MultiplyThenAdd(float* dst, float const* src, int count, float factor, float offset)
    {
      Map<Plain>(dst, src, count, [=](auto x) {
        using T = decltype(x);
        return MulAddAsBuild(x, Splat<T>(factor), Splat<T>(offset));
      });
    }

    // Two outputs: the product is formed once per element and stored (or added) to dstA first, then to dstB. dstB
    // is loaded only after dstA is stored, so dstA == dstB adds the product twice on both paths; partly overlapping
    // outputs take the scalar loop.
    bool TwoOutputsAllow(float const* dstA, float const* dstB, int count)
    {
      return count > 0 && !PartlyOverlaps(dstA, dstB, static_cast<std::size_t>(count) * sizeof(float));
    }

    void Multiply2Dst(float* dstA, float* dstB, float const* src, int count, float gain)
    {
      constexpr Blocking b = Multiply2DstSteps;
      Run<b>(
        count,
        TwoOutputsAllow(dstA, dstB, count) && WriteOnlyAllows<b>(dstA, src) && WriteOnlyAllows<b>(dstB, src),
        [&](int i) {
          Lane p = Lane::Load(src + i) * Lane::Set1(gain);
          p.Store(dstA + i);
          p.Store(dstB + i);
        },
        [&](int i) {
          float p = src[i] * gain;
          dstA[i] = p;
          dstB[i] = p;
        });
    }

    void Multiply2DstAdd(float* dstA, float* dstB, float const* src, int count, float gain)
    {
      constexpr Blocking b = Multiply2DstAddSteps;
      Run<b>(
        count,
        TwoOutputsAllow(dstA, dstB, count) && ReadAllows(dstA, src, count) && ReadAllows(dstB, src, count),
        [&](int i) {
          Lane p = Lane::Load(src + i) * Lane::Set1(gain);
          (Lane::Load(dstA + i) + p).Store(dstA + i);
          (Lane::Load(dstB + i) + p).Store(dstB + i);
        },
        [&](int i) {
          float p = src[i] * gain;
          dstA[i] = dstA[i] + p;
          dstB[i] = dstB[i] + p;
        });
    }

    void MultiplyArrays2Dst(float* dstA, float* dstB, float const* srcA, float const* srcB, int count)
    {
      constexpr Blocking b = MultiplyArrays2DstSteps;
      Run<b>(
        count,
        TwoOutputsAllow(dstA, dstB, count) && WriteOnlyAllows<b>(dstA, srcA) && WriteOnlyAllows<b>(dstA, srcB) &&
          WriteOnlyAllows<b>(dstB, srcA) && WriteOnlyAllows<b>(dstB, srcB),
        [&](int i) {
          Lane p = Lane::Load(srcA + i) * Lane::Load(srcB + i);
          p.Store(dstA + i);
          p.Store(dstB + i);
        },
        [&](int i) {
          float p = srcA[i] * srcB[i];
          dstA[i] = p;
          dstB[i] = p;
        });
    }

    void MultiplyArrays2DstAdd(float* dstA, float* dstB, float const* srcA, float const* srcB, int count)
    {
      constexpr Blocking b = MultiplyArrays2DstAddSteps;
      Run<b>(
        count,
        TwoOutputsAllow(dstA, dstB, count) && ReadAllows(dstA, srcA, count) && ReadAllows(dstA, srcB, count) &&
          ReadAllows(dstB, srcA, count) && ReadAllows(dstB, srcB, count),
        [&](int i) {
          Lane p = Lane::Load(srcA + i) * Lane::Load(srcB + i);
          (Lane::Load(dstA + i) + p).Store(dstA + i);
          (Lane::Load(dstB + i) + p).Store(dstB + i);
        },
        [&](int i) {
          float p = srcA[i] * srcB[i];
          dstA[i] = dstA[i] + p;
          dstB[i] = dstB[i] + p;
        });
    }

    void MultiplyArraysMul(float* dst, float const* srcA, float const* srcB, int count, float gain)
    {
      Run<Plain>(
        count, WriteOnlyAllows<Plain>(dst, srcA) && WriteOnlyAllows<Plain>(dst, srcB),
        [&](int i) { (Lane::Load(srcA + i) * Lane::Set1(gain) * Lane::Load(srcB + i)).Store(dst + i); },
        [&](int i) { dst[i] = srcA[i] * gain * srcB[i]; });
    }

    void MultiplyArraysMulAdd(float* dst, float const* srcA, float const* srcB, int count, float gain)
    {
      Run<Plain>(
        count, count > 0 && ReadAllows(dst, srcA, count) && ReadAllows(dst, srcB, count),
        [&](int i) {
          Lane t = Lane::Load(srcA + i) * Lane::Set1(gain);
          MulAddAsBuild(t, Lane::Load(srcB + i), Lane::Load(dst + i)).Store(dst + i);
        },
        [&](int i) { dst[i] = MulAddAsBuild(srcA[i] * gain, srcB[i], dst[i]); });
    }
  }
}

namespace Arith = MKERNEL_NS::ArrayArithmetic;

bool MKERNEL_NAME(MArray_IsAboveThresholdAbs_Float)(float const* src, int count, float threshold)
{
  return Arith::IsAboveThresholdAbs(src, count, threshold);
}

void MKERNEL_NAME(MArray_NegI_Float)(float* values, int count) { Arith::NegI(values, count); }

void MKERNEL_NAME(MArray_CopyIncreasing_Float)(float* dst, int count, double start, double step)
{
  Arith::CopyIncreasing(dst, count, start, step);
}

void MKERNEL_NAME(MArray_Mod1_Float)(float* dst, float const* src, int count) { Arith::Mod1(dst, src, count); }

void MKERNEL_NAME(MArray_SubtractFrom_Float)(float* dst, float const* src, int count, float value)
{
  Arith::SubtractFrom(dst, src, count, value);
}

void MKERNEL_NAME(MArray_Limit_Float)(float* dst, float const* src, int count, float low, float high)
{
  Arith::Limit(dst, src, count, low, high);
}

void MKERNEL_NAME(MArray_LimitNaNToZero_Float)(float* dst, float const* src, int count, float low, float high)
{
  Arith::LimitNaNToZero(dst, src, count, low, high);
}

// Flattened as the multi-channel multiply below: a module's two channels cost one call.
[[gnu::flatten]] void MKERNEL_NAME(MArray_LimitNaNToZeroChannels_Float)(float* const* x, int channels, int count,
                                                                       float low, float high)
{
  for (int c = 0; c < channels; ++c)
    if (float* channel = x[c])
      Arith::LimitNaNToZero(channel, channel, count, low, high);
}

[[gnu::flatten]] float MKERNEL_NAME(MArray_LimitNaNToZeroChannelsPeak_Float)(float* const* x, int channels, int count,
                                                                            float low, float high)
{
  return Arith::LimitNaNToZeroChannelsPeak(x, channels, count, low, high);
}

[[gnu::flatten]] float MKERNEL_NAME(MArray_PeakMagnitudeChannels_Float)(float const* const* x, int channels, int count)
{
  return Arith::PeakMagnitudeChannels(x, channels, count);
}

void MKERNEL_NAME(MArray_Multiply_Float)(float* dst, float const* src, int count, float gain)
{
  Arith::Multiply(dst, src, count, gain);
}

// Flattened: the whole per-channel loop inlined, so a block of a few channels costs one call.
[[gnu::flatten]] void MKERNEL_NAME(MArray_MultiplyChannels_Float)(float* const* dst, float const* const* src,
                                                                  int channels, int count, float gain)
{
  for (int c = 0; c < channels; ++c)
    Arith::Multiply(dst[c], src[c], count, gain);
}

void MKERNEL_NAME(MArray_MultiplyIncreasing_Float)(float* dst, float const* src, int count, double gain,
                                                   double gainStep)
{
  Arith::MultiplyIncreasing(dst, src, count, gain, gainStep);
}

void MKERNEL_NAME(MArray_MultiplyAdd_Float)(float* dst, float const* src, int count, float gain)
{
  Arith::MultiplyAdd(dst, src, count, gain);
}

void MKERNEL_NAME(MArray_MultiplyAddIncreasing_Float)(float* dst, float const* src, int count, double gain,
                                                      double gainStep)
{
  Arith::MultiplyAddIncreasing(dst, src, count, gain, gainStep);
}

void MKERNEL_NAME(MArray_AddThenMultiply_Float)(float* dst, float const* src, int count, float offset, float factor)
{
  Arith::AddThenMultiply(dst, src, count, offset, factor);
}

void MKERNEL_NAME(MArray_AddThenMultiplyAndLimit_Float)(float* dst, float const* src, int count, float offset,
                                                        float factor, float low, float high)
{
  Arith::AddThenMultiplyAndLimit(dst, src, count, offset, factor, low, high);
}

void MKERNEL_NAME(MArray_MultiplyThenAdd_Float)(float* dst, float const* src, int count, float factor, float offset)
{
  Arith::MultiplyThenAdd(dst, src, count, factor, offset);
}

void MKERNEL_NAME(MArray_Multiply2Dst_Float)(float* dstA, float* dstB, float const* src, int count, float gain)
{
  Arith::Multiply2Dst(dstA, dstB, src, count, gain);
}

void MKERNEL_NAME(MArray_Multiply2DstAdd_Float)(float* dstA, float* dstB, float const* src, int count, float gain)
{
  Arith::Multiply2DstAdd(dstA, dstB, src, count, gain);
}

void MKERNEL_NAME(MArray_MultiplyArrays2Dst_Float)(float* dstA, float* dstB, float const* srcA, float const* srcB,
                                                   int count)
{
  Arith::MultiplyArrays2Dst(dstA, dstB, srcA, srcB, count);
}

void MKERNEL_NAME(MArray_MultiplyArrays2DstAdd_Float)(float* dstA, float* dstB, float const* srcA, float const* srcB,
                                                      int count)
{
  Arith::MultiplyArrays2DstAdd(dstA, dstB, srcA, srcB, count);
}

void MKERNEL_NAME(MArray_MultiplyArraysMul_Float)(float* dst, float const* srcA, float const* srcB, int count,
                                                  float gain)
{
  Arith::MultiplyArraysMul(dst, srcA, srcB, count, gain);
}

void MKERNEL_NAME(MArray_MultiplyArraysMulAdd_Float)(float* dst, float const* srcA, float const* srcB, int count,
                                                     float gain)
{
  Arith::MultiplyArraysMulAdd(dst, srcA, srcB, count, gain);
}
