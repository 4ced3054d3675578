/*
 * Replays the arithmetic of the filter kernels in scalar code, giving outputs and final states to
 * compare with theirs. For biquads and fourth-order sections, the caller's state is loaded into a
 * History or History4, limited outputs enter it, and it is written back for the next call. Chain
 * runs a cascade from these same steps, first over whole blocks and then sample by sample.
 * Bracketing and the place of each fma fix the rounding, so an algebraically equal rewrite can
 * change the last bits. UseBuild must select the matching build before the kernels run.
 */
#pragma once

// Scalar references of the filter kernels, one per build, written from each build's stated order of operations and
// fused steps: `wide` selects the AVX2/AVX512 arithmetic. Chunking inside the kernels is invisible in the results
// (every stage carries its history exactly from chunk to chunk), so the references run whole blocks.

#include "audio/filters/MFilter.h"
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MKernelsInternal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace MFilterReference
{
  using MKernelTest::MulAdd;

  // Both comparisons are false for NaN, so it reaches the last line and becomes 0, while
  // infinities become ±1e5. Without this, one bad output would feed back into every later one.
  inline double Limit(double y)
  {
    if (y > 1e5)
      return 1e5;
    if (y < -1e5)
      return -1e5;
    return std::isnan(y) ? 0.0 : y;
  }

  /// Points every filter kernel pointer at build 0 (Default), 1 (AVX2) or 2 (AVX512), so that kernels calling
  /// others through their pointers stay within the build under test.
  inline void UseBuild(int build)
  {
// The macro pastes the kernel's name into its pointer and its three builds, and any value other
// than 0 or 1 selects AVX512. A kernel left out of this list keeps whatever build its pointer had
// before.
#define MFILTER_USE(stem) stem##Ptr.Set(build == 0 ? &stem##_Default : build == 1 ? &stem##_AVX2 : &stem##_AVX512);
    MFILTER_USE(MFilterProcessSamplesDouble)
    MFILTER_USE(MFilterProcessSamplesFloat)
    MFILTER_USE(MFilterProcessSamplesFloat2)
    MFILTER_USE(MFilterProcessSamplesBlock4)
    MFILTER_USE(MFilterOrder1ProcessSamples)
    MFILTER_USE(MFilterUpdateArrays)
    MFILTER_USE(MFilterOrder4Initialize)
    MFILTER_USE(MFilterOrder4UpdateArrays)
    MFILTER_USE(MFilterOrder4ProcessSamplesBlock4)
    MFILTER_USE(MFilterMultiProcessSamples)
    MFILTER_USE(MFilterMultiProcessSamples_Pointers)
    MFILTER_USE(MFilterMultiProcessSamplesDouble)
    MFILTER_USE(MFilterMultiProcessSamplesDouble_Pointers)
#undef MFILTER_USE
  }

  /// The builds this processor runs: 0 always, 1 and 2 with AVX2 and FMA.
  inline std::vector<int> RunnableBuilds()
  {
    std::vector<int> builds{0};
    // One check admits both wide builds, so the list is either {0} or {0, 1, 2}.
    if (MKernelTest::Required(8))
    {
      builds.push_back(1);
      builds.push_back(2);
    }
    return builds;
  }

  inline char const* BuildName(int build)
  {
    return build == 0 ? "Default" : build == 1 ? "AVX2" : "AVX512";
  }

  // ---- biquad ----

  struct History
  {
    // The order follows MFilterState's initialiser, and the brace lists assigned to a History
    // further down rely on it. Index 1 is the newer sample.
    double y1, x1, y2, x2;
    static History Of(MFilterState const& s) { return {s.Y1, s.X1, s.Y2, s.X2}; }
    void To(MFilterState& s) const { s = MFilterState{y1, x1, y2, x2}; }
    void Push(double x, double y)
    {
      x2 = x1;
      x1 = x;
      y2 = y1;
      y1 = y;
    }
  };

  /// The single step: double kernels and chains (`floatKernel` false) or the float kernel.
  inline double Single(MFilter const& f, History const& h, double x, bool wide, bool floatKernel)
  {
    // The three sums are equal in exact arithmetic but round differently. `floatKernel` has no
    // effect in the wide builds.
    if (wide)
      return Limit(std::fma(f.B0, x, (f.A1 * h.y1 + f.A2 * h.y2) + (f.B1 * h.x1 + f.B2 * h.x2)));
    if (floatKernel)
      return Limit(((f.B2 * h.x2 + f.B1 * h.x1) + (f.A2 * h.y2 + f.A1 * h.y1)) + f.B0 * x);
    return Limit(((f.A1 * h.y1 + f.B1 * h.x1) + (f.B2 * h.x2 + f.B0 * x)) + f.A2 * h.y2);
  }

  /// The six block vectors from A1 = a and A2 = b.
  inline std::array<double, 24> BiquadVectors(double a, double b, bool wide)
  {
    // h2 to h4 continue the impulse response 1, a of the feedback part, each term being a times
    // the last plus b times the one before. With a = 0.5 and b = -0.25 they are 0, -0.125 and
    // -0.0625.
    double const ab = a * b, a2 = a * a;
    double const h2 = MulAdd(a, a, b, wide);
    double const h3 = wide ? std::fma(a2, a, 2 * ab) : a2 * a + 2 * ab;
    double const h4 = wide ? std::fma(a2, a2, std::fma(3 * a2, b, b * b)) : (a2 * a2 + 3 * (a2 * b)) + b * b;
    // Four weights per vector, one for each output: first for y2, then for y1, then for the four
    // feedforward sums. The zeros keep an output from depending on later inputs.
    return {b, ab, b * h2, b * h3, a, h2, h3, h4, 1, a, h2, h3, 0, 1, a, h2, 0, 0, 1, a, 0, 0, 0, 1};
  }

  /// One wide block of four at x[k] (x[k−2], x[k−1] readable) from y2 = y[k−2], y1 = y[k−1].
  inline std::array<double, 4> WideBlock(MFilter const& f, std::array<double, 24> const& v, double const* x, double y2,
                                         double y1)
  {
    std::array<double, 4> w{}, out{};
    for (int j = 0; j < 4; ++j)
      w[j] = std::fma(f.B2, x[j - 2], std::fma(f.B1, x[j - 1], f.B0 * x[j]));
    for (int j = 0; j < 4; ++j)
    {
      // Each output is computed from the old y1 and y2, not from its neighbours, so limiting one
      // output does not alter the others in the block; it acts only through the history of the
      // next block. The order of the fused steps is part of the result.
      double acc = v[8 + j] * w[0];
      acc = std::fma(v[12 + j], w[1], acc);
      acc = std::fma(v[16 + j], w[2], acc);
      acc = std::fma(v[20 + j], w[3], acc);
      acc = std::fma(v[0 + j], y2, acc);
      acc = std::fma(v[4 + j], y1, acc);
      out[j] = Limit(acc);
    }
    return out;
  }

  /// MFilterProcessSamplesDouble/Float of one build; `x` holds the inputs as doubles, results come back as doubles
  /// (the float kernel's caller rounds them).
  inline std::vector<double> Biquad(MFilter const& f, MFilterState& state, std::vector<double> const& x, bool wide,
                                    bool floatKernel)
  {
    int const count = static_cast<int>(x.size());
    std::vector<double> y(x.size());
    History h = History::Of(state);
    int n = 0;
    if (!wide)
    {
      // Putting the formula for y[n] into that for y[n + 1] gives these weights, so both outputs
      // need only the old history. With A1 = 0.5, B0 = 0.3, B1 = -0.7, A2 = -0.25 and B2 = 0.11,
      // k1 = -0.55, k2 = 0 and k3 = -0.24.
      double const k1 = f.A1 * f.B0 + f.B1, k2 = f.A1 * f.A1 + f.A2, k3 = f.B1 * f.A1 + f.B2;
      for (; n + 1 < count; n += 2)
      {
        double const t0 = f.A2 * h.y2 + f.B2 * h.x2;
        double const t1 = k2 * h.y1 + k3 * h.x1;
        y[n] = Limit((f.B1 * h.x1 + t0) + (f.A1 * h.y1 + f.B0 * x[n]));
        // This uses the expanded first output, before limiting, so a clamp on y[n] does not reach
        // y[n + 1].
        y[n + 1] = Limit((k1 * x[n] + t1) + (f.A1 * t0 + f.B0 * x[n + 1]));
        h = {y[n + 1], x[n + 1], y[n], x[n]};
      }
    }
    else if (count >= 8)
    {
      auto const v = BiquadVectors(f.A1, f.A2, true);
      // The two previous inputs go in front, because WideBlock reads x[-2] and x[-1] for its first
      // output.
      std::vector<double> padded{h.x2, h.x1};
      padded.insert(padded.end(), x.begin(), x.end());
      for (; n + 4 <= count; n += 4)
      {
        auto const out = WideBlock(f, v, padded.data() + 2 + n, h.y2, h.y1);
        std::copy(out.begin(), out.end(), y.begin() + n);
        h = {out[3], x[n + 3], out[2], x[n + 2]};
      }
    }
    // At most one sample is left after pairs and three after blocks of four; a wide run of fewer
    // than 8 samples is done entirely here.
    for (; n < count; ++n)
    {
      y[n] = Single(f, h, x[n], wide, floatKernel);
      h.Push(x[n], y[n]);
    }
    h.To(state);
    return y;
  }

  /// MFilterProcessSamplesBlock4 of one build over whole blocks (count a multiple of 4).
  inline std::vector<double> Block4(MFilter const& f, MFilterState& state, std::vector<double> const& x, bool wide)
  {
    // A multiple of 4 is even, so the two-sample form covers the whole block and Single is not
    // reached.
    if (!wide)
      return Biquad(f, state, x, false, false);
    int const count = static_cast<int>(x.size());
    std::vector<double> y(x.size());
    auto const v = BiquadVectors(f.A1, f.A2, true);
    History h = History::Of(state);
    std::vector<double> padded{h.x2, h.x1};
    padded.insert(padded.end(), x.begin(), x.end());
    // There is no minimum of 8 here, unlike Biquad: four samples already take the wide form.
    // Samples past the last whole four would come back as 0.
    for (int n = 0; n + 4 <= count; n += 4)
    {
      auto const out = WideBlock(f, v, padded.data() + 2 + n, h.y2, h.y1);
      std::copy(out.begin(), out.end(), y.begin() + n);
      h = {out[3], x[n + 3], out[2], x[n + 2]};
    }
    h.To(state);
    return y;
  }

  /// MFilterOrder1ProcessSamples of one build; returns the outputs and sets `last`.
  inline std::vector<float> Order1(std::vector<float> const& x, double g, double p, double& last, bool wide)
  {
    int const count = static_cast<int>(x.size());
    std::vector<float> out(x.size());
    double y = last;
    // The recurrence is y[n] = g·x[n] + p·y[n-1], and pg and pp carry it two samples ahead. The
    // state stays in double; only the stored outputs are rounded to float.
    double const pg = p * g, pp = p * p;
    int n = 0;
    if (!wide)
    {
      for (; n + 1 < count; n += 2)
      {
        double const y0 = g * double(x[n]) + p * y;
        double const y1 = g * double(x[n + 1]) + (pg * double(x[n]) + pp * y);
        out[n] = float(y0);
        out[n + 1] = float(y1);
        y = y1;
      }
      if (n < count)
      {
        y = p * y + g * double(x[n]);
        out[n] = float(y);
      }
    }
    else
    {
      double const p3 = pp * p, p4 = p3 * p;
      // w[i][j] is the weight of input i on output j, and wy[j] that of the old y. With g = p =
      // 0.5 the last output weighs the inputs 0.0625, 0.125, 0.25, 0.5 and y by 0.0625.
      double const w[4][4] = {{g, pg, pp * g, p3 * g}, {0, g, pg, pp * g}, {0, 0, g, pg}, {0, 0, 0, g}};
      double const wy[4] = {p, pp, p3, p4};
      if (count >= 4)
        for (; n + 4 <= count; n += 4)
        {
          double lanes[4];
          for (int j = 0; j < 4; ++j)
          {
            double acc = w[0][j] * double(x[n]);
            for (int i = 1; i < 4; ++i)
              acc = std::fma(w[i][j], double(x[n + i]), acc);
            lanes[j] = std::fma(wy[j], y, acc);
            out[n + j] = float(lanes[j]);
          }
          y = lanes[3];
        }
      if (n + 2 <= count)
      {
        // The zero weight remains a step of its own: it adds nothing for finite input, but a
        // non-finite x[n + 1] makes l0 NaN.
        double const l0 = std::fma(p, y, std::fma(0.0, double(x[n + 1]), g * double(x[n])));
        double const l1 = std::fma(pp, y, std::fma(g, double(x[n + 1]), pg * double(x[n])));
        out[n] = float(l0);
        out[n + 1] = float(l1);
        y = l1;
        n += 2;
      }
      if (n < count)
      {
        y = std::fma(g, double(x[n]), p * y);
        out[n] = float(y);
      }
    }
    last = y;
    return out;
  }

  // ---- fourth-order sections ----

  struct Section
  {
    double b[5], a[5]; // a[0] unused
  };

  // Multiplies the two transfer functions. Feedback is added in this form, so the denominators are
  // 1 - A1·z⁻¹ - A2·z⁻², which gives the cross terms their minus signs. Two sections with A1 = 0.5
  // and A2 = -0.25 give a[1..4] = 1, -0.75, 0.25, -0.0625.
  inline Section Product(MFilter const& f, MFilter const& s, bool wide)
  {
    Section r{};
    r.b[0] = s.B0 * f.B0;
    r.b[4] = s.B2 * f.B2;
    r.a[1] = s.A1 + f.A1;
    r.a[4] = -f.A2 * s.A2;
    if (wide)
    {
      r.b[1] = std::fma(f.B0, s.B1, s.B0 * f.B1);
      r.b[2] = std::fma(f.B0, s.B2, std::fma(s.B1, f.B1, s.B0 * f.B2));
      r.b[3] = std::fma(f.B1, s.B2, s.B1 * f.B2);
      r.a[2] = std::fma(-f.A1, s.A1, s.A2 + f.A2);
      r.a[3] = std::fma(-f.A2, s.A1, -f.A1 * s.A2);
    }
    else
    {
      r.b[1] = s.B0 * f.B1 + f.B0 * s.B1;
      r.b[2] = (s.B1 * f.B1 + s.B0 * f.B2) + f.B0 * s.B2;
      r.b[3] = s.B1 * f.B2 + f.B1 * s.B2;
      r.a[2] = (s.A2 + f.A2) - f.A1 * s.A1;
      r.a[3] = -f.A1 * s.A2 - f.A2 * s.A1;
    }
    return r;
  }

  inline Section Of(MFilterOrder4 const& s)
  {
    return {{s.B0, s.B1, s.B2, s.B3, s.B4}, {0, s.A1, s.A2, s.A3, s.A4}};
  }

  /// The twelve block vectors, vector-major, by the closed forms: Σ g[m]·c[base + j − m] from m = 0 up.
  inline std::array<double, 48> SectionVectors(Section const& s, bool wide)
  {
    // The padding is needed because `weight` reads up to c[4 + 3].
    double b[8] = {s.b[0], s.b[1], s.b[2], s.b[3], s.b[4], 0, 0, 0};
    double a[8] = {0, s.a[1], s.a[2], s.a[3], s.a[4], 0, 0, 0};
    double g[4] = {1, a[1], 0, 0};
    // g is the impulse response of the feedback part: g[m] sums a[t]·g[m - t] for t from 1 to m.
    // With a[1..3] = 1, -0.75, 0.25 it is 1, 1, 0.25, -0.25.
    for (int m = 2; m < 4; ++m)
    {
      double sum = a[1] * g[m - 1];
      for (int t = 2; t <= m; ++t)
        sum = MulAdd(a[t], g[m - t], sum, wide);
      g[m] = sum;
    }
    auto weight = [&](double const* c, int base, int j)
    {
      double sum = c[base + j];
      for (int m = 1; m <= j; ++m)
        sum = MulAdd(g[m], c[base + j - m], sum, wide);
      return sum;
    };
    // Vectors 0 to 3 weigh the past inputs, 4 to 7 the block's own inputs and 8 to 11 the past
    // outputs, newest first within each history.
    std::array<double, 48> v{};
    for (int j = 0; j < 4; ++j)
    {
      for (int i = 1; i <= 4; ++i)
      {
        v[(i - 1) * 4 + j] = weight(b, i, j);
        v[(7 + i) * 4 + j] = weight(a, i, j);
      }
      for (int i = 0; i < 4; ++i)
        v[(4 + i) * 4 + j] = j >= i ? weight(b, 0, j - i) : 0.0;
    }
    return v;
  }

  struct History4
  {
    double x[4], y[4]; // x[n−1] … x[n−4], y[n−1] … y[n−4]
    static History4 Of(MFilterOrder4State const& s) { return {{s.X1, s.X2, s.X3, s.X4}, {s.Y1, s.Y2, s.Y3, s.Y4}}; }
    void To(MFilterOrder4State& s) const { s = MFilterOrder4State{x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]}; }
    static History4 Of(MFilterState const& first, MFilterState const& second)
    {
      // A pair stores its joint history across two biquad states: the first holds samples n-1 and
      // n-2, the second n-3 and n-4. These are not the two filters' own histories, so a running
      // chain cannot switch pairing and keep its states.
      return {{first.X1, first.X2, second.X1, second.X2}, {first.Y1, first.Y2, second.Y1, second.Y2}};
    }
    void To(MFilterState& first, MFilterState& second) const
    {
      first = MFilterState{y[0], x[0], y[1], x[1]};
      second = MFilterState{y[2], x[2], y[3], x[3]};
    }
    void Push(double in, double out)
    {
      // Moves from the oldest slot down, so each value is copied before it is overwritten.
      for (int i = 3; i > 0; --i)
      {
        x[i] = x[i - 1];
        y[i] = y[i - 1];
      }
      x[0] = in;
      y[0] = out;
    }
  };

  /// MFilterOrder4ProcessSamplesBlock4 of one build (the wide one over whole blocks of four).
  inline void SectionBlock(Section const& s, History4& h, std::vector<double>& samples, bool wide)
  {
    int const count = static_cast<int>(samples.size());
    double const *b = s.b, *a = s.a;
    if (!wide)
    {
      for (int n = 0; n < count; ++n)
      {
        double const x = samples[n];
        // The bracketing differs from the narrow sum in SectionSingle, so the same section may
        // differ in its last bits between block and per-sample paths.
        double const y = Limit(((a[2] * h.y[1] + (b[1] * h.x[0] + b[4] * h.x[3])) + a[4] * h.y[3]) +
                               ((a[1] * h.y[0] + ((b[2] * h.x[1] + b[0] * x) + b[3] * h.x[2])) + a[3] * h.y[2]));
        samples[n] = y;
        h.Push(x, y);
      }
      return;
    }
    auto const v = SectionVectors(s, true);
    for (int k = 0; k + 4 <= count; k += 4)
    {
      double out[4];
      for (int j = 0; j < 4; ++j)
      {
        double acc = samples[k] * v[16 + j];
        for (int i = 1; i < 4; ++i)
          acc = std::fma(samples[k + i], v[(4 + i) * 4 + j], acc);
        for (int i = 0; i < 4; ++i)
          acc = std::fma(h.x[i], v[i * 4 + j], acc);
        for (int i = 0; i < 4; ++i)
          acc = std::fma(h.y[i], v[(8 + i) * 4 + j], acc);
        out[j] = Limit(acc);
      }
      // The history moves on only after all four outputs are done, since each reads the values
      // from before the block. Push takes the input before the output replaces it in `samples`.
      for (int j = 0; j < 4; ++j)
      {
        h.Push(samples[k + j], out[j]);
        samples[k + j] = out[j];
      }
    }
  }

  /// The chains' per-sample fourth-order step.
  inline double SectionSingle(Section const& s, History4 const& h, double x, bool wide)
  {
    double const *b = s.b, *a = s.a;
    if (wide)
    {
      double const s0 = std::fma(b[4], h.x[3], b[0] * x);
      double const s1 = std::fma(a[1], h.y[0], b[1] * h.x[0]);
      double const s2 = std::fma(a[2], h.y[1], b[2] * h.x[1]);
      double const s3 = std::fma(a[3], h.y[2], b[3] * h.x[2]);
      return Limit(std::fma(a[4], h.y[3], (s0 + s2) + (s1 + s3)));
    }
    return Limit(((((a[3] * h.y[2] + b[3] * h.x[2]) + a[1] * h.y[0]) + b[1] * h.x[0]) +
                  (((a[2] * h.y[1] + b[2] * h.x[1]) + b[4] * h.x[3]) + b[0] * x)) +
                 a[4] * h.y[3]);
  }

  // ---- chains ----

  /// A chain kernel of one build over `x` (inputs as doubles), filters and states updated in place. `pairs` is the
  /// pairing the kernel decides; sections come from Product (the filters must already own prepared sections).
  /// `floatSamples` rounds as the float kernels do: at the end of the block path and of every per-sample group.
  inline std::vector<double> Chain(std::vector<MFilter>& filters, std::vector<MFilterState>& states,
                                   std::vector<double> const& x, bool pairs, bool wide, bool floatSamples)
  {
    int const count = static_cast<int>(x.size());
    int const filterCount = static_cast<int>(filters.size());
    auto round = [floatSamples](double v) { return floatSamples ? double(float(v)) : v; };
    std::vector<double> y = x;
    if (count <= 0 || filterCount <= 0)
      return y;
    auto sectionOf = [&](int i) { return Product(filters[i], filters[i + 1], wide); };
    // Rounds down to whole fours once there are 8 samples: 7 gives 0, 11 gives 8 and 301 gives
    // 300.
    int const blocks = count < 8 ? 0 : count & ~3;
    if (blocks > 0)
    {
      std::vector<double> v(x.begin(), x.begin() + blocks);
      int i = 0;
      // Each stage runs over the whole block and hands on unrounded doubles. With an odd number of
      // filters the last one runs alone: five give the pairs 0-1 and 2-3, then filter 4.
      if (pairs)
        for (; i + 1 < filterCount; i += 2)
        {
          History4 h = History4::Of(states[i], states[i + 1]);
          SectionBlock(sectionOf(i), h, v, wide);
          h.To(states[i], states[i + 1]);
        }
      for (; i < filterCount; ++i)
        v = Block4(filters[i], states[i], v, wide);
      for (int n = 0; n < blocks; ++n)
        y[n] = round(v[n]);
    }
    // The per-sample form over the rest, in groups of four.
    for (int first = 0; first < filterCount; first += 4)
    {
      int const n = std::min(4, filterCount - first);
      // The tail of y holds the previous group's rounded outputs. With float samples, ten filters
      // form groups of 4, 4 and 2, so the tail is rounded three times.
      std::vector<double> in(y.begin() + blocks, y.end());
      if (first == 0)
        in.assign(x.begin() + blocks, x.end());
      std::vector<double> out;
      // A group of one, as the fifth of five filters, takes the biquad kernel's path, including
      // its two-sample form and its float bracketing.
      if (n == 1)
        out = Biquad(filters[first], states[first], in, wide, floatSamples);
      else
      {
        out = in;
        for (double& s : out)
        {
          // Groups start at multiples of four, so the pairs are the same as in the block path.
          // They must be, because that path has left joint histories in the states of each pair.
          for (int i = first; i < first + n;)
            if (pairs && i + 1 < first + n)
            {
              History4 h = History4::Of(states[i], states[i + 1]);
              double const r = SectionSingle(sectionOf(i), h, s, wide);
              h.Push(s, r);
              h.To(states[i], states[i + 1]);
              s = r;
              i += 2;
            }
            else
            {
              History h = History::Of(states[i]);
              double const r = Single(filters[i], h, s, wide, false);
              h.Push(s, r);
              h.To(states[i]);
              s = r;
              i += 1;
            }
        }
      }
      for (std::size_t k = 0; k < out.size(); ++k)
        y[blocks + k] = round(out[k]);
    }
    return y;
  }
} // namespace MFilterReference
