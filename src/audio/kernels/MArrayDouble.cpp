// Double-precision array kernels, one source for the three builds.
#include "audio/kernels/MKernelLanes.h"

#include <cmath>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    using Lane = MWidestDoubleLane;
    // Vector threshold and elements per iteration of the element-wise kernels. The overlap test uses the same
    // figure in bytes: an output starting at least one iteration after its input reads nothing already written.
    constexpr int Block = MKERNEL_WIDE ? 16 : 4;
    constexpr int LanesPerBlock = Block / Lane::Width;

    /// dst[i] = op(src[i]) with whole iterations in lanes where the arrays allow it, the rest element by element.
    template <typename Op>
    void ElementWise(double* dst, double const* src, int count, Op const& op)
    {
      int i = 0;
      if (count >= Block && !StartsWithinStep(dst, src, Block * sizeof(double)))
        for (; count - i >= Block; i += Block)
          for (int k = 0; k < LanesPerBlock; ++k)
            op(Lane::Load(src + i + k * Lane::Width)).Store(dst + i + k * Lane::Width);
      for (; i < count; ++i)
        dst[i] = op(src[i]);
    }

    // The clamp in each build's operand order; the orders differ only for NaN and for zeros of opposite sign.
    struct LimitOp
    {
      double low, high;

      template <typename T>
      T operator()(T s) const
      {
        if constexpr (std::is_same_v<T, double>)
        {
#if MKERNEL_WIDE
          double t = high < s ? high : s;
          return low > t ? low : t;
#else
          double t = s < high ? s : high;
          return t > low ? t : low;
#endif
        }
        else
        {
#if MKERNEL_WIDE
          return Max(T::Set1(low), Min(T::Set1(high), s));
#else
          return Max(Min(s, T::Set1(high)), T::Set1(low));
#endif
        }
      }
    };

    struct MultiplyThenAddOp
    {
      double factor, offset;

      template <typename T>
      T operator()(T s) const
      {
        if constexpr (std::is_same_v<T, double>)
          return MulAddAsBuild(s, factor, offset);
#if MKERNEL_WIDE
        else
          return Fma(s, T::Set1(factor), T::Set1(offset));
#else
        else
          return s * T::Set1(factor) + T::Set1(offset);
#endif
      }
    };

    // One or two 2-D vectors per lane, (x, y) pairs side by side.
#if MKERNEL_WIDE
    Lane SwapPairs(Lane v) { return {_mm256_permute_pd(v.v, 0b0101)}; }
    Lane FirstOfPairs(Lane v) { return {_mm256_movedup_pd(v.v)}; }
    Lane AboveOrReplace(Lane q, double floor)
    {
      __m256d f = _mm256_set1_pd(floor);
      return {_mm256_blendv_pd(f, q.v, _mm256_cmp_pd(q.v, f, _CMP_GT_OQ))};
    }
    Lane SquareRoot(Lane v) { return {_mm256_sqrt_pd(v.v)}; }
#else
    Lane SwapPairs(Lane v) { return {_mm_shuffle_pd(v.v, v.v, 1)}; }
    Lane FirstOfPairs(Lane v) { return {_mm_unpacklo_pd(v.v, v.v)}; }
    Lane AboveOrReplace(Lane q, double floor)
    {
      __m128d f = _mm_set1_pd(floor);
      __m128d above = _mm_cmpgt_pd(q.v, f);
      return {_mm_or_pd(_mm_and_pd(above, q.v), _mm_andnot_pd(above, f))};
    }
    Lane SquareRoot(Lane v) { return {_mm_sqrt_pd(v.v)}; }
