// Modulation operation kernels, one source for the three builds. The 8-wide builds fuse the multiply-adds each
// operation names below (one rounding); the Default build rounds every product and sum.
#include "audio/kernels/MKernelLanes.h"
#include "audio/kernels/MKernelBase2Math.h"
#include "audio/kernels/MKernelLaneMath.h"

#include <cmath>
#include <type_traits>


namespace MKERNEL_NS
{
  namespace
  {
    using Lane = MWidestFloatLane;
    constexpr int Step = MKERNEL_WIDE ? 32 : 8; // also the threshold of the vector part

    /// values[i] = op(values[i]) in index order.
    template <typename Op>
    void RunConstant(float* values, int count, Op const& op)
    {
      int i = 0;
      for (; count - i >= Step; i += Step)
        for (int k = 0; k < Step; k += Lane::Width)
          op(Lane::Load(values + i + k)).Store(values + i + k);
      for (; i < count; ++i)
        values[i] = op(values[i]);
    }

    /// values[i] = op(values[i], sourceValues[i]); the plain loop's result even when the arrays partly overlap.
    template <typename Op>
    void RunPerSample(float* values, float const* sourceValues, int count, Op const& op)
    {
      int i = 0;
      if (count >= Step && !PartlyOverlaps(values, sourceValues, static_cast<std::size_t>(count) * sizeof(float)))
        for (; count - i >= Step; i += Step)
          for (int k = 0; k < Step; k += Lane::Width)
            op(Lane::Load(values + i + k), Lane::Load(sourceValues + i + k)).Store(values + i + k);
      for (; i < count; ++i)
      {
        float x = values[i];
        values[i] = op(x, sourceValues[i]);
      }
    }

    /// Moves x the fraction `amount` of the way to `towards`: (towards − x)·amount + x.
    template <typename T>
    T MoveBy(T towards, T x, float amount)
    {
      return MulAddAsBuild(towards - x, Splat<T>(amount), x);
    }
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MModulationOp_Add_Float)(float* values, int count, float sourceValue, float amount)
{
  float p = amount * sourceValue;
  RunConstant(values, count, [p](auto x) { return x + Splat<decltype(x)>(p); });
}

void MKERNEL_NAME(MModulationOp_Sub_Float)(float* values, int count, float sourceValue, float amount)
{
  float p = amount * sourceValue;
  RunConstant(values, count, [p](auto x) { return x - Splat<decltype(x)>(p); });
}

void MKERNEL_NAME(MModulationOp_Max_Float)(float* values, int count, float sourceValue, float amount)
{
  RunConstant(values, count,
              [=](auto x) { return MoveBy(Max(Splat<decltype(x)>(sourceValue), x), x, amount); });
}

void MKERNEL_NAME(MModulationOp_Min_Float)(float* values, int count, float sourceValue, float amount)
{
  RunConstant(values, count,
              [=](auto x) { return MoveBy(Min(Splat<decltype(x)>(sourceValue), x), x, amount); });
}

void MKERNEL_NAME(MModulationOp_Var_Mul_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count, [amount](auto x, auto s) {
#if MKERNEL_WIDE
    // x·(1 + amount·(s − 1)) as x − amount·(x − s·x), both steps fused.
    return NegMulAddAsBuild(Splat<decltype(x)>(amount), NegMulAddAsBuild(s, x, x), x);
#else
    return (s * x - x) * Splat<decltype(x)>(amount) + x;
#endif
  });
}

void MKERNEL_NAME(MModulationOp_Var_Add_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count,
               [amount](auto x, auto s) { return MulAddAsBuild(s, Splat<decltype(x)>(amount), x); });
}

void MKERNEL_NAME(MModulationOp_Var_Sub_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count,
               [amount](auto x, auto s) { return NegMulAddAsBuild(s, Splat<decltype(x)>(amount), x); });
}

void MKERNEL_NAME(MModulationOp_Var_Max_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count, [amount](auto x, auto s) { return MoveBy(Max(s, x), x, amount); });
}

void MKERNEL_NAME(MModulationOp_Var_Min_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count, [amount](auto x, auto s) { return MoveBy(Min(s, x), x, amount); });
}

void MKERNEL_NAME(MModulationOp_LogBlend_Float)(float* level, float const* other, int count, float keep, float take,
                                                float add, float floor)
{
  int i = 0;
#if MKERNEL_WIDE
  using L = Lane;
  using O = MLaneOps<L>;
  L const low = Splat<L>(floor);
  auto const raised = [low](L x) { return O::Select(O::Lt(x, low), low, x); };
  for (; count - i >= L::Width; i += L::Width)
  {
    L b = Splat<L>(add);
    if (other)
      b = LaneLog(raised(L::Load(other + i))) * Splat<L>(take) + b;
    LaneExp(LaneLog(raised(L::Load(level + i))) * Splat<L>(keep) + b).Store(level + i);
  }
#endif
  for (; i < count; ++i)
  {
    float const a = std::log(level[i] < floor ? floor : level[i]);
    float const b = other ? take * std::log(other[i] < floor ? floor : other[i]) + add : add;
    level[i] = std::exp(keep * a + b);
  }
}

