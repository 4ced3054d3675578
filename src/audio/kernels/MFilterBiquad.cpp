// Biquad and first-order section kernels, one source for the three builds.
//
// The Default build unrolls the recursion by one step and computes two outputs from the history before the pair; the
// wide builds unroll it by three and compute four outputs at once from the two previous outputs and four
// feed-forward sums, weighted by six coefficient vectors precomputed from A1 and A2 (MFilterUpdateArrays). In both,
// each output of a step is limited before it is written or kept, so outputs within the limit are those of the
// plain recursion up to rounding.
#include "audio/kernels/MFilterKernelOps.h"
#include "audio/kernels/MKernelBuild.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>

namespace MKERNEL_NS
{
  namespace
  {
    using namespace FilterOps;

#if !MKERNEL_WIDE
    /// Two samples per step: y[n+1] is the recursion unrolled by one step, so both outputs of a pair depend only on
    /// values known before the pair. An odd last sample takes the kernel's single step.
    template<typename Sample, bool floatKernel>
    void ProcessPairs(MFilter const& f, MFilterState& state, Sample const* src, Sample* dst, int count)
    {
      if (count <= 0)
        return;
      BiquadPairStep const step(f);
      BiquadHistory h = BiquadHistory::From(state);
      int n = 0;
      for (; n + 1 < count; n += 2)
      {
        double y0, y1;
        step(h, src[n], src[n + 1], y0, y1);
        dst[n] = static_cast<Sample>(y0);
        dst[n + 1] = static_cast<Sample>(y1);
      }
      if (n < count)
      {
        double const x = src[n];
        double const y = floatKernel ? BiquadStepFloatKernel(f, h, x) : BiquadStep(f, h, x);
        dst[n] = static_cast<Sample>(y);
        h.Push(x, y);
      }
      h.To(state);
    }
#else
    constexpr int ChunkLength = 256; // samples per stack chunk

    /// Sample by sample with the wide builds' single step.
    template<typename Sample>
    void ProcessSingles(MFilter const& f, MFilterState& state, Sample const* src, Sample* dst, int count)
    {
      if (count <= 0)
        return;
      BiquadHistory h = BiquadHistory::From(state);
      for (int n = 0; n < count; ++n)
      {
        double const x = src[n];
        double const y = BiquadStep(f, h, x);
        dst[n] = static_cast<Sample>(y);
        h.Push(x, y);
      }
      h.To(state);
    }

    void RefreshIfStale(MFilter& filter)
    {
      if (ArraysStale(filter))
        MFilterUpdateArraysPtr(filter);
    }

    /// Four outputs per step from the filter's block coefficients. `x` points at x[k] with x[k−2] and x[k−1] readable
    /// before it; y2 and y1 (broadcast) carry y[k−2] and y[k−1] from block to block.
    class BlockStep
    {
    public:
      explicit BlockStep(MFilter const& f)
          : y2Weight(_mm256_load_pd(f.Arrays)), y1Weight(_mm256_load_pd(f.Arrays + 4)),
            w0Weight(_mm256_load_pd(f.Arrays + 8)), w1Weight(_mm256_load_pd(f.Arrays + 12)),
            w2Weight(_mm256_load_pd(f.Arrays + 16)), w3Weight(_mm256_load_pd(f.Arrays + 20)), b0(_mm256_set1_pd(f.B0)),
            b1(_mm256_set1_pd(f.B1)), b2(_mm256_set1_pd(f.B2))
      {
      }

      V Run(double const* x, V& y2, V& y1) const
      {
        V w = _mm256_mul_pd(b0, _mm256_loadu_pd(x));
        w = _mm256_fmadd_pd(b1, _mm256_loadu_pd(x - 1), w);
        w = _mm256_fmadd_pd(b2, _mm256_loadu_pd(x - 2), w);
        V acc = _mm256_mul_pd(w0Weight, Broadcast<0>(w));
        acc = _mm256_fmadd_pd(w1Weight, Broadcast<1>(w), acc);
        acc = _mm256_fmadd_pd(w2Weight, Broadcast<2>(w), acc);
        acc = _mm256_fmadd_pd(w3Weight, Broadcast<3>(w), acc);
        acc = _mm256_fmadd_pd(y2Weight, y2, acc);
        acc = _mm256_fmadd_pd(y1Weight, y1, acc);
        V y = Limit(acc);
        y2 = Broadcast<2>(y);
        y1 = Broadcast<3>(y);
        return y;
      }

