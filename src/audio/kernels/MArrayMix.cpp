// Float combination, mid/side and power kernels, one source for the three builds.
#include "audio/kernels/MArrayMixOps.h"
#include "platform/accelerate/MVectorDSP.h"

#include <cassert>
#include <cstdint>

namespace MKERNEL_NS
{
  namespace
  {
    // Vector threshold and elements per vector step. Below the threshold, or where the arrays overlap within a
    // step, the whole block runs one element at a time. Only the ramp kernel's results depend on these figures.
    struct Shape
    {
      int threshold, step;
    };
    constexpr Shape Plain = MKERNEL_WIDE ? Shape{32, 32} : Shape{8, 8};
    constexpr Shape ByArrays = MKERNEL_WIDE ? Shape{32, 32} : Shape{12, 8};
    constexpr Shape Increasing = MKERNEL_WIDE ? Shape{16, 16} : Shape{4, 4};
    constexpr Shape Cross = MKERNEL_WIDE ? Shape{16, 16} : Shape{12, 4};
    constexpr Shape ToMidSide = MKERNEL_WIDE ? Shape{16, 16} : Shape{12, 4};
    constexpr Shape FromMidSide = MKERNEL_WIDE ? Shape{24, 16} : Shape{16, 8};
    constexpr Shape Complex = MKERNEL_WIDE ? Shape{8, 8} : Shape{8, 4}; // in complex values

    constexpr std::size_t FloatBytes(int floats) { return sizeof(float) * static_cast<std::size_t>(floats); }

    template <Shape shape, typename Body>
    void Run(int count, bool vectorAllowed, Body const& body)
    {
      MixOps::RunBlocks<shape.threshold, shape.step>(count, vectorAllowed, body);
    }

    // Complex pairs split into real and imaginary lanes and back. The 256-bit shuffles work within each 128-bit
    // half, so the lane order is permuted; Interleave undoes exactly that permutation.
    template <typename L>
    L EvenElements(L a, L b)
    {
      if constexpr (L::Width == 4)
        return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))};
#if MKERNEL_WIDE
      else
        return {_mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))};
#endif
    }
    template <typename L>
    L OddElements(L a, L b)
    {
      if constexpr (L::Width == 4)
        return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))};
#if MKERNEL_WIDE
      else
        return {_mm256_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))};
