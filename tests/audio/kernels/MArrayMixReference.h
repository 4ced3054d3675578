#pragma once

// Scalar references of the mixing, mid/side and power kernels: the plain loop over i in increasing order, every
// input of element i read before its outputs are written, one rounding per operation except where `fused` (the
// 8-wide builds) contracts the multiply-add the kernel's definition names.

#include "MKernelLayoutTest.h"

namespace MixReference
{
  using MKernelTest::MulAdd;

  inline void Combine(float* dst, float const* a, float const* b, int n, float ga, float gb, bool fused)
  {
    for (int i = 0; i < n; ++i)
      dst[i] = MulAdd(gb, b[i], ga * a[i], fused);
  }

  inline void CombineI(float* dst, float const* src, int n, float gd, float gs, bool fused)
  {
    for (int i = 0; i < n; ++i)
      dst[i] = MulAdd(gs, src[i], gd * dst[i], fused);
  }

  inline void CombineByArrays(float* dst, float const* a, float const* b, int n, float const* ga, float const* gb,
                              bool fused)
  {
    for (int i = 0; i < n; ++i)
      dst[i] = MulAdd(gb[i], b[i], ga[i] * a[i], fused);
  }

  inline void CombineByArraysI(float* dst, float const* src, int n, float const* gd, float const* gs, bool fused)
  {
    for (int i = 0; i < n; ++i)
    {
      float v = MulAdd(gs[i], src[i], gd[i] * dst[i], fused);
      dst[i] = v;
    }
  }

  /// Elements done by the ramp kernel's vector part in a build.
  inline int IncreasingVectorCount(int n, MKernelTest::BuildInfo const& info)
  {
    int threshold = info.wide ? 16 : 4;
    return n >= threshold && info.vectorAllowed ? n / threshold * threshold : 0;
  }

  inline void CombineIncreasing(float* dst, float const* a, float const* b, int n, double ga, double gaStep,
                                double gb, double gbStep, MKernelTest::BuildInfo const& info)
  {
    int vector = IncreasingVectorCount(n, info), lanes = info.wide ? 8 : 4;
    auto ra = MKernelTest::LaneRamp(ga, gaStep, n, vector, lanes, info.fused);
    auto rb = MKernelTest::LaneRamp(gb, gbStep, n, vector, lanes, info.fused);
    for (int i = 0; i < n; ++i)
      dst[i] = MulAdd(static_cast<float>(rb[i]), b[i], static_cast<float>(ra[i]) * a[i], info.fused);
  }

  inline void Combine2(float* da, float* db, float const* a, float const* b, int n, double direct, double cross,
                       bool fused)
  {
    float d = static_cast<float>(direct), c = static_cast<float>(cross);
    for (int i = 0; i < n; ++i)
    {
      float x = a[i], y = b[i];
      da[i] = MulAdd(c, y, d * x, fused);
      db[i] = MulAdd(d, y, c * x, fused);
    }
  }

  inline void DryWet(float* dst, float const* dry, float const* wet, int n, float const* mix, bool fused)
  {
    for (int i = 0; i < n; ++i)
    {
      float d = dry[i];
      dst[i] = MulAdd(wet[i] - d, mix[i], d, fused);
    }
  }

  inline void ComplexConjugate(float* dst, float const* a, float const* b, int n, bool fused)
  {
    for (int k = 0; k < n; ++k)
    {
      float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
      float re = MulAdd(bi, ai, br * ar, fused);
      float im = fused ? std::fma(br, ai, -(bi * ar)) : br * ai - bi * ar;
      dst[2 * k] = re;
      dst[2 * k + 1] = im;
    }
  }

  inline void Sqr4(float* dst, float const* src, int n)
  {
    for (int i = 0; i < n; ++i)
    {
      float t = src[i] * src[i];
      dst[i] = t * t;
    }
  }

  /// Two channels fuse; three or more add the further squares in channel order, product then sum, in every build.
  inline void SumSquares(float* dst, float const* const* ch, int channels, int n, float const* gain, bool fused)
  {
    for (int i = 0; i < n; ++i)
    {
      float sum = 0.0f;
      if (channels == 1)
        sum = ch[0][i] * ch[0][i];
      else if (channels == 2)
        sum = MulAdd(ch[1][i], ch[1][i], ch[0][i] * ch[0][i], fused);
      else if (channels >= 3)
      {
        sum = ch[0][i] * ch[0][i];
        for (int k = 1; k < channels; ++k)
        {
          float square = ch[k][i] * ch[k][i];
          sum = square + sum;
        }
      }
      if (gain != nullptr && channels >= 1)
        sum = sum * *gain;
      dst[i] = sum;
    }
  }

  inline void AddAndConvert(float* dst, float const* src, int n)
  {
    for (int i = 0; i < n; ++i)
      dst[i] = dst[i] + src[i];
  }

  inline void LRtoMS(float* mid, float* side, float const* left, float const* right, int n)
  {
    for (int i = 0; i < n; ++i)
    {
      float l = left[i], r = right[i];
      mid[i] = (r + l) * 0.5f;
      side[i] = (l - r) * 0.5f;
    }
  }

  inline void MStoLR(float* left, float* right, float const* mid, float const* side, int n)
  {
    for (int i = 0; i < n; ++i)
    {
      float m = mid[i], s = side[i];
      left[i] = s + m;
      right[i] = m - s;
    }
  }

  /// Each sample's inputs read before its four outputs are written, in order: the copies, or the halves of the mid/side
  /// conversion.
  inline void SplitPair(float* a0, float* a1, float* b0, float* b1, float const* left, float const* right, int n,
                        bool midSide)
  {
    for (int i = 0; i < n; ++i)
    {
      float l = left[i], r = right[i];
      float const a = midSide ? (r + l) * 0.5f : l;
      float const b = midSide ? (l - r) * 0.5f : r;
      a0[i] = a;
      a1[i] = a;
      b0[i] = b;
      b1[i] = b;
    }
  }
}
