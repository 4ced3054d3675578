#pragma once

// The period-table reads of the oscillator kernels, T(p) and the reads at phases, on both paths: vector bodies
// take every index & 8191 and never touch a guard; single samples read the guards. Included by the oscillator
// sources after MKernelBuild.h; everything lives in the build's namespace.

#include "audio/generators/MOscillatorInterpolator.h"
#include "audio/kernels/MKernelVectorize.h"

#include <cmath>
#include <cstdint>

namespace MKERNEL_NS
{
  constexpr int OscTableMask = MOscillatorInterpolator::TableSize - 1;
  constexpr float OscFractionScale = 1.0f / 524288.0f; // 2^−19: the fraction bits of a phase
  constexpr double OscPhaseToPosition = 0x1.00000001p-32;

  /// The phase of r periods: the fraction r − trunc(r), times 2^32 − 1 in double, truncated to 64 bits, low 32 bits
  /// kept. The integer part goes through std::trunc, so any finite r is defined; a non-finite r gives phase 0.
  inline std::uint32_t OscPhaseOf(double r)
  {
    if (!std::isfinite(r))
      return 0;
    double const scaled = (r - std::trunc(r)) * 4294967295.0; // |scaled| < 2^32: the conversion is exact in range
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
  }

  // ---- Interpolation formulas --------------------------------------------------------------------------------

  /// y0 + (y1 − y0)·f: fused in the 8-wide builds.
  template<typename T>
  T OscLinear(T y0, T y1, T f)
  {
    return MulAddAsBuild(y1 - y0, f, y0);
  }

  /// The cubic in the vector bodies' order: a = (y0 − y1)·3 − y−1 + y2, b = (5·y0 + y2)·(−0.5) + ((y1 + y1) + y−1),
  /// ((f/2·a + b)·f + (y1 − y−1)/2)·f + y0, the multiply-adds fused in the 8-wide builds.
  template<typename L>
  L OscCubicVector(L ym1, L y0, L y1, L y2, L f)
  {
    L const half = Splat<L>(0.5f);
    L const a = MulSubAsBuild(y0 - y1, Splat<L>(3.0f), ym1) + y2;
    L const b = MulAddAsBuild(MulAddAsBuild(y0, Splat<L>(5.0f), y2), Splat<L>(-0.5f), (y1 + y1) + ym1);
    L const c3f = MulAddAsBuild(f * half, a, b);
    return MulAddAsBuild(MulAddAsBuild(c3f, f, (y1 - ym1) * half), f, y0);
  }

  /// The cubic in the single samples' order: a = (y2 − y−1) + (y0 − y1)·3,
  /// ((((y1 + y1) + y−1) + (a·f − (5·y0 + y2))·0.5)·f + (y1 − y−1)·0.5)·f + y0, fused in the 8-wide builds.
  inline float OscCubicScalar(float ym1, float y0, float y1, float y2, float f)
  {
    float const a = MulAddAsBuild(y0 - y1, 3.0f, y2 - ym1);
    float const inner = MulAddAsBuild(MulSubAsBuild(a, f, MulAddAsBuild(y0, 5.0f, y2)), 0.5f, (y1 + y1) + ym1);
    return MulAddAsBuild(MulAddAsBuild(inner, f, (y1 - ym1) * 0.5f), f, y0);
  }

  // ---- Table access ----------------------------------------------------------------------------------------------

  /// Table entries at 32-bit lane indices (all within 0 .. 8191): hardware gathers in the 8-wide builds, one load per
  /// lane in the Default build.
  inline MVec4F OscGather(float const* table, __m128i index)
  {
#if MKERNEL_WIDE
    return {_mm_i32gather_ps(table, index, 4)};
#else
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
    return {_mm_setr_ps(table[at[0]], table[at[1]], table[at[2]], table[at[3]])};
#endif
  }
#if MKERNEL_WIDE
  inline MVec8F OscGather(float const* table, __m256i index)
  {
    return {_mm256_i32gather_ps(table, index, 4)};
  }
#endif