#endif
    }
    template <typename L>
    void StoreInterleaved(float* dst, L re, L im)
    {
      if constexpr (L::Width == 4)
      {
        _mm_storeu_ps(dst, _mm_unpacklo_ps(re.v, im.v));
        _mm_storeu_ps(dst + 4, _mm_unpackhi_ps(re.v, im.v));
      }
#if MKERNEL_WIDE
      else
      {
        _mm256_storeu_ps(dst, _mm256_unpacklo_ps(re.v, im.v));
        _mm256_storeu_ps(dst + 8, _mm256_unpackhi_ps(re.v, im.v));
      }
#endif
    }

    /// dst = a·conj(b) for one complex value (T = float, n = 1) or L::Width of them (T = a lane type).
    template <typename T, bool scaled = false>
    void ConjugateProduct(float* dst, float const* a, float const* b, float gain = 1.0f)
    {
      using namespace MixOps;
      T ar, ai, br, bi;
      if constexpr (std::is_same_v<T, float>)
        ar = a[0], ai = a[1], br = b[0], bi = b[1];
      else
      {
        T a0 = T::Load(a), a1 = T::Load(a + T::Width), b0 = T::Load(b), b1 = T::Load(b + T::Width);
        ar = EvenElements(a0, a1), ai = OddElements(a0, a1), br = EvenElements(b0, b1), bi = OddElements(b0, b1);
      }
      // re = b.im·a.im + b.re·a.re, im = b.re·a.im − b.im·a.re; the 8-wide builds fuse the first product of each.
      T re = MulAddAsBuild(bi, ai, br * ar);
      T im = MulSubAsBuild(br, ai, bi * ar);
      if constexpr (scaled)
      {
        // Each part rounded, then times the gain: a scaling pass after the product gives these bits.
        if constexpr (std::is_same_v<T, float>)
          re = re * gain, im = im * gain;
        else
          re = re * Splat<T>(gain), im = im * Splat<T>(gain);
      }
      if constexpr (std::is_same_v<T, float>)
        dst[0] = re, dst[1] = im;
      else
        StoreInterleaved(dst, re, im);
    }

    template <bool multiply>
    void SumOfSquares(float* dst, float const* const* channels, int channelCount, int count, float gain)
    {
      using namespace MixOps;
      if (count <= 0)
        return;
      if (channelCount < 1)
      {
        // No channel to read: the sum of no squares, rather than reading past the channel list.
        assert(!"sum of squares over no channels");
        MVectorDSP::Clear(dst, count);
        return;
      }
      float const* ch0 = channels[0];
      if (channelCount == 1)
      {
        Run<Plain>(count, VectorSafe({dst}, {ch0}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
          T x = Load<T>(ch0 + i);
          T sum = x * x;
          if constexpr (multiply)
            sum = sum * Splat<T>(gain);
          Store(dst + i, sum);
        });
        return;
      }
      if (channelCount == 2)
      {
        float const* ch1 = channels[1];
        Run<Plain>(count, VectorSafe({dst}, {ch0, ch1}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
          T x = Load<T>(ch0 + i), y = Load<T>(ch1 + i);
          T sum = MulAddAsBuild(y, y, x * x);
          if constexpr (multiply)
            sum = sum * Splat<T>(gain);
          Store(dst + i, sum);
        });
        return;
      }

      // Three or more channels: channel 0 squared, then each further channel's square added in channel order, with
      // the platform routines. They run channel after channel, so an output that is (or overlaps) a channel they
      // have yet to read would feed partial sums back in; such calls take the element-by-element loop, which
      // rounds exactly like the routines (product, then sum).
      std::size_t bytes = FloatBytes(count);
      bool aliased = PartlyOverlaps(dst, ch0, bytes);
      for (int k = 1; k < channelCount && !aliased; ++k)
        aliased = SameOrOverlapping(dst, channels[k], bytes);
      if (!aliased)
      {
        MVectorDSP::Square(ch0, dst, count);
        for (int k = 1; k < channelCount; ++k)
          MVectorDSP::MultiplyAdd(channels[k], channels[k], dst, dst, count);
        if constexpr (multiply)
          MVectorDSP::ScalarMultiply(dst, gain, dst, count);
        return;
      }
      for (int i = 0; i < count; ++i)
      {
        float sum = ch0[i] * ch0[i];
        for (int k = 1; k < channelCount; ++k)
        {
          float square = channels[k][i] * channels[k][i];
          sum = square + sum;
        }
        if constexpr (multiply)
          sum = sum * gain;
        dst[i] = sum;
      }
    }
  }
}

using namespace MKERNEL_NS;
using namespace MKERNEL_NS::MixOps;

void MKERNEL_NAME(MArray_Combine_Float)(float* dst, float const* srcA, float const* srcB, int count, float gainA,
                                        float gainB)
{
  Run<Plain>(count, VectorSafe({dst}, {srcA, srcB}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
    Store(dst + i, MulAddAsBuild(Splat<T>(gainB), Load<T>(srcB + i), Splat<T>(gainA) * Load<T>(srcA + i)));
  });
}

void MKERNEL_NAME(MArray_CombineI_Float)(float* dst, float const* src, int count, float gainDst, float gainSrc)
{
  Run<Plain>(count, VectorSafe({dst}, {src}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
    Store(dst + i, MulAddAsBuild(Splat<T>(gainSrc), Load<T>(src + i), Splat<T>(gainDst) * Load<T>(dst + i)));
  });
}

