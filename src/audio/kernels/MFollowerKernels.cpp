// The level follower's logarithm and exponential passes (see MFollowerKernelsStems.h).
#include "audio/kernels/MKernelBase2Math.h"
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MKernelLaneMath.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    /// The scalar form of an element, also the wide builds' tail.
    inline float MarkedExp(double log, float low, float high)
    {
      float const e = float(std::exp(log));
      // Written so that a NaN passes through both limits.
      float const raised = e < low ? low : e;
      return raised > high ? high : raised;
    }

#if MKERNEL_WIDE
    /// Lanes that are not normal positive floats (zero, subnormal, negative, infinite, NaN) take the lane
    /// logarithm's special values, off the common path.
    [[gnu::noinline, gnu::cold]] MVec8F SpecialLogs(MVec8F g, MVec8F result, MVec8F special)
    {
      return MLaneOps<MVec8F>::Select(special, LaneLog(g), result);
    }

    /// e^λ rounded to float by the double lane exponential, for groups with a result outside the normal floats'
    /// reach of 2^±125 or a NaN, off the common path.
    [[gnu::noinline, gnu::cold]] MVec4F DoubleExps(double const* logs)
    {
      return {_mm256_cvtpd_ps(LaneExp(MVec4D::Load(logs)).v)};
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MFollower_OffsetLog_Float)(float const* values, float* logs, int count, float offset)
{
  int i = 0;
#if MKERNEL_WIDE
  using L = MVec8F;
  using O = MLaneOps<L>;
  L const add = L::Set1(offset);
  L const ln2 = L::Set1(FloatFromBits(0x3f317218));
  L const lowest = L::Set1(FloatFromBits(0x00800000));
  L const highest = L::Set1(INFINITY);
  for (; count - i >= L::Width; i += L::Width)
  {
    // ln g = (e + log2 m)·ln 2, one rounding for each product; |e + log2 m| >= 1/2 wherever e is not 0.
    L const g = L::Load(values + i) + add;
    Base2::Log2Parts<L> const log2 = Base2::Log2(g);
    L result = O::Fma(log2.whole, ln2, log2.fraction * ln2);
    L const special = O::Or(O::Lt(g, lowest), O::NotLt(g, highest)); // NaN and ∞ included
    if (O::Any(special))
      result = SpecialLogs(g, result, special);
    result.Store(logs + i);
  }
#endif
  for (; i < count; ++i)
    logs[i] = std::log(values[i] + offset);
}

void MKERNEL_NAME(MFollower_ExpMarked_Float)(double const* logs, float* envelope, int count, float low, float high)
{
  int i = 0;
#if MKERNEL_WIDE
  __m128 const lo = _mm_set1_ps(low);
  __m128 const hi = _mm_set1_ps(high);
  __m128 const zero = _mm_setzero_ps();
  MVec4D const log2e = MVec4D::Set1(1.4426950408889634);
  MVec4D const reach = MVec4D::Set1(125.0);
  for (; count - i >= 4; i += 4)
  {
    __m128 const old = _mm_loadu_ps(envelope + i);
    __m128 const marked = _mm_cmplt_ps(old, zero);
    if (_mm_movemask_ps(marked) == 0)
      continue;
    // e^λ = 2^f·2^n with t = λ·log2 e = n + f formed in double (f exact), so only 2^f is taken in float.
    MVec4D const t = MVec4D::Load(logs + i) * log2e;
    MVec4F e;
    if (MLaneOps<MVec4D>::Any(LaneMath::DoubleBits<MVec4D>::NotLt(MLaneOps<MVec4D>::Abs(t), reach)))
      e = DoubleExps(logs + i);
    else
    {
      MVec4D const n = LaneMath::DoubleBits<MVec4D>::RoundNearest(t);
      e = Base2::Exp2Fraction(MVec4F{_mm256_cvtpd_ps((t - n).v)}) * Base2::Exp2Whole(MVec4F{_mm256_cvtpd_ps(n.v)});
    }
    // MINPS/MAXPS return their second operand where either is NaN: the exponential's NaN is kept.
    __m128 const limited = _mm_min_ps(hi, _mm_max_ps(lo, e.v));
    _mm_storeu_ps(envelope + i, _mm_blendv_ps(old, limited, marked));
  }
#endif
  for (; i < count; ++i)
    if (envelope[i] < 0.0f)
      envelope[i] = MarkedExp(logs[i], low, high);
}

void MKERNEL_NAME(MFollower_Exp_Float)(float const* values, float* out, int count)
{
  int i = 0;
#if MKERNEL_WIDE
  using L = MVec8F;
  for (; count - i >= L::Width; i += L::Width)
    LaneExp(L::Load(values + i)).Store(out + i);
#endif
  for (; i < count; ++i)
    out[i] = std::exp(values[i]);
}
