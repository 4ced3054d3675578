// Period-table readers, one source for the three builds: phase accumulators (linear and cubic), reads at
// positions, and the position generator.
#include "audio/kernels/MOscRead.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// The phase-accumulator reader: lanes of L at phase + k·step (the next block at phase + width·step), then the
    /// rest one sample at a time. L void: every sample single.
    template<bool cubic, typename L>
    std::uint32_t ReadAtPhases(float const* table, float* out, std::uint32_t phase, std::uint32_t step, int count)
    {
      int i = 0;
      if constexpr (!std::is_void_v<L>)
      {
        using X = OscIndexLanes<L>;
        constexpr int width = L::Width;
        auto const offsets = X::Multiply(X::Steps(), step);
        auto const fractionMask = X::Splat(0x7FFFF);
        for (; count - i >= width; i += width)
        {
          auto const phases = X::Add(X::Splat(static_cast<std::int32_t>(phase)), offsets);
          L const f = MLaneOps<L>::ToFloat(X::And(phases, fractionMask)) * L::Set1(OscFractionScale);
          OscReadLanes<cubic>(table, X::ShiftRight(phases, 19), f).Store(out + i);
          phase += static_cast<std::uint32_t>(width) * step;
        }
      }
      for (; i < count; ++i)
      {
        float const f = static_cast<float>(phase & 0x7FFFFu) * OscFractionScale;
        out[i] = OscReadSingle<cubic>(table, static_cast<std::int32_t>(phase >> 19), f);
        phase += step;
      }
      return phase;
    }

#if MKERNEL_WIDE
    using LinearPhaseLanes = MVec8F;
    using CubicPhaseLanes = MVec8F;
#else
    using LinearPhaseLanes = void; // the Default linear reader runs every sample single
    using CubicPhaseLanes = MVec4F;
#endif

    /// Positions of four phases: each unsigned phase as an exact double (the signed value of phase − 2^31, plus
    /// 2^31), times the position factor, rounded to float.
    inline MVec4F PositionsOf(__m128i phases)
    {
      __m128i const biased = _mm_xor_si128(phases, _mm_set1_epi32(static_cast<std::int32_t>(0x80000000u)));
#if MKERNEL_WIDE
      __m256d const d = _mm256_add_pd(_mm256_cvtepi32_pd(biased), _mm256_set1_pd(2147483648.0));
      return {_mm256_cvtpd_ps(_mm256_mul_pd(d, _mm256_set1_pd(OscPhaseToPosition)))};
#else
      __m128d const twoTo31 = _mm_set1_pd(2147483648.0);
      __m128d const scale = _mm_set1_pd(OscPhaseToPosition);
      __m128d const low = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(biased), twoTo31), scale);
      __m128d const high = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_srli_si128(biased, 8)), twoTo31), scale);
      return {_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high))};
#endif
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

double MKERNEL_NAME(MOsc_GetFrom01)(MOscillatorInterpolator const& table, float* out, double start, double increment,
                                    int count)
{
  std::uint32_t phase = OscPhaseOf(start);
  if (count > 0)
    phase = ReadAtPhases<false, LinearPhaseLanes>(table.Table, out, phase, OscPhaseOf(increment), count);
  return double(phase) * OscPhaseToPosition;
}

double MKERNEL_NAME(MOsc_GetFrom01Cubic)(MOscillatorInterpolator const& table, float* out, double start,
                                         double increment, int count)
{
  std::uint32_t phase = OscPhaseOf(start);
  if (count > 0)
    phase = ReadAtPhases<true, CubicPhaseLanes>(table.Table, out, phase, OscPhaseOf(increment), count);
  return double(phase) * OscPhaseToPosition;
}

void MKERNEL_NAME(MOsc_GetFrom01ByIndices)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                           int count)
{
  OscReadByIndices(table, out, positions, count, false);
}

void MKERNEL_NAME(MOsc_GetFrom01CubicByIndices)(MOscillatorInterpolator const& table, float* out,
                                                float const* positions, int count)
{
  OscReadByIndices(table, out, positions, count, true);
}

double MKERNEL_NAME(MOsc_GeneratePositions)(float* out, double start, double increment, int count)
{
  std::uint32_t phase = OscPhaseOf(start);
  std::uint32_t const step = OscPhaseOf(increment);
  int i = 0;
  if (count > 0)
  {
    using X = OscIndexLanes<MVec4F>;
    __m128i const offsets = X::Multiply(X::Steps(), step);
    // Every path rounds the same exact double product once to float, so block sizes change no value: the 8-wide
    // builds write 32 per block (four vectors of 8), the Default build 4.
#if MKERNEL_WIDE
    constexpr int block = 32;
#else
    constexpr int block = 4;
#endif
    for (; count - i >= block; i += block)
      for (int k = 0; k < block; k += 4)
      {
        PositionsOf(X::Add(X::Splat(static_cast<std::int32_t>(phase)), offsets)).Store(out + i + k);
        phase += 4u * step;
      }
    for (; i < count; ++i)
    {
      out[i] = static_cast<float>(double(phase) * OscPhaseToPosition);
      phase += step;
    }
  }
  return double(static_cast<float>(phase) * 0x1p-32f);
}
