// The recursive transformations, one source for the three builds: the table's own output read back as a position,
// one or two steps. Recurse crossfades from the plain read to the last step; RecurseSynced stretches the position
// by a factor that grows with the amount and outputs the last step.
#include "audio/kernels/MOscRead.h"

namespace MKERNEL_NS
{
  namespace
  {
    constexpr int BlockSize = 256;

    /// q(y) = y/2 + 1/2, then 1 wherever not below 1 (the minimum first, so NaN becomes 1), then 0 wherever not
    /// above 0. The lanes' minimum and maximum return their second operand for NaN, which is that order.
    template<typename T>
    T RecursionPosition(T y)
    {
      T const v = MulAddAsBuild(y, Splat<T>(0.5f), Splat<T>(0.5f));
      return Max(Min(v, Splat<T>(1.0f)), Splat<T>(0.0f));
    }

    /// q over n values: whole lane steps (8 samples per turn in the Default build, 32 in the 8-wide builds; the
    /// values equal the single samples'), then single samples.
    void RecursionPositions(float* to, float const* from, int n)
    {
#if MKERNEL_WIDE
      using L = MVec8F;
#else
      using L = MVec4F;
#endif
      constexpr int turn = 4 * L::Width;
      int j = 0;
      for (; n - j >= turn; j += turn)
        for (int k = 0; k < turn; k += L::Width)
          RecursionPosition(L::Load(from + j + k)).Store(to + j + k);
      for (; j < n; ++j)
        to[j] = RecursionPosition(from[j]);
    }

    /// Recurse1 (steps 1) and Recurse2 (steps 2): plain reads of the whole call into out, then per block of 256 the
    /// recursion through the two stack arrays and the crossfade y0 + m·(y − y0) into out.
    void Recurse(MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts,
                 int shift, int count, bool cubic, int steps)
    {
      if (count <= 0)
        return;
      OscReadByIndices(table, out, positions, count, cubic);
      alignas(64) float position[BlockSize];
      alignas(64) float read[BlockSize];
      for (int start = 0; start < count; start += BlockSize)
      {
        int const n = count - start < BlockSize ? count - start : BlockSize;
        float* y0 = out + start;
        float const* from = y0;
        for (int s = 0; s < steps; ++s, from = read)
        {
          RecursionPositions(position, from, n);
          OscReadByIndices(table, read, position, n, cubic);
        }
        // The amount index counts from the start of the call, not of the block.
        for (int j = 0; j < n; ++j)
          y0[j] = MulAddAsBuild(read[j] - y0[j], amounts[SampledIndex(start, j, shift)], y0[j]);
      }
    }

    /// σ(y, m) = (c + 1)·k with c = y clamped to [−1, 1] (NaN to 1) and k = m²·scale + 1/2 (scale 8 or 2; exact,
    /// so k is the same in every build). The 8-wide builds fuse k·c + k, the Default build rounds c + 1 first.
    inline float SyncedPosition(float y, float m, float scale)
    {
      float const k = MulAddAsBuild(m * m, scale, 0.5f);
      float const c = Max(Min(y, 1.0f), -1.0f);
#if MKERNEL_WIDE
      return MulAddAsBuild(k, c, k);
#else
      return (c + 1.0f) * k;
#endif
    }

    /// RecurseSynced: plain reads into out, then per step the position map in place and the read in place.
    void RecurseSynced(MOscillatorInterpolator const& table, float* out, float const* positions, float const* amounts,
                       int shift, int count, bool cubic, int steps, float scale)
    {
      if (count <= 0)
        return;
      OscReadByIndices(table, out, positions, count, cubic);
      for (int s = 0; s < steps; ++s)
      {
        for (int i = 0; i < count; ++i)
          out[i] = SyncedPosition(out[i], amounts[SampledIndex(0, i, shift)], scale);
        OscReadByIndices(table, out, out, count, cubic);
      }
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_Recurse1)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                          float const* amounts, int shift, int count, char cubic)
{
  Recurse(table, out, positions, amounts, shift, count, cubic != 0, 1);
}

void MKERNEL_NAME(MOscTransform_Recurse2)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                          float const* amounts, int shift, int count, char cubic)
{
  Recurse(table, out, positions, amounts, shift, count, cubic != 0, 2);
}

void MKERNEL_NAME(MOscTransform_RecurseSynced1)(MOscillatorInterpolator const& table, float* out,
                                                float const* positions, float const* amounts, int shift, int count,
                                                char cubic)
{
  RecurseSynced(table, out, positions, amounts, shift, count, cubic != 0, 1, 8.0f);
}

void MKERNEL_NAME(MOscTransform_RecurseSynced2)(MOscillatorInterpolator const& table, float* out,
                                                float const* positions, float const* amounts, int shift, int count,
                                                char cubic)
{
  RecurseSynced(table, out, positions, amounts, shift, count, cubic != 0, 2, 2.0f);
}
