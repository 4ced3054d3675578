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
  for (; count - i >= 4; i += 4)
  {
    __m128 const old = _mm_loadu_ps(envelope + i);
    __m128 const marked = _mm_cmplt_ps(old, zero);
    if (_mm_movemask_ps(marked) == 0)
      continue;
    __m128 e = _mm256_cvtpd_ps(LaneExp(MVec4D::Load(logs + i)).v);
    // MINPS/MAXPS return their second operand where either is NaN: the exponential's NaN is kept.
    e = _mm_min_ps(hi, _mm_max_ps(lo, e));
    _mm_storeu_ps(envelope + i, _mm_blendv_ps(old, e, marked));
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
