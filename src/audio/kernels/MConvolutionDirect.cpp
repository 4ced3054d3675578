// Direct convolution, one source for the three builds. Every tap is broadcast once per group and reused over all
// output blocks of the group, so the inner loops are loads, multiplies and adds only; the order of the sums per
// output is fixed by the build (see MConvolutionDirectStems.h) and does not depend on the loop nesting.
#include "audio/kernels/MKernelLanes.h"
#include "kernel/system/MDebugCheck.h"

namespace MKERNEL_NS
{
  namespace
  {
    /// The taps a block step cannot group, added one at a time in ascending order after the whole groups: a
    /// product then a sum in the Default build, fused in the 8-wide builds. Without them a tap count that is not a
    /// multiple of the group would silently lose its last taps in the blocks while the single outputs kept them.
    template<typename L>
    void LeftoverTaps(float const* x, float* y, int blockEnd, float const* h, int from, int m)
    {
      for (int i = from; i < m; ++i)
      {
        L const hi = L::Set1(h[i]);
        float const* xi = x - i;
        for (int t = 0; t < blockEnd; t += L::Width)
          MulAddAsBuild(L::Load(xi + t), hi, L::Load(y + t)).Store(y + t);
      }
    }

#if MKERNEL_WIDE
    // The 8-wide groups: two fused chains per block, the even taps starting from a plain product and the odd taps
    // from y, joined at the end of the group. Written out tap by tap so the taps stay in registers.

    /// Outputs [0, blockEnd) in blocks of 8, taps in groups of eight.
    void GroupedBlocks8(float const* x, float* y, int blockEnd, float const* h, int m)
    {
      using L = MVec8F;
      int i = 0;
      for (; i + 8 <= m; i += 8)
      {
        L const h0 = L::Set1(h[i]), h1 = L::Set1(h[i + 1]), h2 = L::Set1(h[i + 2]), h3 = L::Set1(h[i + 3]);
        L const h4 = L::Set1(h[i + 4]), h5 = L::Set1(h[i + 5]), h6 = L::Set1(h[i + 6]), h7 = L::Set1(h[i + 7]);
        float const* xi = x - i;
        for (int t = 0; t < blockEnd; t += 8)
        {
          float const* p = xi + t;
          L even = h0 * L::Load(p);
          L odd = Fma(h1, L::Load(p - 1), L::Load(y + t));
          even = Fma(h2, L::Load(p - 2), even);
          odd = Fma(h3, L::Load(p - 3), odd);
          even = Fma(h4, L::Load(p - 4), even);
          odd = Fma(h5, L::Load(p - 5), odd);
          even = Fma(h6, L::Load(p - 6), even);
          odd = Fma(h7, L::Load(p - 7), odd);
          (odd + even).Store(y + t);
        }
      }
      LeftoverTaps<L>(x, y, blockEnd, h, i, m);
    }

    /// One block of 4 outputs, taps in groups of four.
    void GroupedBlock4(float const* x, float* y, float const* h, int m)
    {
      using L = MVec4F;
      L acc = L::Load(y);
      int i = 0;
      for (; i + 4 <= m; i += 4)
      {
        float const* p = x - i;
        L even = L::Set1(h[i]) * L::Load(p);
        L odd = Fma(L::Set1(h[i + 1]), L::Load(p - 1), acc);
        even = Fma(L::Set1(h[i + 2]), L::Load(p - 2), even);
        odd = Fma(L::Set1(h[i + 3]), L::Load(p - 3), odd);
        acc = odd + even;
      }
      acc.Store(y);
      LeftoverTaps<L>(x, y, 4, h, i, m);
    }
#else
    /// Outputs [0, blockEnd) in blocks of 4, taps in groups of four: y = ((x·h0 + y) + (x·h1 + x·h2)) + x·h3.
    void GroupedBlocks(float const* x, float* y, int blockEnd, float const* h, int m)
    {
      int i = 0;
      for (; i + 4 <= m; i += 4)
      {
        MVec4F const h0 = MVec4F::Set1(h[i]), h1 = MVec4F::Set1(h[i + 1]), h2 = MVec4F::Set1(h[i + 2]),
                     h3 = MVec4F::Set1(h[i + 3]);
        float const* xi = x - i;
        for (int t = 0; t < blockEnd; t += 4)
        {
          MVec4F const inner = MVec4F::Load(xi + t - 1) * h1 + MVec4F::Load(xi + t - 2) * h2;
          MVec4F const sum = (MVec4F::Load(xi + t) * h0 + MVec4F::Load(y + t)) + inner;
          (sum + MVec4F::Load(xi + t - 3) * h3).Store(y + t);
        }
      }
      LeftoverTaps<MVec4F>(x, y, blockEnd, h, i, m);
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MConvolutionDirect)(float const* x, float* y, int n, float const* h, int m)
{
  if (n <= 0 || m <= 0)
    return;
#if VH_DEBUG_CHECKS
  if (m % 16 != 0 || m > 256 || n > 128)
    MDebugCheckFailed("MConvolutionDirect: the tap count must be a multiple of 16 up to 256 and the block at most 128");
#endif
  int const quads = n & ~3;
#if MKERNEL_WIDE
  int const octets = n & ~7;
  GroupedBlocks8(x, y, octets, h, m);
  if (quads > octets)
    GroupedBlock4(x + octets, y + octets, h, m);
#else
  GroupedBlocks(x, y, quads, h, m);
#endif
  // The last n mod 4 outputs tap by tap.
  for (int t = quads; t < n; ++t)
  {
    float sum = y[t];
    for (int i = 0; i < m; ++i)
      sum = MulAddAsBuild(x[t - i], h[i], sum);
    y[t] = sum;
  }
}
