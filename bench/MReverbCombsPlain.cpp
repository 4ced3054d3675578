/*
 * Runs each filter sample by sample; rings and positions persist between calls, so splitting a
 * signal into blocks leaves the output unchanged.
 */
#include "MReverbCombsPlain.h"

namespace ReverbCombsPlain
{
  void Comb::Process(float const* in, float* out, int n) noexcept
  {
    for (int i = 0; i < n; ++i)
    {
      float const d = Ring[Position];
      Ring[Position] = in[i] + F * d;
      out[i] = G * d;
      if (++Position == Ring.size())
        Position = 0;
    }
  }

  void AllPass::Process(float const* in, float* out, int n) noexcept
  {
    for (int i = 0; i < n; ++i)
      out[i] = Step(in[i]);
  }

  void NestedComb::Process(float const* in, float* out, int n) noexcept
  {
    for (int i = 0; i < n; ++i)
    {
      float const d = Ring[Position];
      // Inner advances once per sample and shapes only the feedback, since the output takes d
      // itself.
      Ring[Position] = in[i] + F * Inner.Step(d);
      out[i] = G * d;
      if (++Position == Ring.size())
        Position = 0;
    }
  }
} // namespace ReverbCombsPlain
