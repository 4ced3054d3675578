// Modulation operation kernels, one source for the three builds. The 8-wide builds fuse the multiply-adds each
// operation names below (one rounding); the Default build rounds every product and sum.
#include "audio/kernels/MKernelLanes.h"

#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
#if MKERNEL_WIDE
    using Lane = MVec8F;
    constexpr int Step = 32; // also the threshold of the vector part
#else
    using Lane = MVec4F;
    constexpr int Step = 8;
#endif

    template <typename T>
    T Splat(float x)
    {
      if constexpr (std::is_same_v<T, float>)
        return x;
      else
        return T::Set1(x);
    }

    // The scalar forms pick operands exactly as the vector instructions do (the second where unordered), so the
    // vector part and the scalar remainder agree.
    float Max(float a, float b) { return a > b ? a : b; }
    float Min(float a, float b) { return a < b ? a : b; }

    /// a·b + c: fused in the 8-wide builds.
    float MulAdd(float a, float b, float c) { return MulAddAsBuild(a, b, c); }
    /// c − a·b: fused in the 8-wide builds.
    float NegMulAdd(float a, float b, float c)
    {
#if MKERNEL_WIDE
      return _mm_cvtss_f32(_mm_fnmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
#else
      return c - a * b;
#endif
    }
#if MKERNEL_WIDE
    MVec8F MulAdd(MVec8F a, MVec8F b, MVec8F c) { return Fma(a, b, c); }
    MVec8F NegMulAdd(MVec8F a, MVec8F b, MVec8F c) { return {_mm256_fnmadd_ps(a.v, b.v, c.v)}; }
#else
    MVec4F MulAdd(MVec4F a, MVec4F b, MVec4F c) { return a * b + c; }
    MVec4F NegMulAdd(MVec4F a, MVec4F b, MVec4F c) { return c - a * b; }
#endif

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
      return MulAdd(towards - x, Splat<T>(amount), x);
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
    return NegMulAdd(Splat<decltype(x)>(amount), NegMulAdd(s, x, x), x);
#else
    return (s * x - x) * Splat<decltype(x)>(amount) + x;
#endif
  });
}

void MKERNEL_NAME(MModulationOp_Var_Add_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count,
               [amount](auto x, auto s) { return MulAdd(s, Splat<decltype(x)>(amount), x); });
}

void MKERNEL_NAME(MModulationOp_Var_Sub_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count,
               [amount](auto x, auto s) { return NegMulAdd(s, Splat<decltype(x)>(amount), x); });
}

void MKERNEL_NAME(MModulationOp_Var_Max_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count, [amount](auto x, auto s) { return MoveBy(Max(s, x), x, amount); });
}

void MKERNEL_NAME(MModulationOp_Var_Min_Float)(float* values, float const* sourceValues, int count, float amount)
{
  RunPerSample(values, sourceValues, count, [amount](auto x, auto s) { return MoveBy(Min(s, x), x, amount); });
}
