/*
 * Works out, one sample at a time, the output a stereo kernel build is expected to give. The
 * parameters are first turned into a Matrix by FoldPan, Width or WideningMatrix, and Mix or
 * MixScaled then applies it to one index. Functions with constant parameters build the matrix once
 * and pass it to Constant; the ramped ones build a matrix per sample from LaneRamp values. No
 * state is kept between calls. The order of operations and the fused flag decide the last bits, so
 * algebraically equal rewrites can change results.
 */
#pragma once

// Scalar references of the panorama and stereo-width kernels: samples in increasing order, both inputs and the
// sample gain read before the left output is written (read and added to when accumulating) and then the right one.
// `fused` stands for the 8-wide builds, which contract the multiply-adds; the normalised width uses the same
// reciprocal-square-root estimate instruction as the kernels, so it matches them on this processor.

#include "MKernelLayoutTest.h"

#include <immintrin.h>

#include <cmath>

namespace PanReference
{
  using MKernelTest::MulAdd;

  struct Matrix
  {
    // The first letter is the source channel and the second the destination, so rl is the share of
    // right that goes into left. Brace initialisers throughout depend on this order.
    float ll, rl, lr, rr;
  };

  /// Fold-pan matrix: the p ≥ 0 row for +0 and −0, the p < 0 row for NaN.
  inline Matrix FoldPan(float g, float p, bool fused)
  {
    // Pan 0.5 with gain 0.8 gives {0.4, 0, 0.4, 0.8}: half of left moves into right, which keeps
    // its own full gain.
    if (p >= 0.0f)
      return {fused ? std::fma(-p, g, g) : (1.0f - p) * g, 0.0f, p * g, g};
    return {g, (-g) * p, 0.0f, fused ? std::fma(p, g, g) : (1.0f + p) * g};
  }

  // Runs linearly from 1 at the centre to law at either edge: law 0.5 and pan 0.6 give 1 − 0.5·0.6
  // = 0.7.
  inline float LawFactor(float law, float p, bool fused) { return MulAdd(law - 1.0f, std::fabs(p), 1.0f, fused); }

