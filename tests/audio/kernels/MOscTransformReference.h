/*
 * Computes, sample by sample, the output a kernel build should give for one call, so that tests
 * can compare bits. Each transformation takes a Call and returns a new vector as long as its
 * positions. Some warp the positions and then read the table, some read first and shape the
 * values, and the recursive ones turn values back into positions for another read. Table reads all
 * go through Read, which picks the lane or single path from the length it is given. The order of
 * operations and of operands is part of the result, so algebraically equal rewrites can break the
 * comparison.
 */
#pragma once

// Plain scalar references of the reversal, amplitude-shaping, self-modulating and recursive transformations, as one
// build computes them: its reads (vector lanes for the first n & ~3 samples of every read, single samples after),
// its fused or separate multiply-adds, the lane exponential and power of the 8-wide vector lanes, the processor's
// reciprocal estimate, and the blocks of 256 of the kernels that work in blocks.

#include "MLaneMathReference.h"
#include "MOscTestSupport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>
#include <xmmintrin.h>

namespace MOscTransformReference
{
  using MOscTest::MulAdd;
  using MOscTest::Reader;
  using Values = std::vector<float>;

  /// The lanes' minimum and maximum: the second operand unless the first is strictly smaller (larger).
  inline float LaneMin(float a, float b)
  {
    // A NaN on either side makes the comparison false and returns b, so callers choose the operand
    // order to decide what a NaN becomes.
    return a < b ? a : b;
  }
  inline float LaneMax(float a, float b)
  {
    return a > b ? a : b;
  }
  inline float Negated(float x)
  {
    // Touches the sign bit alone: 0 becomes −0 and a NaN keeps its payload.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) ^ 0x80000000u);
  }

  /// The amount of sample i counted from the start of the call.
  inline float Amount(float const* amounts, int i, int shift)
  {
    // Only the low five bits of the shift count, so 32 acts as 0. Under shift 8, sample 256 is the
    // first to use amounts[1].
    return amounts[i >> (shift & 31)];
  }

  /// T over n positions as one read call makes it.
  inline Values Read(Reader const& ref, float const* positions, int n, bool cubic)
  {
    Values v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      v[i] = i < (n & ~3) ? ref.VectorAt(cubic, positions[i]) : ref.ScalarAt(cubic, positions[i]);
    return v;
  }
  inline Values Read(Reader const& ref, Values const& positions, bool cubic)
  {
    return Read(ref, positions.data(), int(positions.size()), cubic);
  }

  /// Arguments of one kernel call.
  struct Call
  {
    Reader ref; ///< its `wide` selects the 8-wide builds' arithmetic
    // Held by reference, like the amounts behind their pointer, so both must outlive the Call.
    Values const& positions;
    float const* amounts;
    int shift;
    bool cubic;
    int Count() const { return int(positions.size()); }
    float M(int i) const { return Amount(amounts, i, shift); }
  };

  // A multiple of 4, so cutting a call into blocks does not move the border between lanes and
  // single samples: 301 samples have 300 in lanes either way.
  constexpr int BlockSize = 256;

  /// Runs `block(start, n)` over the call in blocks of 256.
  template<typename F>
  void ForBlocks(int count, F block)
  {
    // 513 samples give blocks of 256, 256 and 1; a count of 0 or less gives none.
    for (int start = 0; start < count; start += BlockSize)
      block(start, std::min(BlockSize, count - start));
  }

  inline Values Reverse(Call const& c)
  {
    Values w(c.positions.size());
    for (int i = 0; i < c.Count(); ++i)
    {
      float const p = c.positions[i];
      // An amount equal to the position already mirrors: 0.3 with 0.3 reads at 0.7. The clamp
      // sends positions above 1, and NaN, to 0.
      w[i] = p < c.M(i) ? p : LaneMax(1.0f - p, 0.0f);
    }
    return Read(c.ref, w, c.cubic);
  }

  inline Values ReverseBlend(Call const& c)
  {
    Values out(c.positions.size());
    ForBlocks(c.Count(),
              [&](int start, int n)
              {
                Values q(static_cast<std::size_t>(n));
                for (int j = 0; j < n; ++j)
                  q[j] = LaneMax(1.0f - c.positions[start + j], 0.0f);
                Values const forward = Read(c.ref, c.positions.data() + start, n, c.cubic);
                Values const reversed = Read(c.ref, q, c.cubic);
                // The amount index includes start; with j alone the second block would reuse the
                // first block's amounts. Forward 0.2 and reversed 0.6 at amount 0.25 give 0.3, and
                // amount 0 returns the forward read.
                for (int j = 0; j < n; ++j)
                  out[start + j] = MulAdd(reversed[j] - forward[j], c.M(start + j), forward[j], c.ref.wide);
              });
    return out;
  }