    private:
      V y2Weight, y1Weight, w0Weight, w1Weight, w2Weight, w3Weight;
      V b0, b1, b2;
    };

    /// Runs whole blocks of four over x[0 .. count − 1] (count a multiple of 4, x[−2] and x[−1] set), storing each
    /// result with `store(offset, lanes)`, and leaves y[count−2], y[count−1] in the state.
    template<typename Store>
    void RunBlocks(MFilter const& f, MFilterState& state, double const* x, int count, Store const& store)
    {
      if (count <= 0)
        return;
      BlockStep const step(f);
      V y2 = _mm256_set1_pd(state.Y2), y1 = _mm256_set1_pd(state.Y1), y = _mm256_setzero_pd();
      for (int k = 0; k < count; k += 4)
      {
        y = step.Run(x + k, y2, y1);
        store(k, y);
      }
      state.X2 = x[count - 2];
      state.X1 = x[count - 1];
      state.Y2 = Lane2(y);
      state.Y1 = Lane3(y);
    }

    bool Aligned32(void const* p)
    {
      return (reinterpret_cast<std::uintptr_t>(p) & 31) == 0;
    }
#endif
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;
using namespace MKERNEL_NS::FilterOps;

void MKERNEL_NAME(MFilterProcessSamplesDouble)(MFilter& filter, MFilterState& state, double const* src, double* dst,
                                               int count)
{
#if !MKERNEL_WIDE
  ProcessPairs<double, false>(filter, state, src, dst, count);
#else
  if (count < 8)
  {
    ProcessSingles(filter, state, src, dst, count);
    return;
  }
  int const blocks = count & ~3;
  alignas(32) double input[4 + ChunkLength];
  alignas(32) double output[ChunkLength];
  double* const x = input + 4;
  x[-2] = state.X2;
  x[-1] = state.X1;
  bool const direct = Aligned32(dst);
  for (int done = 0; done < blocks;)
  {
    RefreshIfStale(filter);
    int const length = std::min(ChunkLength, blocks - done);
    MPerformancePrimitives::Copy(src + done, x, length);
    double* const out = direct ? dst + done : output;
    RunBlocks(filter, state, x, length, [out](int k, V y) { _mm256_store_pd(out + k, y); });
    if (!direct)
      MPerformancePrimitives::Copy(output, dst + done, length);
    x[-2] = x[length - 2];
    x[-1] = x[length - 1];
    done += length;
  }
  ProcessSingles(filter, state, src + blocks, dst + blocks, count - blocks);
#endif
}

void MKERNEL_NAME(MFilterProcessSamplesFloat)(MFilter& filter, MFilterState& state, float const* src, float* dst,
                                              int count)
{
#if !MKERNEL_WIDE
  ProcessPairs<float, true>(filter, state, src, dst, count);
#else
  if (count < 8)
  {
    ProcessSingles(filter, state, src, dst, count);
    return;
  }
  RefreshIfStale(filter);
  int const blocks = count & ~3;
  alignas(32) double input[4 + ChunkLength];
  double* const x = input + 4;
  x[-2] = state.X2;
  x[-1] = state.X1;
  for (int done = 0; done < blocks;)
  {
    int const length = std::min(ChunkLength, blocks - done);
    for (int k = 0; k < length; k += 4)
      _mm256_store_pd(x + k, _mm256_cvtps_pd(_mm_loadu_ps(src + done + k)));
    float* const out = dst + done;
    RunBlocks(filter, state, x, length, [out](int k, V y) { _mm_storeu_ps(out + k, _mm256_cvtpd_ps(y)); });
    x[-2] = x[length - 2];
    x[-1] = x[length - 1];
    done += length;
  }
  ProcessSingles(filter, state, src + blocks, dst + blocks, count - blocks);
#endif
}

void MKERNEL_NAME(MFilterProcessSamplesFloat2)(MFilter& filter, MFilterState& state0, MFilterState& state1,
                                               float const* src0, float const* src1, float* dst0, float* dst1,
                                               int count)
{
#if !MKERNEL_WIDE
  ProcessPairs<float, true>(filter, state0, src0, dst0, count);
  ProcessPairs<float, true>(filter, state1, src1, dst1, count);
#else
  if (count < 8)
  {
    ProcessSingles(filter, state0, src0, dst0, count);
    ProcessSingles(filter, state1, src1, dst1, count);
    return;
  }
  RefreshIfStale(filter);
  int const blocks = count & ~3;
  alignas(32) double input0[4 + ChunkLength];
  alignas(32) double input1[4 + ChunkLength];
  double* const x0 = input0 + 4;
  double* const x1 = input1 + 4;
  x0[-2] = state0.X2;
  x0[-1] = state0.X1;
  x1[-2] = state1.X2;
  x1[-1] = state1.X1;
  BlockStep const step(filter);
  // RunBlocks' loop for both channels: one recursion's latency hides behind the other's.
  V a2 = _mm256_set1_pd(state0.Y2), a1 = _mm256_set1_pd(state0.Y1), a = _mm256_setzero_pd();
  V b2 = _mm256_set1_pd(state1.Y2), b1 = _mm256_set1_pd(state1.Y1), b = _mm256_setzero_pd();
  for (int done = 0; done < blocks;)
  {
    int const length = std::min(ChunkLength, blocks - done);
    for (int k = 0; k < length; k += 4)
    {
      _mm256_store_pd(x0 + k, _mm256_cvtps_pd(_mm_loadu_ps(src0 + done + k)));
      _mm256_store_pd(x1 + k, _mm256_cvtps_pd(_mm_loadu_ps(src1 + done + k)));
    }
    float* const out0 = dst0 + done;
    float* const out1 = dst1 + done;
    for (int k = 0; k < length; k += 4)
    {
      a = step.Run(x0 + k, a2, a1);
      b = step.Run(x1 + k, b2, b1);
      _mm_storeu_ps(out0 + k, _mm256_cvtpd_ps(a));
      _mm_storeu_ps(out1 + k, _mm256_cvtpd_ps(b));
    }
    x0[-2] = x0[length - 2];
    x0[-1] = x0[length - 1];
    x1[-2] = x1[length - 2];
    x1[-1] = x1[length - 1];
    done += length;
  }
  state0.X2 = x0[-2];
  state0.X1 = x0[-1];
  state0.Y2 = Lane2(a);
  state0.Y1 = Lane3(a);
  state1.X2 = x1[-2];
  state1.X1 = x1[-1];
  state1.Y2 = Lane2(b);
  state1.Y1 = Lane3(b);
  ProcessSingles(filter, state0, src0 + blocks, dst0 + blocks, count - blocks);
  ProcessSingles(filter, state1, src1 + blocks, dst1 + blocks, count - blocks);
#endif
}

void MKERNEL_NAME(MFilterProcessSamplesBlock4)(MFilter& filter, MFilterState& state, double* src, double* dst,
                                               int count)
{
#if !MKERNEL_WIDE
  ProcessPairs<double, false>(filter, state, src, dst, count);
#else
  RefreshIfStale(filter);
  src[-2] = state.X2;
  src[-1] = state.X1;
  RunBlocks(filter, state, src, count > 0 ? count & ~3 : 0, [dst](int k, V y) { _mm256_store_pd(dst + k, y); });
#endif
}

double MKERNEL_NAME(MFilterOrder1ProcessSamples)(float* dst, float const* src, int count, double inputCoefficient,
                                                 double feedbackCoefficient, double lastOutput)
{
  double const g = inputCoefficient, p = feedbackCoefficient;
  double y = lastOutput;
  if (count <= 0)
    return y;
  double const pg = p * g, pp = p * p;
  int n = 0;
#if !MKERNEL_WIDE
  for (; n + 1 < count; n += 2)
  {
    double const x0 = src[n], x1 = src[n + 1];
    double const y0 = g * x0 + p * y;
    double const y1 = g * x1 + (pg * x0 + pp * y);
    dst[n] = static_cast<float>(y0);
    dst[n + 1] = static_cast<float>(y1);
    y = y1;
  }
  if (n < count)
  {
    y = p * y + g * static_cast<double>(src[n]);
    dst[n] = static_cast<float>(y);
  }
#else
  double const p3 = pp * p, p4 = p3 * p;
  if (count >= 4)
  {
    V const w0 = _mm256_setr_pd(g, pg, pp * g, p3 * g);
    V const w1 = _mm256_setr_pd(0.0, g, pg, pp * g);
    V const w2 = _mm256_setr_pd(0.0, 0.0, g, pg);
    V const w3 = _mm256_setr_pd(0.0, 0.0, 0.0, g);
    V const wy = _mm256_setr_pd(p, pp, p3, p4);
    V yb = _mm256_set1_pd(y), out = yb;
    for (; n + 4 <= count; n += 4)
    {
      V const x = _mm256_cvtps_pd(_mm_loadu_ps(src + n));
      V acc = _mm256_mul_pd(w0, Broadcast<0>(x));
      acc = _mm256_fmadd_pd(w1, Broadcast<1>(x), acc);
      acc = _mm256_fmadd_pd(w2, Broadcast<2>(x), acc);
      acc = _mm256_fmadd_pd(w3, Broadcast<3>(x), acc);
      out = _mm256_fmadd_pd(wy, yb, acc);
      _mm_storeu_ps(dst + n, _mm256_cvtpd_ps(out));
      yb = Broadcast<3>(out);
    }
    y = Lane3(out);
  }
  if (n + 2 <= count)
  {
    __m128d const x0 = _mm_set1_pd(src[n]), x1 = _mm_set1_pd(src[n + 1]);
    __m128d acc = _mm_mul_pd(_mm_setr_pd(g, pg), x0);
    acc = _mm_fmadd_pd(_mm_setr_pd(0.0, g), x1, acc);
    acc = _mm_fmadd_pd(_mm_setr_pd(p, pp), _mm_set1_pd(y), acc);
    dst[n] = static_cast<float>(_mm_cvtsd_f64(acc));
    y = _mm_cvtsd_f64(_mm_unpackhi_pd(acc, acc));
    dst[n + 1] = static_cast<float>(y);
    n += 2;
  }
  if (n < count)
  {
    y = MulAddAsBuild(g, static_cast<double>(src[n]), p * y);
    dst[n] = static_cast<float>(y);
  }
#endif
  return y;
}

void MKERNEL_NAME(MFilterUpdateArrays)(MFilter& filter)
{
  // h is the impulse response of the feedback part: h0 = 1, h1 = A1, h[m] = A1·h[m−1] + A2·h[m−2], written out in
  // closed form; lane j of each vector weighs one quantity in y[k + j].
  double const a = filter.A1, b = filter.A2;
  double const ab = a * b, a2 = a * a;
#if MKERNEL_WIDE
  double const h2 = MulAddAsBuild(a, a, b);
  double const h3 = MulAddAsBuild(a2, a, 2.0 * ab);
  double const h4 = MulAddAsBuild(a2, a2, MulAddAsBuild(3.0 * a2, b, b * b));
#else
  double const h2 = a2 + b;
  double const h3 = a2 * a + 2.0 * ab;
  double const h4 = (a2 * a2 + 3.0 * (a2 * b)) + b * b;
#endif
  double const vectors[24] = {
      b,   ab,  b * h2, b * h3, // y[k−2]
      a,   h2,  h3,     h4,     // y[k−1]
      1.0, a,   h2,     h3,     // w[k]
      0.0, 1.0, a,      h2,     // w[k+1]
      0.0, 0.0, 1.0,    a,      // w[k+2]
      0.0, 0.0, 0.0,    1.0,    // w[k+3]
  };
  double* const arrays = AlignedStart(filter.ArrayStorage);
  std::copy(vectors, vectors + 24, arrays);
  filter.Arrays = arrays;
  filter.Changed = false;
}
