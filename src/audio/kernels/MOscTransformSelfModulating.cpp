// The self-modulating transformations, one source for the three builds: the table read at p times a second read,
// at p + m (SelfAM) or at the reflected 1 − p (ReversedAM), in blocks of 256 samples.
#include "audio/kernels/MOscRead.h"
#include "platform/ipp/MPerformancePrimitives.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// SelfAM's derived position, amount plus position in one single-precision addition. A sum below 0 (only from
    /// amounts outside the contract) goes to the read as it is: the read keeps every index inside the period.
    struct MOscTransform_SelfAM_Processor
    {
      template<typename L>
      L operator()(L, L p, L m) const
      {
        return m + p;
      }
      float operator()(float, float p, float m) const { return m + p; }
    };

    /// ReversedAM's mix of the first read A (in the output) with the reflected read R under the depth m:
    /// 8-wide builds A − m·(A − A·R), two fused steps; Default build ((R·A) − A)·m + A, every step rounded.
    struct MOscTransform_ReversedAM_Processor2
    {
      template<typename L>
      L operator()(L a, L r, L m) const
      {
#if MKERNEL_WIDE
        return MLaneOps<L>::Fnma(m, MLaneOps<L>::Fnma(a, r, a), a);
#else
        return ((r * a) - a) * m + a;
#endif
      }
      float operator()(float a, float r, float m) const
      {
#if MKERNEL_WIDE
        return NegMulAddAsBuild(m, NegMulAddAsBuild(a, r, a), a);
#else
        return ((r * a) - a) * m + a;
#endif
      }
    };

    constexpr int BlockSize = 256;
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MOscTransform_SelfAM)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                        float const* amounts, int shift, int count, char cubic)
{
  // Two fixed arrays (2 KB) on the stack: the derived positions of the block and the second reads there.
  alignas(64) float derived[BlockSize];
  alignas(64) float second[BlockSize];
  for (int start = 0; start < count; start += BlockSize)
  {
    int const n = count - start < BlockSize ? count - start : BlockSize;
    float const* p = positions + start;
    // The block's first index is the offset, so the amount index runs on across blocks.
    MVectorize2Sto1<float, 16>(MOscTransform_SelfAM_Processor{}, derived, p, amounts, start, shift, n);
    OscReadByIndices(table, out + start, p, n, cubic != 0);
    OscReadByIndices(table, second, derived, n, cubic != 0);
    MPerformancePrimitives::MultiplyInPlace(second, out + start, n);
  }
}

void MKERNEL_NAME(MOscTransform_ReversedAM)(MOscillatorInterpolator const& table, float* out, float const* positions,
                                            float const* amounts, int shift, int count, char cubic)
{
  alignas(64) float reflected[BlockSize];
  alignas(64) float second[BlockSize];
  for (int start = 0; start < count; start += BlockSize)
  {
    int const n = count - start < BlockSize ? count - start : BlockSize;
    float const* p = positions + start;
    // max(1 − p, 0): 0 wherever the difference is not above 0, NaN included.
    for (int j = 0; j < n; ++j)
      reflected[j] = Max(1.0f - p[j], 0.0f);
    OscReadByIndices(table, out + start, p, n, cubic != 0);
    OscReadByIndices(table, second, reflected, n, cubic != 0);
    MVectorize2Sto1<float, 16>(MOscTransform_ReversedAM_Processor2{}, out + start, second, amounts, start, shift, n);
  }
}