void MKERNEL_NAME(MArray_CombineByArrays_Float)(float* dst, float const* srcA, float const* srcB, int count,
                                                float const* gainsA, float const* gainsB)
{
  bool vectorAllowed = VectorSafe({dst}, {srcA, srcB, gainsA, gainsB}, FloatBytes(ByArrays.step));
  Run<ByArrays>(count, vectorAllowed, [=]<typename T>(Tag<T>, int i) {
    Store(dst + i, MulAddAsBuild(Load<T>(gainsB + i), Load<T>(srcB + i), Load<T>(gainsA + i) * Load<T>(srcA + i)));
  });
}

void MKERNEL_NAME(MArray_CombineByArraysI_Float)(float* dst, float const* src, int count, float const* gainsDst,
                                                 float const* gainsSrc)
{
  bool vectorAllowed = VectorSafe({dst}, {src, gainsDst, gainsSrc}, FloatBytes(ByArrays.step));
  Run<ByArrays>(count, vectorAllowed, [=]<typename T>(Tag<T>, int i) {
    Store(dst + i, MulAddAsBuild(Load<T>(gainsSrc + i), Load<T>(src + i), Load<T>(gainsDst + i) * Load<T>(dst + i)));
  });
}

void MKERNEL_NAME(MArray_CombineIncreasing_Float)(float* dst, float const* srcA, float const* srcB, int count,
                                                  double gainA, double gainAStep, double gainB, double gainBStep)
{
  if (count <= 0)
    return;
  int i = 0;
  if (count >= Increasing.threshold && VectorSafe({dst}, {srcA, srcB}, FloatBytes(Increasing.step)))
  {
    DoubleRamp rampA(gainA, gainAStep), rampB(gainB, gainBStep);
    for (; count - i >= Increasing.step; i += Increasing.step)
      for (int k = i; k < i + Increasing.step; k += Lane::Width)
      {
        Lane a = ToFloat(rampA.low, rampA.high), b = ToFloat(rampB.low, rampB.high);
        Store(dst + k, MulAddAsBuild(b, Load<Lane>(srcB + k), a * Load<Lane>(srcA + k)));
        rampA.Advance();
        rampB.Advance();
      }
  }
  // The remainder restarts both ramps at gain + n·step and then adds the step once per element.
  double rampA = MulAddAsBuild(static_cast<double>(i), gainAStep, gainA);
  double rampB = MulAddAsBuild(static_cast<double>(i), gainBStep, gainB);
  for (; i < count; ++i)
  {
    dst[i] = MulAddAsBuild(static_cast<float>(rampB), srcB[i], static_cast<float>(rampA) * srcA[i]);
    rampA += gainAStep;
    rampB += gainBStep;
  }
}

void MKERNEL_NAME(MArray_Combine2_Float)(float* dstA, float* dstB, float const* srcA, float const* srcB, int count,
                                         double gainDirect, double gainCross)
{
  float const direct = static_cast<float>(gainDirect), cross = static_cast<float>(gainCross);
  bool vectorAllowed = VectorSafe({dstA, dstB}, {srcA, srcB}, FloatBytes(Cross.step));
  Run<Cross>(count, vectorAllowed, [=]<typename T>(Tag<T>, int i) {
    T a = Load<T>(srcA + i), b = Load<T>(srcB + i), d = Splat<T>(direct), c = Splat<T>(cross);
    T outA = MulAddAsBuild(c, b, d * a);
    T outB = MulAddAsBuild(d, b, c * a);
    Store(dstA + i, outA);
    Store(dstB + i, outB);
  });
}

void MKERNEL_NAME(MArray_DryWet_Float)(float* dst, float const* dry, float const* wet, int count, float const* mix)
{
  Run<Plain>(count, VectorSafe({dst}, {dry, wet, mix}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
    T d = Load<T>(dry + i);
    Store(dst + i, MulAddAsBuild(Load<T>(wet + i) - d, Load<T>(mix + i), d));
  });
}