  inline Values Maximize(Call const& c)
  {
    Values v = Read(c.ref, c.positions, c.cubic);
    for (int i = 0; i < c.Count(); ++i)
    {
      // The lower limit: amount 0.75 gives t = 0.5 and lifts smaller values to it. The strict
      // comparison below keeps the read on a tie, so −0 survives t = 0, and also when t is NaN.
      float const t = (c.M(i) + c.M(i)) + -1.0f;
      v[i] = t > v[i] ? t : v[i];
    }
    return v;
  }

  inline Values ZeroUnder(Call const& c)
  {
    Values v = Read(c.ref, c.positions, c.cubic);
    for (int i = 0; i < c.Count(); ++i)
      v[i] = std::fabs(v[i]) >= c.M(i) ? v[i] : 0.0f;
    return v;
  }

  // Both constants serve the same exponent, 20^u = 2^(u·K) = e^(u·C) with u = 2m − 1, which runs
  // from 1/20 at m = 0 through 1 to 20 at m = 1.
  constexpr float K = 4.321928f;  // log2 20
  constexpr float C = 2.9957323f; // ln 20

  /// Power's value in a vector lane and in a single sample of one build.
  inline float PowerLane(float v, float m, bool wide)
  {
    float r;
    if (wide)
    {
      float const u = std::fma(m, 2.0f, -1.0f);
      // The second argument is the exponent's nearest whole power of two: at m = 1, u·K is about
      // 4.32 and rounds to 4, as 20 = 2^4 · 1.25.
      float const e = MLaneMathReference::Exp(u * C, std::nearbyint(u * K));
      r = MLaneMathReference::Pow(LaneMax(v, Negated(v)), e);
    }
    else
    {
      float const u = (m + m) + -1.0f;
      r = std::pow(std::fabs(v), std::exp2(u * K));
    }
    return 0.0f <= v ? r : Negated(r);
  }
  inline float PowerSingle(float v, float m, bool wide)
  {
    // Folds 2m − 1 into m·2K − K, which rounds differently from the lanes' u·K. At m = 0.5 it is
    // exactly 0, so the exponent is exactly 1.
    float const e = std::exp2(MulAdd(m, 2.0f * K, -K, wide));
    return 0.0f > v ? -std::pow(-v, e) : std::pow(v, e);
  }

  inline Values Power(Call const& c)
  {
    Values v = Read(c.ref, c.positions, c.cubic);
    int const lanes = c.Count() & ~3;
    for (int i = 0; i < c.Count(); ++i)
      v[i] = i < lanes ? PowerLane(v[i], c.M(i), c.ref.wide) : PowerSingle(v[i], c.M(i), c.ref.wide);
    return v;
  }

  inline float Reciprocal(float x)
  {
    // The estimate is coarse and its bits depend on the processor, so the reference runs the
    // instruction itself; 1/x would not match.
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
  }

  inline Values Quantize(Call const& c)
  {
    Values w(c.positions.size());
    int const lanes = c.Count() & ~3;
    bool const wide = c.ref.wide;
    for (int i = 0; i < c.Count(); ++i)
    {
      float const m = c.M(i);
      // The step count is not rounded to an integer: amount 0.5 gives 27, amount 0.25 gives 8.25.
      // At amount 0 there are 2 steps, and position 0.7 becomes floor(1.4) / 2 = 0.5.
      float const steps = MulAdd(m * m, 100.0f, 2.0f, wide);
      float const f = std::floor(c.positions[i] * steps);
      if (i >= lanes)
        w[i] = f / steps;
      else
      {
        float const r = Reciprocal(steps);
        float const q0 = f * r;
        // One correction of the estimated quotient by its scaled remainder. If r were 0.4998 for
        // steps = 2 and f = 1, q0 = 0.4998 leaves 0.0004 and the result is 0.49999992. The lanes
        // can thus miss the exact division in the last bits.
        w[i] = wide ? std::fma(-r, std::fma(steps, q0, -f), q0) : (f - steps * q0) * r + q0;
      }
    }
    return Read(c.ref, w, c.cubic);
  }

  inline Values SelfAM(Call const& c)
  {
    Values out(c.positions.size());
    ForBlocks(c.Count(),
              [&](int start, int n)
              {
                Values s(static_cast<std::size_t>(n));
                for (int j = 0; j < n; ++j)
                  s[j] = c.M(start + j) + c.positions[start + j];
                Values const first = Read(c.ref, c.positions.data() + start, n, c.cubic);
                // Sums above 1 wrap inside the read: 0.75 + 0.5 = 1.25 gives index 10240, which is
                // sample 2048, or position 0.25.
                Values const second = Read(c.ref, s, c.cubic);
                for (int j = 0; j < n; ++j)
                  out[start + j] = second[j] * first[j];
              });
    return out;
  }

