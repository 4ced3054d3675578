#pragma once

// The plain floors the structure language's combs and all-passes are measured against, in a unit of their own
// compiled at -O3: one ring and one sample loop each, no chunks, no block copies.

#include <cstddef>
#include <vector>

namespace ReverbCombsPlain
{
  /// y = g·d, the line receiving x + f·d.
  class Comb
  {
  public:
    Comb(int length, float f, float g) : Ring(std::size_t(length), 0.0f), F(f), G(g) {}
    /// `n` samples from in to out (different arrays).
    void Process(float const* in, float* out, int n) noexcept;

  private:
    std::vector<float> Ring;
    std::size_t Position = 0;
    float F, G;
  };

  /// v = x − g·d, y = g·v + d, the line receiving v.
  class AllPass
  {
  public:
    AllPass(int length, float g) : Ring(std::size_t(length), 0.0f), G(g) {}
    void Process(float const* in, float* out, int n) noexcept;
    /// One sample.
    float Step(float x) noexcept
    {
      float const d = Ring[Position];
      float const v = x - G * d;
      Ring[Position] = v;
      if (++Position == Ring.size())
        Position = 0;
      return G * v + d;
    }

  private:
    std::vector<float> Ring;
    std::size_t Position = 0;
    float G;
  };

  /// A comb whose loop runs through one all-pass: y = g·d, the line receiving x + f·A(d).
  class NestedComb
  {
  public:
    NestedComb(int length, float f, float g, int innerLength, float innerG)
        : Ring(std::size_t(length), 0.0f), Inner(innerLength, innerG), F(f), G(g)
    {
    }
    void Process(float const* in, float* out, int n) noexcept;

  private:
    std::vector<float> Ring;
    std::size_t Position = 0;
    AllPass Inner;
    float F, G;
  };
} // namespace ReverbCombsPlain