void MKERNEL_NAME(MArray_MultiplyArraysComplexConjugate_Float)(float* dst, float const* srcA, float const* srcB,
                                                               int count)
{
  if (count <= 0)
    return;
  // A vector step is two lanes of interleaved pairs: Lane::Width complex values.
  constexpr int perLanes = Lane::Width;
  static_assert(Complex.step % perLanes == 0);
  std::size_t i = 0, n = static_cast<std::size_t>(count);
  if (count >= Complex.threshold && VectorSafe({dst}, {srcA, srcB}, FloatBytes(2 * Complex.step)))
    for (; n - i >= Complex.step; i += Complex.step)
      for (std::size_t k = i; k < i + Complex.step; k += perLanes)
        ConjugateProduct<Lane>(dst + 2 * k, srcA + 2 * k, srcB + 2 * k);
  for (; i < n; ++i)
    ConjugateProduct<float>(dst + 2 * i, srcA + 2 * i, srcB + 2 * i);
}

void MKERNEL_NAME(MArray_MultiplyArraysComplexConjugateScaled_Float)(float* dst, float const* srcA,
                                                                     float const* srcB, int count, float gain)
{
  if (count <= 0)
    return;
  constexpr int perLanes = Lane::Width;
  std::size_t i = 0, n = static_cast<std::size_t>(count);
  if (count >= Complex.threshold && VectorSafe({dst}, {srcA, srcB}, FloatBytes(2 * Complex.step)))
    for (; n - i >= Complex.step; i += Complex.step)
      for (std::size_t k = i; k < i + Complex.step; k += perLanes)
        ConjugateProduct<Lane, true>(dst + 2 * k, srcA + 2 * k, srcB + 2 * k, gain);
  for (; i < n; ++i)
    ConjugateProduct<float, true>(dst + 2 * i, srcA + 2 * i, srcB + 2 * i, gain);
}

void MKERNEL_NAME(MArray_Sqr4_Float)(float* dst, float const* src, int count)
{
  Run<Plain>(count, VectorSafe({dst}, {src}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
    T x = Load<T>(src + i);
    T square = x * x;
    Store(dst + i, square * square);
  });
}

void MKERNEL_NAME(MArray_SumSquares_Float)(float* dst, float const* const* channels, int channelCount, int count)
{
  SumOfSquares<false>(dst, channels, channelCount, count, 1.0f);
}

void MKERNEL_NAME(MArray_SumSquaresAndMultiply_Float)(float* dst, float const* const* channels, int channelCount,
                                                      int count, float gain)
{
  SumOfSquares<true>(dst, channels, channelCount, count, gain);
}

void MKERNEL_NAME(MArray_AddAndConvertFloat_Float)(float* dst, float const* src, int count)
{
  Run<Plain>(count, VectorSafe({dst}, {src}, FloatBytes(Plain.step)), [=]<typename T>(Tag<T>, int i) {
    Store(dst + i, Load<T>(dst + i) + Load<T>(src + i));
  });
}

void MKERNEL_NAME(MArray_LRtoMS_Float)(float* mid, float* side, float const* left, float const* right, int count)
{
  bool vectorAllowed = VectorSafe({mid, side}, {left, right}, FloatBytes(ToMidSide.step));
  Run<ToMidSide>(count, vectorAllowed, [=]<typename T>(Tag<T>, int i) {
    T l = Load<T>(left + i), r = Load<T>(right + i), half = Splat<T>(0.5f);
    T m = (r + l) * half;
    T s = (l - r) * half;
    Store(mid + i, m);
    Store(side + i, s);
  });
}

void MKERNEL_NAME(MArray_MStoLR_Float)(float* left, float* right, float const* mid, float const* side, int count)
{
  bool vectorAllowed = VectorSafe({left, right}, {mid, side}, FloatBytes(FromMidSide.step));
  Run<FromMidSide>(count, vectorAllowed, [=]<typename T>(Tag<T>, int i) {
    T m = Load<T>(mid + i), s = Load<T>(side + i);
    T l = s + m;
    T r = m - s;
    Store(left + i, l);
    Store(right + i, r);
  });
}