  inline Values ReversedAM(Call const& c)
  {
    Values out(c.positions.size());
    ForBlocks(c.Count(),
              [&](int start, int n)
              {
                Values r(static_cast<std::size_t>(n));
                for (int j = 0; j < n; ++j)
                  r[j] = LaneMax(1.0f - c.positions[start + j], 0.0f);
                Values const a = Read(c.ref, c.positions.data() + start, n, c.cubic);
                Values const b = Read(c.ref, r, c.cubic);
                for (int j = 0; j < n; ++j)
                {
                  // Moves from a at amount 0 to a·b at amount 1. With a = 0.5, b = −0.4 and m =
                  // 0.5 both forms give 0.15, but the fused one works from a − a·b and rounds less
                  // often.
                  float const m = c.M(start + j);
                  out[start + j] =
                      c.ref.wide ? std::fma(-m, std::fma(-a[j], b[j], a[j]), a[j]) : ((b[j] * a[j]) - a[j]) * m + a[j];
                }
              });
    return out;
  }

  /// q(y): y/2 + 1/2 clamped to [0, 1], NaN to 1.
  inline float RecursionPosition(float y, bool wide)
  {
    // NaN becomes 1 only because the limit is LaneMin's second operand; swapped, the NaN would
    // pass through and LaneMax would turn it into 0.
    return LaneMax(LaneMin(MulAdd(y, 0.5f, 0.5f, wide), 1.0f), 0.0f);
  }

  inline Values Recurse(Call const& c, int steps)
  {
    Values out = Read(c.ref, c.positions, c.cubic);
    ForBlocks(c.Count(),
              [&](int start, int n)
              {
                // Works on a copy because out must keep the first read until the final blend,
                // which starts from it.
                Values y(out.begin() + start, out.begin() + start + n);
                for (int s = 0; s < steps; ++s)
                {
                  for (float& x : y)
                    x = RecursionPosition(x, c.ref.wide);
                  y = Read(c.ref, y, c.cubic);
                }
                for (int j = 0; j < n; ++j)
                  out[start + j] = MulAdd(y[j] - out[start + j], c.M(start + j), out[start + j], c.ref.wide);
              });
    return out;
  }

  /// σ(y, m) with the factor m²·scale + 1/2.
  inline float SyncedPosition(float y, float m, float scale, bool wide)
  {
    float const k = MulAdd(m * m, scale, 0.5f, wide);
    // Clamps the value, not the position, so the result spans 0 to 2k. With scale 8 and m = 1, k
    // is 8.5: y = 1 goes to 17, y = 0 to 8.5, and the read wraps them into the period. NaN counts
    // as 1.
    float const c = LaneMax(LaneMin(y, 1.0f), -1.0f);
    return wide ? std::fma(k, c, k) : (c + 1.0f) * k;
  }

  inline Values RecurseSynced(Call const& c, int steps, float scale)
  {
    Values y = Read(c.ref, c.positions, c.cubic);
    for (int s = 0; s < steps; ++s)
    {
      // The same amount steers every step and there is no final blend, so at amount 0 the output
      // is still the recursed read, not the plain one.
      for (int i = 0; i < c.Count(); ++i)
        y[i] = SyncedPosition(y[i], c.M(i), scale, c.ref.wide);
      y = Read(c.ref, y, c.cubic);
    }
    return y;
  }

  inline Values Recurse1(Call const& c)
  {
    return Recurse(c, 1);
  }
  inline Values Recurse2(Call const& c)
  {
    return Recurse(c, 2);
  }
  inline Values RecurseSynced1(Call const& c)
  {
    return RecurseSynced(c, 1, 8.0f);
  }
  inline Values RecurseSynced2(Call const& c)
  {
    // The smaller scale limits k to 2.5 at amount 1, so positions reach 5 in each of the two
    // steps.
    return RecurseSynced(c, 2, 2.0f);
  }

  /// Invert and InvertVertical, for the type table.
  inline Values Invert(Call const& c)
  {
    Values v = Read(c.ref, c.positions, c.cubic);
    // The negated >= also flips samples whose amount or position is NaN.
    for (int i = 0; i < c.Count(); ++i)
      if (!(Amount(c.amounts, i, c.shift) >= c.positions[i]))
        v[i] = Negated(v[i]);
    return v;
  }
  inline Values InvertVertical(Call const& c)
  {
    Values v = Read(c.ref, c.positions, c.cubic);
    int const lanes = c.Count() & ~3;
    for (int i = 0; i < c.Count(); ++i)
    {
      float const a = c.M(i);
      float const t = MOscTest::MulSub(a, 2.0f, 1.0f, c.ref.wide);
      // For a = 0.25, t is −0.5: a read of −0.6 stays and 0 becomes 0.5 on both paths. The order
      // of the terms differs between them and decides the last bit.
      if (i < lanes)
        v[i] = t <= v[i] ? (1.0f - v[i]) + t : v[i];
      else
        v[i] = v[i] < t ? v[i] : (a + a) - v[i];
    }
    return v;
  }
} // namespace MOscTransformReference