#endif

    constexpr double NormalizeFloor = 1e-10;

    void NormalizeOne(double* dst, double const* src)
    {
      double x = src[0], y = src[1];
      double q = MulAddAsBuild(y, y, x * x);
      // Written so that NaN takes the floor too.
      if (!(q > NormalizeFloor))
        q = NormalizeFloor;
      double f = 1.0 / std::sqrt(q);
      dst[0] = x * f;
      dst[1] = y * f;
    }

    Lane NormalizeLanes(Lane v)
    {
      Lane squares = v * v;
#if MKERNEL_WIDE
      Lane swapped = SwapPairs(v);
      // Lane 0 of each pair is x·x + y·y with the y product fused; lane 1 would fuse the other one, so pair lanes
      // take lane 0's sum.
      Lane q = Fma(swapped, swapped, squares);
#else
      Lane q = SwapPairs(squares) + squares;
#endif
      q = AboveOrReplace(FirstOfPairs(q), NormalizeFloor);
      return v * (Lane::Set1(1.0) / SquareRoot(q));
    }

    void PerpendicularOne(double* dst, double const* src)
    {
      double x = src[0], y = src[1];
      dst[0] = FlipSign(y);
      dst[1] = x;
    }

    Lane PerpendicularLanes(Lane v)
    {
#if MKERNEL_WIDE
      Lane const sign = {_mm256_setr_pd(-0.0, 0.0, -0.0, 0.0)};
#else
      Lane const sign = {_mm_setr_pd(-0.0, 0.0)};
#endif
      return SwapPairs(v) ^ sign;
    }

    /// Runs a pair kernel over `count` 2-D vectors: in lanes when dst is src or apart from it, pair by pair in order
    /// when the two ranges partly overlap.
    template <typename One, typename Lanes>
    void Pairs(double* dst, double const* src, int count, One one, Lanes lanes)
    {
      if (count <= 0)
        return;
      constexpr int pairsPerLane = Lane::Width / 2;
      std::size_t bytes = std::size_t(count) * 2 * sizeof(double);
      int i = 0;
      if (!PartlyOverlaps(dst, src, bytes))
        for (; count - i >= pairsPerLane; i += pairsPerLane)
          lanes(Lane::Load(src + 2 * std::ptrdiff_t(i))).Store(dst + 2 * std::ptrdiff_t(i));
      for (; i < count; ++i)
        one(dst + 2 * std::ptrdiff_t(i), src + 2 * std::ptrdiff_t(i));
    }
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MArray_NegI_Double)(double* values, int count)
{
  ElementWise(values, values, count, [](auto s) {
    using T = decltype(s);
    if constexpr (std::is_same_v<T, double>)
      return FlipSign(s);
    else
      return s ^ T::Set1(-0.0);
  });
}

void MKERNEL_NAME(MArray_CopyIncreasing_Double)(double* dst, int count, double start, double step)
{
  int i = 0;
  double value = start;
  if (count >= Block)
  {
#if MKERNEL_WIDE
    Lane lanes = Fma(Lane{_mm256_setr_pd(0.0, 1.0, 2.0, 3.0)}, Lane::Set1(step), Lane::Set1(start));
#else
    Lane lanes = {_mm_setr_pd(start, start + 1.0 * step)};
#endif
    Lane const advance = Lane::Set1(Lane::Width * step);
    for (; count - i >= Block; i += Block)
      for (int k = 0; k < LanesPerBlock; ++k)
      {
        lanes.Store(dst + i + k * Lane::Width);
        lanes = lanes + advance;
      }
    value = MulAddAsBuild(double(i), step, start);
  }
  for (; i < count; ++i)
  {
    dst[i] = value;
    value += step;
  }
}

void MKERNEL_NAME(MArray_Limit_Double)(double* dst, double const* src, int count, double low, double high)
{
  ElementWise(dst, src, count, LimitOp{low, high});
}

void MKERNEL_NAME(MArray_AddThenMultiply_Double)(double* dst, double const* src, int count, double offset,
                                                 double factor)
{
  ElementWise(dst, src, count, [offset, factor](auto s) {
    using T = decltype(s);
    return (s + Splat<T>(offset)) * Splat<T>(factor);
  });
}

void MKERNEL_NAME(MArray_MultiplyThenAdd_Double)(double* dst, double const* src, int count, double factor,
                                                 double offset)
{
  ElementWise(dst, src, count, MultiplyThenAddOp{factor, offset});
}

void MKERNEL_NAME(MArray_Normalize_Double)(double* dst, double const* src, int count)
{
  Pairs(dst, src, count, NormalizeOne, NormalizeLanes);
}

void MKERNEL_NAME(MArray_Perpendicular_Double)(double* dst, double const* src, int count)
{
  Pairs(dst, src, count, PerpendicularOne, PerpendicularLanes);
}

void MKERNEL_NAME(MArray_Sqr3_Double)(double* dst, double const* src, int count)
{
  ElementWise(dst, src, count, [](auto s) { return (s * s) * s; });
}

void MKERNEL_NAME(MArray_Sqr4_Double)(double* dst, double const* src, int count)
{
  ElementWise(dst, src, count, [](auto s) {
    auto square = s * s;
    return square * square;
  });
}