namespace MKERNEL_NS
{
  namespace
  {
    // Between 2^-63 and 2^63 (NaN outside) the ratio of two values is a normal float, its log2 within ±126.
    constexpr float RatioLow = 0x1p-63f;
    constexpr float RatioHigh = 0x1p63f;
    inline bool InRatioRange(float x) { return x >= RatioLow && x < RatioHigh; }

    /// One element of RatioBlend (also the wide builds' tail).
    inline float RatioBlendOne(float a, float b, float keep, float floor)
    {
      a = a < floor ? floor : a;
      b = b < floor ? floor : b;
      if (InRatioRange(a) && InRatioRange(b))
        return b * std::exp(keep * std::log(a / b));
      return std::exp(keep * std::log(a) + (1.0f - keep) * std::log(b));
    }

#if MKERNEL_WIDE
    /// The two-logarithm form for the lanes outside the ratio's range, off the common path.
    [[gnu::noinline, gnu::cold]] Lane RatioBlendTwoLogs(Lane a, Lane b, Lane result, Lane twoLogs, float keep)
    {
      using O = MLaneOps<Lane>;
      return O::Select(twoLogs, LaneExp(LaneLog(a) * Splat<Lane>(keep) + LaneLog(b) * Splat<Lane>(1.0f - keep)),
                       result);
    }

    /// r^keep for a normal r > 0 and keep in [0, 1], in base 2: r = m·2^e with m in [√½, √2), log2 m = x·P(x) with
    /// x = m − 1 (P of degree 7, 1e-7 from log2), keep·log2 r = n + f with n whole and keep·e − n exact in one
    /// fused step, 2^f = 1 + f·Q(f) (Q of degree 5, 5e-9 from 2^f), times 2^n. Within 2.5e-7 of the value for
    /// every such r (n stays within ±126, so 2^n is a normal float).
    inline Lane RatioPower(Lane r, Lane keep)
    {
      using O = MLaneOps<Lane>;
      Base2::Log2Parts<Lane> const log2 = Base2::Log2(r);
      Lane const kl = keep * log2.fraction;
      Lane const n = O::RoundNearest(O::Fma(keep, log2.whole, kl));
      Lane const f = O::Fms(keep, log2.whole, n) + kl;
      return Base2::Exp2Fraction(f) * Base2::Exp2Whole(n);
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

// Flattened: the common path's arithmetic is inlined, its constants held across the loop.
[[gnu::flatten]] void MKERNEL_NAME(MModulationOp_RatioBlend_Float)(float* level, float const* other, int count,
                                                                   float keep, float floor)
{
  int i = 0;
#if MKERNEL_WIDE
  using L = Lane;
  using O = MLaneOps<L>;
  L const low = Splat<L>(floor);
  L const k = Splat<L>(keep);
  L const lowest = Splat<L>(RatioLow);
  L const highest = Splat<L>(RatioHigh);
  // x < floor ? floor : x, a NaN kept (max returns its second operand then).
  auto const raised = [low](L x) { return L{_mm256_max_ps(low.v, x.v)}; };
  // Raised values outside the ratio's range, NaN included; with a floor inside it none lies below it.
  auto const run = [&](auto floorInRange) {
    for (; count - i >= L::Width; i += L::Width)
    {
      L const a = raised(L::Load(level + i));
      L const b = raised(L::Load(other + i));
      L result = b * RatioPower(a / b, k);
      L twoLogs = O::Or(O::NotLt(a, highest), O::NotLt(b, highest));
      if constexpr (!decltype(floorInRange)::value)
        twoLogs = O::Or(twoLogs, O::Or(O::Lt(a, lowest), O::Lt(b, lowest)));
      if (O::Any(twoLogs))
        result = RatioBlendTwoLogs(a, b, result, twoLogs, keep);
      result.Store(level + i);
    }
  };
  // A keep outside [0, 1] (or NaN) could take 2^n out of range: every element then takes the tail's form.
  if (keep >= 0.0f && keep <= 1.0f)
  {
    if (floor >= RatioLow)
      run(std::true_type{});
    else
      run(std::false_type{});
  }
#endif
  for (; i < count; ++i)
    level[i] = RatioBlendOne(level[i], other[i], keep, floor);
}
