// Compiled once per kernel build for MKernelVectorizeTest: the block templates run with processors that record, in
// each output element, which input they read, what the output held and the width of the block that produced it.
#include "audio/kernels/MKernelVectorize.h"

namespace MKERNEL_NS
{
  namespace
  {
    template <typename T>
    constexpr float WidthOf()
    {
      if constexpr (std::is_same_v<T, float>)
        return 1.0f;
      else
        return float(T::Width);
    }

    struct Probe1to1
    {
      template <typename T>
      T operator()(T out, T in) const
      {
        return out * Splat<T>(4096.0f) + in * Splat<T>(16.0f) + Splat<T>(WidthOf<T>());
      }
    };

    struct Probe2to1
    {
      template <typename T>
      T operator()(T out, T in1, T in2) const
      {
        return out * Splat<T>(4096.0f) + (in1 + in2 * Splat<T>(64.0f)) * Splat<T>(16.0f) + Splat<T>(WidthOf<T>());
      }
    };

    template <typename T>
    constexpr double DoubleWidthOf()
    {
      if constexpr (std::is_same_v<T, double>)
        return 1.0;
      else
        return double(T::Width);
    }

    struct Probe1to1Double
    {
      template <typename T>
      T operator()(T out, T in) const
      {
        return out * Splat<T>(4096.0) + in * Splat<T>(16.0) + Splat<T>(DoubleWidthOf<T>());
      }
    };

    void StoreInts(std::int32_t* at, __m128i n)
    {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), n);
    }
#if MKERNEL_WIDE
    void StoreInts(std::int32_t* at, __m256i n) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), n); }
#endif
  }
}

using namespace MKERNEL_NS;

void MKERNEL_NAME(MVectorizeProbe1to1_Greatest16)(float* out, float const* in, int count)
{
  MVectorize1to1<float, 16>(Probe1to1{}, out, in, count);
}

void MKERNEL_NAME(MVectorizeProbe1to1_Greatest4)(float* out, float const* in, int count)
{
  MVectorize1to1<float, 4>(Probe1to1{}, out, in, count);
}

void MKERNEL_NAME(MVectorizeProbe2to1_Greatest16)(float* out, float const* in1, float const* in2, int count)
{
  MVectorize2to1<float, 16>(Probe2to1{}, out, in1, in2, count);
}

void MKERNEL_NAME(MVectorizeProbe2Sto1_Greatest16)(float* out, float const* in1, float const* in2, int offset, int shift,
                                                   int count)
{
  MVectorize2Sto1<float, 16>(Probe2to1{}, out, in1, in2, offset, shift, count);
}

void MKERNEL_NAME(MVectorizeProbe2Sto1_Greatest4)(float* out, float const* in1, float const* in2, int offset, int shift,
                                                  int count)
{
  MVectorize2Sto1<float, 4>(Probe2to1{}, out, in1, in2, offset, shift, count);
}

/// The widest step alone: what it leaves from `done` on is the caller's.
void MKERNEL_NAME(MVectorizeProbe2Sto1Step)(float* out, float const* in1, float const* in2, int offset, int shift,
                                            int& done, int count)
{
  MVectorize2Sto1_<MWidestFloatLane, float, float>(Probe2to1{}, out, in1, in2, offset, shift, done, count);
}

void MKERNEL_NAME(MVectorizeProbe1to1Double_Greatest16)(double* out, double const* in, int count)
{
  MVectorize1to1<double, 16>(Probe1to1Double{}, out, in, count);
}

/// Eight floats and eight doubles through every form of TruncToInt32 of the build: out[0..7] single floats,
/// [8..15] 4-float lanes, [16..23] the widest float lanes, [24..31] single doubles, [32..39] 2-double lanes,
/// [40..47] the widest double lanes.
void MKERNEL_NAME(MVectorizeProbeTruncToInt32)(float const* f, double const* d, std::int32_t* out)
{
  for (int i = 0; i < 8; ++i)
    out[i] = TruncToInt32(f[i]);
  for (int i = 0; i < 8; i += 4)
    StoreInts(out + 8 + i, TruncToInt32(MVec4F::Load(f + i)));
  for (int i = 0; i < 8; i += MWidestFloatLane::Width)
    StoreInts(out + 16 + i, TruncToInt32(MWidestFloatLane::Load(f + i)));
  for (int i = 0; i < 8; ++i)
    out[24 + i] = TruncToInt32(d[i]);
  for (int i = 0; i < 8; i += 2)
  {
    std::int32_t four[4];
    StoreInts(four, TruncToInt32(MVec2D::Load(d + i)));
    out[32 + i] = four[0];
    out[33 + i] = four[1];
  }
  for (int i = 0; i < 8; i += MWidestDoubleLane::Width)
  {
    std::int32_t four[4];
    StoreInts(four, TruncToInt32(MWidestDoubleLane::Load(d + i)));
    for (int k = 0; k < MWidestDoubleLane::Width; ++k)
      out[40 + i + k] = four[k];
  }
}