namespace MKERNEL_NS
{
  namespace
  {
    /// Whether `out` starts less than one step after any of `others` (0 < out − other < step, one unsigned compare
    /// each), as a 0/1 word.
    template <typename... Others>
    [[gnu::always_inline]] inline std::uintptr_t WithinStepAfter(void const* out, std::uintptr_t stepBytes, Others const*... others)
    {
      auto const o = reinterpret_cast<std::uintptr_t>(out);
      return ((std::uintptr_t(o - reinterpret_cast<std::uintptr_t>(others) - 1 < stepBytes - 1)) | ...);
    }

    /// VectorSafe for four outputs and two inputs, every pair tested without a branch and the pointers kept in
    /// registers: at 64 samples a branch per pair costs a third of the split itself.
    [[gnu::always_inline]] inline bool SplitSafe(float const* a0, float const* a1, float const* b0, float const* b1, float const* left,
                   float const* right, std::size_t stepBytes)
    {
      return (WithinStepAfter(a0, stepBytes, left, right, a1, b0, b1) |
              WithinStepAfter(a1, stepBytes, left, right, a0, b0, b1) |
              WithinStepAfter(b0, stepBytes, left, right, a0, a1, b1) |
              WithinStepAfter(b1, stepBytes, left, right, a0, a1, b0)) == 0;
    }
  }
}

// Both inputs of a sample are read before its four outputs are written, in the order of the parameters.
namespace MKERNEL_NS
{
  namespace
  {
    /// Samples per vector chunk of the splits. A chunk's inputs are read first, then each output's part of it is
    /// stored whole, one output after the other: consecutive stores to one cache line retire together, which
    /// stores alternating between four arrays never do (half the store rate at long blocks).
    constexpr int SplitChunk = 32;

    /// form(l, r, a, b) per sample or lane, a onto a0 and a1, b onto b0 and b1.
    template <typename Form>
    void SplitChunks(float* a0, float* a1, float* b0, float* b1, float const* left, float const* right, int count,
                     Form const& form)
    {
      constexpr int lanes = SplitChunk / Lane::Width;
      int i = 0;
      if (SplitSafe(a0, a1, b0, b1, left, right, FloatBytes(SplitChunk)))
        for (; count - i >= SplitChunk; i += SplitChunk)
        {
          Lane a[lanes], b[lanes];
          for (int k = 0; k < lanes; ++k)
            form(Load<Lane>(left + i + k * Lane::Width), Load<Lane>(right + i + k * Lane::Width), a[k], b[k]);
          for (int k = 0; k < lanes; ++k)
            Store(a0 + i + k * Lane::Width, a[k]);
          for (int k = 0; k < lanes; ++k)
            Store(a1 + i + k * Lane::Width, a[k]);
          for (int k = 0; k < lanes; ++k)
            Store(b0 + i + k * Lane::Width, b[k]);
          for (int k = 0; k < lanes; ++k)
            Store(b1 + i + k * Lane::Width, b[k]);
        }
      for (; i < count; ++i)
      {
        float a = 0.0f, b = 0.0f;
        form(left[i], right[i], a, b);
        a0[i] = a;
        a1[i] = a;
        b0[i] = b;
        b1[i] = b;
      }
    }
  }
}

void MKERNEL_NAME(MArray_SplitLR_Float)(float* leftA, float* leftB, float* rightA, float* rightB, float const* left,
                                        float const* right, int count)
{
  SplitChunks(leftA, leftB, rightA, rightB, left, right, count, []<typename T>(T l, T r, T& a, T& b) {
    a = l;
    b = r;
  });
}

void MKERNEL_NAME(MArray_SplitMS_Float)(float* midA, float* midB, float* sideA, float* sideB, float const* left,
                                        float const* right, int count)
{
  SplitChunks(midA, midB, sideA, sideB, left, right, count, []<typename T>(T l, T r, T& m, T& s) {
    T const half = Splat<T>(0.5f);
    m = (r + l) * half;
    s = (l - r) * half;
  });
}
