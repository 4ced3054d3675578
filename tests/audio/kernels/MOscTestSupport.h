#pragma once

// Period tables and the scalar reference reads of the oscillator kernel tests: both evaluation orders of the
// Catmull-Rom cubic, the vector bodies' masked reads and the single samples' guard reads, each with or without the
// 8-wide builds' fused multiply-adds.

#include "MGuardedFloats.h"
#include "audio/generators/MOscillatorInterpolator.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace MOscTest
{
  using MKernelTest::MulAdd;

  constexpr int Size = MOscillatorInterpolator::TableSize;

  enum class Guards
  {
    Wrap, ///< −1 holds 8191, 8192 holds 0, 8193 holds 1
    Edge, ///< −1 holds 0, 8192 and 8193 hold 8191
  };

  /// A period of a few harmonics plus noise, 8195 floats with the guards filled.
  inline std::vector<float> PeriodTable(Guards guards, unsigned seed = 5)
  {
    std::vector<float> noise = MKernelTest::UniformFloats(Size, -0.05f, 0.05f, seed);
    std::vector<float> t(Size + 3);
    for (int i = 0; i < Size; ++i)
    {
      double const w = 2.0 * M_PI * i / Size;
      t[static_cast<std::size_t>(i) + 1] =
          static_cast<float>(0.6 * std::sin(w) + 0.3 * std::sin(3 * w + 0.4)) + noise[i];
    }
    float* s = t.data() + 1;
    if (guards == Guards::Wrap)
    {
      s[-1] = s[Size - 1];
      s[Size] = s[0];
      s[Size + 1] = s[1];
    }
    else
    {
      s[-1] = s[0];
      s[Size] = s[Size + 1] = s[Size - 1];
    }
    return t;
  }

  inline float MulSub(float a, float b, float c, bool fused)
  {
    return fused ? std::fma(a, b, -c) : a * b - c;
  }

  /// Reads as one build makes them. `wide`: the 8-wide builds' fused multiply-adds.
  struct Reader
  {
    float const* table; ///< sample 0
    bool wide;

    float Linear(float y0, float y1, float f) const { return MulAdd(y1 - y0, f, y0, wide); }

    float CubicVector(float ym1, float y0, float y1, float y2, float f) const
    {
      float const a = MulSub(y0 - y1, 3.0f, ym1, wide) + y2;
      float const b = MulAdd(MulAdd(y0, 5.0f, y2, wide), -0.5f, (y1 + y1) + ym1, wide);
      float const c = MulAdd(f * 0.5f, a, b, wide);
      return MulAdd(MulAdd(c, f, (y1 - ym1) * 0.5f, wide), f, y0, wide);
    }

    float CubicScalar(float ym1, float y0, float y1, float y2, float f) const
    {
      float const a = MulAdd(y0 - y1, 3.0f, y2 - ym1, wide);
      float const inner = MulAdd(MulSub(a, f, MulAdd(y0, 5.0f, y2, wide), wide), 0.5f, (y1 + y1) + ym1, wide);
      return MulAdd(MulAdd(inner, f, (y1 - ym1) * 0.5f, wide), f, y0, wide);
    }

    /// A vector body's read at index n (masked) and fraction f.
    float Masked(bool cubic, std::int32_t n, float f) const
    {
      auto at = [&](std::int32_t k) { return table[(n + k) & (Size - 1)]; };
      return cubic ? CubicVector(at(-1), at(0), at(1), at(2), f) : Linear(at(0), at(1), f);
    }

    /// A single sample's read at index n (0 .. 8191) and fraction f, neighbours from the guards.
    float Guarded(bool cubic, std::int32_t n, float f) const
    {
      float const* p = table + n;
      return cubic ? CubicScalar(p[-1], p[0], p[1], p[2], f) : Linear(p[0], p[1], f);
    }

    /// T(p) in a vector lane (positions inside [0, 2^31/8192)).
    float VectorAt(bool cubic, float p) const
    {
      float const x = p * float(Size);
      auto const n = static_cast<std::int32_t>(x);
      return Masked(cubic, n, x - float(n));
    }

    /// T(p) of a single sample (positions inside [0, 2^31/8192)).
    float ScalarAt(bool cubic, float p) const
    {
      double const x = double(p) * Size;
      auto const n = static_cast<std::int32_t>(std::trunc(x));
      return Guarded(cubic, n % Size, static_cast<float>(x - std::trunc(x)));
    }

    /// The read at a phase, on the vector or the single path.
    float AtPhase(bool cubic, std::uint32_t phase, bool vector) const
    {
      auto const n = static_cast<std::int32_t>(phase >> 19);
      float const f = static_cast<float>(phase & 0x7FFFFu) * (1.0f / 524288.0f);
      return vector ? Masked(cubic, n, f) : Guarded(cubic, n, f);
    }
  };

  /// The phase of r periods, as the readers convert start and increment (finite r).
  inline std::uint32_t PhaseOf(double r)
  {
    double const scaled = (r - std::trunc(r)) * 4294967295.0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(scaled));
  }

  /// Positions in [0, 1] and a few beyond 1 up to 17 (warped positions), random.
  inline std::vector<float> Positions(std::size_t n, unsigned seed, float high = 1.0f)
  {
    return MKernelTest::UniformFloats(n, 0.0f, high, seed);
  }
} // namespace MOscTest