  /// Lane index arithmetic of one lane width.
  template<typename L>
  struct OscIndexLanes;
  template<>
  struct OscIndexLanes<MVec4F>
  {
    using I = __m128i;
    static I Splat(std::int32_t k) { return _mm_set1_epi32(k); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I ShiftRight(I a, int k) { return _mm_srli_epi32(a, k); }
    static I Steps() { return _mm_setr_epi32(0, 1, 2, 3); }
    static I Multiply(I a, std::uint32_t k) // low 32 bits of each product (SSE2 has no 32-bit lane product)
    {
      alignas(16) std::uint32_t v[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(v), a);
      return _mm_setr_epi32(static_cast<std::int32_t>(v[0] * k), static_cast<std::int32_t>(v[1] * k),
                            static_cast<std::int32_t>(v[2] * k), static_cast<std::int32_t>(v[3] * k));
    }
  };
#if MKERNEL_WIDE
  template<>
  struct OscIndexLanes<MVec8F>
  {
    using I = __m256i;
    static I Splat(std::int32_t k) { return _mm256_set1_epi32(k); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I ShiftRight(I a, int k) { return _mm256_srli_epi32(a, k); }
    static I Steps() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static I Multiply(I a, std::uint32_t k)
    {
      return _mm256_mullo_epi32(a, _mm256_set1_epi32(static_cast<std::int32_t>(k)));
    }
  };
#endif

  /// The vector body's read of lanes at table index n (any 32-bit lanes; masked here) and fraction f.
  template<bool cubic, typename L, typename I>
  L OscReadLanes(float const* table, I n, L f)
  {
    using X = OscIndexLanes<L>;
    I const mask = X::Splat(OscTableMask);
    L const y0 = OscGather(table, X::And(n, mask));
    L const y1 = OscGather(table, X::And(X::Add(n, X::Splat(1)), mask));
    if constexpr (!cubic)
      return OscLinear(y0, y1, f);
    else
    {
      L const ym1 = OscGather(table, X::And(X::Add(n, X::Splat(-1)), mask));
      L const y2 = OscGather(table, X::And(X::Add(n, X::Splat(2)), mask));
      return OscCubicVector(ym1, y0, y1, y2, f);
    }
  }

  /// The single sample's read at table index n (0 .. 8191) and fraction f, neighbours from the guards.
  template<bool cubic>
  float OscReadSingle(float const* table, std::int32_t n, float f)
  {
    float const* p = table + n;
    if constexpr (!cubic)
      return OscLinear(p[0], p[1], f);
    else
      return OscCubicScalar(p[-1], p[0], p[1], p[2], f);
  }

  /// T(p) of a single sample: x = p·8192 in double, index trunc(x) reduced modulo 8192 into 0 .. 8191 (through
  /// TruncToInt32, so a non-finite or huge position reads sample 0), fraction x − trunc(x) rounded to float. For
  /// positions in [0, 2^31/8192) this is the plain truncating read; outside it no index leaves the table.
  template<bool cubic>
  float OscReadAtPosition(float const* table, float position)
  {
    double const x = double(position) * MOscillatorInterpolator::TableSize;
    std::int32_t const n = TruncToInt32(x) & OscTableMask;
    auto const f = static_cast<float>(x - std::trunc(x));
    return OscReadSingle<cubic>(table, n, f);
  }

  /// T(p) of lanes: x = p·8192 in float, n truncated to 32 bits (−2^31 outside the range, masked like any index),
  /// f = x − n in float.
  template<bool cubic, typename L>
  L OscReadAtPositions(float const* table, L position)
  {
    L const x = position * Splat<L>(float(MOscillatorInterpolator::TableSize));
    auto const n = TruncToInt32(x);
    L const f = x - MLaneOps<L>::ToFloat(n);
    return OscReadLanes<cubic>(table, n, f);
  }

  /// The read at positions as a block-template processor: a copy of the table pointer and the record it came from.
  /// The output element it receives is ignored, so the output may be the positions themselves.
  template<bool cubic>
  struct MOsc_ReadByIndices_Processor
  {
    float const* table;
    MOscillatorInterpolator const& interpolator;

    explicit MOsc_ReadByIndices_Processor(MOscillatorInterpolator const& record)
        : table(record.Table), interpolator(record)
    {
    }

    template<typename L>
    L operator()(L, L position) const
    {
      return OscReadAtPositions<cubic>(table, position);
    }
    float operator()(float, float position) const { return OscReadAtPosition<cubic>(table, position); }
  };

  /// The cubic read of the plain reader and of every transformation whose cubic flag is set.
  using MOsc_GetFrom01CubicByIndices_Processor = MOsc_ReadByIndices_Processor<true>;
  using MOsc_GetFrom01ByIndices_Processor = MOsc_ReadByIndices_Processor<false>;

  /// T over a block: out[i] = T(positions[i]) in the block order of MVectorize1to1; out may be positions.
  inline void OscReadByIndices(MOscillatorInterpolator const& table, float* out, float const* positions, int count,
                               bool cubic)
  {
    if (cubic)
      MVectorize1to1<float, 16>(MOsc_GetFrom01CubicByIndices_Processor(table), out, positions, count);
    else
      MVectorize1to1<float, 16>(MOsc_GetFrom01ByIndices_Processor(table), out, positions, count);
  }
} // namespace MKERNEL_NS
