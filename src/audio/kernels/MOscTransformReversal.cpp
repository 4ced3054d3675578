// The reversal transformations, one source for the three builds: Reverse bends the position before the read,
// ReverseBlend crossfades a forward and a backward read.
#include "audio/kernels/MOscRead.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// Reverse's warp: p below the amount plays forwards, from the amount on backwards. Lanes select by a mask;
    /// max(1 − p, 0) takes 0 where the difference is NaN, so every warped position is a number in [0, 1] or p.
    struct MOscTransform_Reverse_Processor
    {
      template<typename L>
      L operator()(L, L p, L m) const
      {
        using O = MLaneOps<L>;
        return O::Select(O::Lt(p, m), p, Max(L::Set1(1.0f) - p, L::Set1(0.0f)));
      }
      float operator()(float, float p, float m) const { return p < m ? p : Max(1.0f - p, 0.0f); }
    };

    /// ReverseBlend's crossfade over the forward read F already in the output and the reversed read R:
    /// F + (R − F)·m, fused in the 8-wide builds, a product and a separate sum in the Default build.
    struct MOscTransform_ReverseBlend_Processor
    {
      template<typename L>
      L operator()(L forward, L reversed, L m) const
      {
        return MulAddAsBuild(reversed - forward, m, forward);
      }
      float operator()(float forward, float reversed, float m) const
      {
        return MulAddAsBuild(reversed - forward, m, forward);
      }
    };

    constexpr int BlockSize = 256;
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_Reverse)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                         float const* amounts, int shift, int count, char cubic)
{
  if (count <= 0)
    return;
  MVectorize2Sto1<float, 16>(MOscTransform_Reverse_Processor{}, out, positions, amounts, 0, shift, count);
  OscReadByIndices(table, out, out, count, cubic != 0);
}

void MKERNEL_NAME(MOscTransform_ReverseBlend)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                              float const* amounts, int shift, int count, char cubic)
{
  // Two fixed arrays bound the scratch of a call of any length: the reversed positions and the reads there.
  alignas(64) float reversedPositions[BlockSize];
  alignas(64) float reversedReads[BlockSize];
  for (int start = 0; start < count; start += BlockSize)
  {
    int const n = count - start < BlockSize ? count - start : BlockSize;
    float const* p = positions + start;
    for (int j = 0; j < n; ++j)
      reversedPositions[j] = Max(1.0f - p[j], 0.0f);
    OscReadByIndices(table, out + start, p, n, cubic != 0);
    OscReadByIndices(table, reversedReads, reversedPositions, n, cubic != 0);
    // The block's first index is the offset, so the amount index runs on across blocks.
    MVectorize2Sto1<float, 16>(MOscTransform_ReverseBlend_Processor{}, out + start, reversedReads, amounts, start,
                               shift, n);
  }
}