  inline float Estimate(float x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

  /// k ≈ 1/√(2·(1 + w²)) by the estimate and one Newton step.
  inline float NormalizedScale(float w, bool fused)
  {
    // x is (1 + w²)/2, so it is at least 0.5 for a real width and k equals 1/(2√x). Width 1 gives
    // x = 1 and k = 0.5.
    float x = MulAdd(w * w, 0.5f, 0.5f, fused);
    float y0 = Estimate(x);
    float t = x * y0;
    float newton = fused ? std::fma(t, y0, -3.0f) : t * y0 - 3.0f;
    // The Newton step's factor −0.5 and the halving from 1/√x to k are merged into −0.25.
    return (-0.25f * y0) * newton;
  }

  inline Matrix Width(float w, float k, bool fused)
  {
    // a is the crossfeed and b the direct share. With k = 0.5, width 1 gives a = 0, b = 1
    // (unchanged), width 0 gives 0.5 for both (mono) and width −1 swaps the channels.
    float a = fused ? std::fma(-k, w, k) : (1.0f - w) * k;
    float b = fused ? std::fma(k, w, k) : (1.0f + w) * k;
    return {b, a, a, b};
  }

  struct Arrays
  {
    float* dl;
    float* dr;
    float const* sl;
    float const* sr;
    // Null means that no sample gain is applied.
    float const* gains;
  };

  inline void Mix(Matrix const& m, Arrays const& a, int i, bool accumulate, bool fused)
  {
    // The local copies matter in place: once dl[i] is written, sl[i] may hold the output while the
    // right channel still needs the input.
    float l = a.sl[i], r = a.sr[i];
    if (a.gains != nullptr)
    {
      float g = a.gains[i];
      l = g * l;
      r = g * r;
    }
    if (accumulate)
    {
      a.dl[i] = MulAdd(m.rl, r, MulAdd(m.ll, l, a.dl[i], fused), fused);
      a.dr[i] = MulAdd(m.rr, r, MulAdd(m.lr, l, a.dr[i], fused), fused);
    }
    else
    {
      a.dl[i] = MulAdd(m.rl, r, m.ll * l, fused);
      a.dr[i] = MulAdd(m.rr, r, m.lr * l, fused);
    }
  }

  inline void MixScaled(Matrix const& m, float s, Arrays const& a, int i, bool accumulate, bool fused)
  {
    float l = a.sl[i], r = a.sr[i];
    if (a.gains != nullptr)
    {
      float g = a.gains[i];
      l = g * l;
      r = g * r;
    }
    // The factor is applied to the finished sums, not to the coefficients as in PanoramaLaw; the
    // two round differently.
    float sumLeft = MulAdd(m.rl, r, m.ll * l, fused);
    float sumRight = MulAdd(m.rr, r, m.lr * l, fused);
    if (accumulate)
    {
      a.dl[i] = MulAdd(s, sumLeft, a.dl[i], fused);
      a.dr[i] = MulAdd(s, sumRight, a.dr[i], fused);
    }
    else
    {
      a.dl[i] = s * sumLeft;
      a.dr[i] = s * sumRight;
    }
  }

  /// Samples the vector part of a build handles: from 8 samples (Default) or 16 (8-wide builds), in steps of one
  /// lane of 4 or 8.
  inline int VectorCount(int n, MKernelTest::BuildInfo const& info)
  {
    // Seventeen samples give 16 in both kinds of build; fifteen give 12 with four lanes but 0 with
    // eight, being under the threshold. Negative counts give 0.
    int threshold = info.wide ? 16 : 8, lanes = info.wide ? 8 : 4;
    return n >= threshold && info.vectorAllowed ? n / lanes * lanes : 0;
  }
  inline int Lanes(MKernelTest::BuildInfo const& info) { return info.wide ? 8 : 4; }

  inline void Constant(Matrix const& m, Arrays const& a, int n, bool accumulate, bool fused)
  {
    for (int i = 0; i < n; ++i)
      Mix(m, a, i, accumulate, fused);
  }

  inline void Panorama(Arrays const& a, int n, float gain, float pan, bool accumulate, bool fused)
  {
    Constant(FoldPan(gain, pan, fused), a, n, accumulate, fused);
  }

  inline void PanoramaLaw(Arrays const& a, int n, float gain, float pan, float law, bool accumulate, bool fused)
  {
    Matrix m = FoldPan(gain, pan, fused);
    float s = LawFactor(law, pan, fused);
    Constant({m.ll * s, m.rl * s, m.lr * s, m.rr * s}, a, n, accumulate, fused);
  }

  inline void PanoramaIncreasing(Arrays const& a, int n, float gain, float gainStep, float pan, float panStep,
                                 bool accumulate, MKernelTest::BuildInfo const& info)
  {
    int v = VectorCount(n, info);
    auto g = MKernelTest::LaneRamp(gain, gainStep, n, v, Lanes(info), info.fused);
    auto p = MKernelTest::LaneRamp(pan, panStep, n, v, Lanes(info), info.fused);
    // The matrix is chosen anew per sample, so a ramp through zero changes FoldPan rows midway.
    for (int i = 0; i < n; ++i)
      Mix(FoldPan(g[i], p[i], info.fused), a, i, accumulate, info.fused);
  }

  inline void PanoramaLawIncreasing(Arrays const& a, int n, float gain, float gainStep, float pan, float panStep,
                                    float law, float lawStep, bool accumulate, MKernelTest::BuildInfo const& info)
  {
    int v = VectorCount(n, info);
    auto g = MKernelTest::LaneRamp(gain, gainStep, n, v, Lanes(info), info.fused);
    auto p = MKernelTest::LaneRamp(pan, panStep, n, v, Lanes(info), info.fused);
    auto s = MKernelTest::LaneRamp(law, lawStep, n, v, Lanes(info), info.fused);
    for (int i = 0; i < n; ++i)
      MixScaled(FoldPan(g[i], p[i], info.fused), LawFactor(s[i], p[i], info.fused), a, i, accumulate, info.fused);
  }

  /// Width matrix (normalised) first, fold pan after it, multiplied out.
  inline Matrix WideningMatrix(float gain, float pan, float width, bool fused)
  {
    Matrix w = Width(width, NormalizedScale(width, fused), fused);
    Matrix p = FoldPan(gain, pan, fused);
    // Width's matrix is symmetric, so a and b describe it fully. Each result sums over the widened
    // channels: ll is p.ll·b + p.rl·a.
    float a = w.rl, b = w.ll;
    return {MulAdd(p.rl, a, p.ll * b, fused), MulAdd(p.rl, b, p.ll * a, fused), MulAdd(p.rr, a, p.lr * b, fused),
            MulAdd(p.rr, b, p.lr * a, fused)};
  }

  inline void PanoramaWidening(Arrays const& a, int n, float gain, float pan, float width, bool accumulate,
                               bool fused)
  {
    Constant(WideningMatrix(gain, pan, width, fused), a, n, accumulate, fused);
  }

  inline void StereoControl(Arrays const& a, int n, float width, bool normalize, bool fused)
  {
    // Floats next to 1 are at least about 6e-8 away, so of the numbers only exactly 1 passes this
    // limit.
    if (static_cast<double>(std::fabs(width - 1.0f)) < 1e-10 || std::isnan(width))
    {
      for (int i = 0; i < n; ++i)
      {
        float l = a.sl[i], r = a.sr[i];
        a.dl[i] = l;
        a.dr[i] = r;
      }
      return;
    }
    float k = normalize ? NormalizedScale(width, fused) : 0.5f;
    Constant(Width(width, k, fused), a, n, false, fused);
  }

  /// The interpolated width's coefficients in double, each rounded to float.
  inline void InterpolatedCoefficients(double w, bool normalize, bool fused, float& a, float& b)
  {
    if (normalize)
    {
      // k is rounded to float and widened again before use; keeping the full double would alter a
      // and b. The square root here is exact rounding, not the estimate.
      double k = static_cast<float>(0.5 / std::sqrt(MulAdd(w * w, 0.5, 0.5, fused)));
      a = static_cast<float>(fused ? std::fma(-k, w, k) : (1.0 - w) * k);
      b = static_cast<float>(fused ? std::fma(k, w, k) : (1.0 + w) * k);
    }
    else
    {
      a = static_cast<float>(fused ? std::fma(-0.5, w, 0.5) : 0.5 - 0.5 * w);
      b = static_cast<float>(MulAdd(0.5, w, 0.5, fused));
    }
  }

  inline void StereoControlInterpolated(Arrays const& a, int n, double width, double widthStep, bool normalize,
                                        MKernelTest::BuildInfo const& info)
  {
    auto w = MKernelTest::LaneRamp(width, widthStep, n, VectorCount(n, info), Lanes(info), info.fused);
    for (int i = 0; i < n; ++i)
    {
      float ca, cb;
      InterpolatedCoefficients(w[i], normalize, info.fused, ca, cb);
      // There is no copying branch here: width 1 still multiplies by 1 and 0, so an infinite
      // sample in one channel makes the other NaN.
      Mix({cb, ca, ca, cb}, a, i, false, info.fused);
    }
  }
}
