// The amplitude-shaping and quantising transformations, one source for the three builds. Maximize, ZeroUnder and
// Power read the table and then shape the values in out; Quantize snaps the positions and then reads.
#include "audio/kernels/MKernelLaneMath.h"
#include "audio/kernels/MOscRead.h"

#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    constexpr float Log2Of20 = 4.321928f; // K: e = 2^((2m − 1)·K) = 20^(2m − 1)
    constexpr float TwiceLog2Of20 = 2.0f * Log2Of20;
#if MKERNEL_WIDE
    constexpr float LnOf20 = 2.9957323f; // C = K·ln 2: the lanes' e = exp((2m − 1)·C) with n from (2m − 1)·K
#endif

#if MKERNEL_WIDE
    /// Rounding towards minus infinity, the instruction the 8-wide lanes floor with.
    inline MVec4F RoundDown(MVec4F v)
    {
      return {_mm_round_ps(v.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
    }
    inline MVec8F RoundDown(MVec8F v)
    {
      return {_mm256_round_ps(v.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)};
    }
#else
    float LibExp2(float x)
    {
      return std::exp2(x);
    }
#endif

    /// Power's shaping of the value v already in out under the amount m: sign(v)·|v|^e, e = 20^(2m − 1). Default
    /// lanes call exp2f and powf per lane; 8-wide lanes use the lane exponential (integer part supplied) and power.
    /// Single samples: e = exp2f(m·2K − K) (fused in the 8-wide builds), then powf with a sign branch.
    struct MOscTransform_Power_Processor
    {
      template<typename L>
      L operator()(L v, L, L m) const
      {
        using O = MLaneOps<L>;
#if MKERNEL_WIDE
        L const u = O::Fma(m, L::Set1(2.0f), L::Set1(-1.0f));
        L const e = LaneExp(u * L::Set1(LnOf20), O::RoundNearest(u * L::Set1(Log2Of20)));
        L const a = Max(v, FlipSign(v));
        L const r = LanePow(a, e);
#else
        L const u = (m + m) + L::Set1(-1.0f);
        L const e = O::template PerLane<&LibExp2>(u * L::Set1(Log2Of20));
        L const a = O::Abs(v);
        alignas(16) float base[4], exponent[4];
        a.Store(base);
        e.Store(exponent);
        for (int k = 0; k < 4; ++k)
          base[k] = std::pow(base[k], exponent[k]);
        L const r = L::Load(base);
#endif
        return O::Select(O::Le(L::Set1(0.0f), v), r, FlipSign(r));
      }

      float operator()(float v, float, float m) const
      {
        float const e = std::exp2(MulAddAsBuild(m, TwiceLog2Of20, -Log2Of20));
        return 0.0f > v ? -std::pow(-v, e) : std::pow(v, e);
      }
    };

    /// Quantize's warp: N = 100m² + 2 (the multiply-add fused in the 8-wide builds), f = floor(p·N), w = f/N.
    /// Lanes floor per lane with floorf (Default) or the round-down instruction (8-wide) and divide through the
    /// refined reciprocal estimate; single samples divide exactly.
    struct MOscTransform_Quantize_Processor
    {
      static float LibFloor(float x) { return std::floor(x); }

      template<typename L>
      L operator()(L, L p, L m) const
      {
        L const steps = MulAddAsBuild(m * m, L::Set1(100.0f), L::Set1(2.0f));
        L const scaled = p * steps;
#if MKERNEL_WIDE
        L const f = RoundDown(scaled);
#else
        L const f = MLaneOps<L>::template PerLane<&LibFloor>(scaled);
#endif
        return RefinedQuotient(f, steps);
      }
      float operator()(float, float p, float m) const
      {
        float const steps = MulAddAsBuild(m * m, 100.0f, 2.0f);
        return std::floor(p * steps) / steps;
      }
    };
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

// Maximize and ZeroUnder shape in plain loops: one comparison per sample, nothing to vectorise beyond the read.

void MKERNEL_NAME(MOscTransform_Maximize)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                          float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  for (int i = 0; i < count; ++i)
  {
    float const m = amounts[SampledIndex(0, i, shift)];
    float const t = (m + m) + -1.0f;
    if (t > out[i])
      out[i] = t;
  }
}

void MKERNEL_NAME(MOscTransform_ZeroUnder)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                           float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  for (int i = 0; i < count; ++i)
    if (!(ClearSign(out[i]) >= amounts[SampledIndex(0, i, shift)]))
      out[i] = 0.0f;
}

void MKERNEL_NAME(MOscTransform_Power)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                       float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  OscReadByIndices(table, out, positions, count, cubic != 0);
  MOscTransform_Power_Processor const processor;
#if MKERNEL_WIDE
  // Every lane fetches its own amount; the 8-lane steps hand their progress on to the 4-lane steps.
  int done = 0;
  if (shift == 0)
  {
    MVectorize2to1<float, 16>(processor, out, positions, amounts, count);
    return;
  }
  MVectorize2Sto1_<MVec8F, float, float>(processor, out, positions, amounts, 0, shift, done, count);
  for (; done < count; ++done)
    out[done] = processor(out[done], positions[done], amounts[SampledIndex(0, done, shift)]);
#else
  MVectorize2Sto1<float, 16>(processor, out, positions, amounts, 0, shift, count);
#endif
}

void MKERNEL_NAME(MOscTransform_Quantize)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                          float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  MVectorize2Sto1<float, 16>(MOscTransform_Quantize_Processor{}, out, positions, amounts, 0, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}
