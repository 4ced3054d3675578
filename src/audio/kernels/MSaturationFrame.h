#pragma once

// The frame shared by the saturation block kernels: threshold, fold, sign, asymmetry term and mix around a shape,
// walked in vector steps and single samples by MVectorize1to1. Included by the shape sources after MKernelBuild.h;
// everything lives in the build's namespace.
//
// A shape processor derives from MSatShape<itself> and provides, per build:
//   template <typename L> static L Shape(L v);  the shape of already scaled arguments, as the build's vector steps
//                                               evaluate it (library call per lane, or an approximation);
//   static float Shape(float v);                the same for single samples;
//   template <bool withFold, bool withAsymmetry>
//   static float ScalePlain(float shape, float out, float gain, float outTimesGain);
//                                               gain·out·shape of the plain and fold variants in single samples,
//                                               rounded in the shape's own order.
// MSatShape composes the magnitudes of the four variants from these; a shape whose rounding order does not fit
// that composition redefines the hooks it needs (StepPlain, StepKnee, StepFoldedKnee, SinglePlain, SingleKnee,
// SingleFoldedKnee). The frame composes everything else identically for every shape.

#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MKernelVectorize.h"
#include "audio/saturation/MSaturation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <immintrin.h>
#include <type_traits>

namespace MKERNEL_NS
{
  // The kernels read a by-value copy of the settings; a trivial copy keeps them from calling into the audio library.
  static_assert(std::is_trivially_copyable_v<MSaturationBase>);

  /// fold(v) on every lane: triangle wave of period 2 (fold(1.25) = 0.75, fold(2) = 0, fold(2.5) = 0.5). The
  /// integer part comes from the truncating conversion; parts beyond 32 bits are outside the supported range.
  template<typename L>
  L MSatFold(L v)
  {
    using O = MLaneOps<L>;
    L odd = O::IntNonZero(O::AndInt(TruncToInt32(v), 1));
    L r = O::TruncFraction(v);
    return O::Select(odd, L::Set1(1.0f) - r, r);
  }

  /// fold(v) of one sample, the same way.
  inline float MSatFold(float v)
  {
    std::int32_t n = TruncToInt32(v);
#if MKERNEL_WIDE
    float r = v - _mm_cvtss_f32(_mm_round_ss(_mm_setzero_ps(), _mm_set_ss(v), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
#else
    float r = v - static_cast<float>(n);
#endif
    return (n & 1) ? 1.0f - r : r;
  }

  // A shape writes a rounding order once for lanes and for one sample with the shared Splat, FlipSign and
  // MulAddAsBuild (MKernelLanes.h).

  /// n/d: a true division for one sample, RefinedQuotient on lanes.
  template<typename L>
  L MSatQuotient(L n, L d)
  {
    if constexpr (std::is_same_v<L, float>)
      return n / d;
    else
      return RefinedQuotient(n, d);
  }

  /// The magnitudes of a shape in the four variants, composed from the processor's `Shape` and `ScalePlain`.
  /// Arguments: v the magnitude, or its fold (plain and fold variants); w the excess above the threshold; r the fold
  /// of the scaled excess (threshold-and-fold variant). A processor redefines the hooks it rounds differently.
  template<typename Processor>
  struct MSatShape
  {
    /// gain·out·shape(v·in) in vector steps, out·gain formed once per call.
    template<bool withFold, typename Core, typename L>
    static L StepPlain(Core const& c, L v)
    {
      return Processor::Shape(v * L::Set1(c.settings.InScale)) * L::Set1(c.outTimesGain);
    }

    /// StepPlain where only the lanes set in `used` are kept by the caller; a shape whose lanes cost a library call
    /// each may skip the others.
    template<bool withFold, typename Core, typename L>
    static L StepPlainUsed(Core const& c, L v, L)
    {
      return Processor::template StepPlain<withFold>(c, v);
    }

    /// StepKnee where only the lanes set in `used` are kept by the caller.
    template<typename Core, typename L>
    static L StepKneeUsed(Core const& c, L w, L)
    {
      return Processor::StepKnee(c, w);
    }

    /// gain·(threshold + out·shape(w·in)) in vector steps.
    template<typename Core, typename L>
    static L StepKnee(Core const& c, L w)
    {
      return Knee(c, Processor::Shape(w * L::Set1(c.settings.InScale)));
    }

    /// The knee of the folded excess: the shape's argument is r·((1 − threshold)·in), the product formed once.
    template<typename Core, typename L>
    static L StepFoldedKnee(Core const& c, L r)
    {
      return Knee(c, Processor::Shape(r * L::Set1(c.foldedScale)));
    }

    template<bool withFold, bool withAsymmetry, typename Core>
    static float SinglePlain(Core const& c, float v)
    {
      MSaturationBase const& s = c.settings;
      return Processor::template ScalePlain<withFold, withAsymmetry>(Processor::Shape(v * s.InScale), s.OutScale,
                                                                     s.OutputScale, c.outTimesGain);
    }

    template<typename Core>
    static float SingleKnee(Core const& c, float w)
    {
      return Knee(c, Processor::Shape(w * c.settings.InScale));
    }

    /// A single sample beyond magnitude 1 forms the excess (1 − threshold)·r first.
    template<typename Core>
    static float SingleFoldedKnee(Core const& c, float r)
    {
      return Processor::SingleKnee(c, FoldedWidth(c, r));
    }

    /// (1 − threshold)·r of one sample; the 8-wide builds round r − threshold·r once.
    template<typename Core>
    static float FoldedWidth(Core const& c, float r)
    {
#if MKERNEL_WIDE
      return MulAddAsBuild(-r, c.settings.Threshold, r);
#else
      return (1.0f - c.settings.Threshold) * r;
#endif
    }

    /// gain·(threshold + out·shaped), the sum fused in the 8-wide builds.
    template<typename Core, typename L>
    static L Knee(Core const& c, L shaped)
    {
      MSaturationBase const& s = c.settings;
      return MulAddAsBuild(shaped, L::Set1(s.OutScale), L::Set1(s.Threshold)) * L::Set1(s.OutputScale);
    }

    template<typename Core>
    static float Knee(Core const& c, float shaped)
    {
      MSaturationBase const& s = c.settings;
      return MulAddAsBuild(shaped, s.OutScale, s.Threshold) * s.OutputScale;
    }
  };

  /// The per-sample law of the T kernels for one flag combination, in vector lanes and single samples. Holds a copy
  /// of the settings taken when the kernel starts, and the products formed once per call.
  template<bool withThreshold, bool withFold, bool withAsymmetry, typename Processor>
  struct MSaturationProcessSamples_Core
  {
    MSaturationBase settings;
    float oneMinusMix;
    float outTimesGain;      // shapeOutputScale·gain of the plain and fold variants
    float foldedScale;       // (1 − threshold)·shapeInputScale, the input scale of folded excess in vector steps
    float oneMinusThreshold; // 1 − threshold, rounded

    explicit MSaturationProcessSamples_Core(MSaturationBase const& s)
        : settings(s), oneMinusMix(1.0f - s.Mix), outTimesGain(s.OutScale * s.OutputScale),
#if MKERNEL_WIDE
          foldedScale(MulAddAsBuild(-s.Threshold, s.InScale, s.InScale)),
#else
          foldedScale((1.0f - s.Threshold) * s.InScale),
#endif
          oneMinusThreshold(1.0f - s.Threshold)
    {
    }

    template<typename L>
    L operator()(L, L x) const
    {
      using O = MLaneOps<L>;
      MSaturationBase const& s = settings;
      L const a = O::Abs(x);
      L const gain = L::Set1(s.OutputScale);
      L m;
      if constexpr (!withThreshold && !withFold)
      {
        L const inside = O::Lt(a, L::Set1(1.0f));
        L shaped = Processor::template StepPlainUsed<false>(*this, a, inside);
        m = O::Select(inside, shaped, L::Set1(s.ClipValue));
      }
      else if constexpr (withThreshold && !withFold)
      {
        L t = L::Set1(s.Threshold);
        L const below = O::Lt(a, t), inside = O::Lt(a, L::Set1(1.0f));
        L knee = Processor::StepKneeUsed(*this, a - t, inside & O::Ge(a, t));
        m = O::Select(below, gain * a, O::Select(inside, knee, L::Set1(s.ClipValue)));
      }
      else if constexpr (!withThreshold && withFold)
        m = Processor::template StepPlain<true>(*this, MSatFold(a));
      else
      {
        // Every lane from the threshold on takes the folded form; up to magnitude 1 it is the plain excess.
        L t = L::Set1(s.Threshold);
        L knee = Processor::StepFoldedKnee(*this, MSatFold((a - t) * L::Set1(s.FoldScale)));
        m = O::Select(O::Lt(a, t), gain * a, knee);
      }
      return Output(x, a, m);
    }

    /// The plain variant's lanes with the shape's values computed beforehand: f(|x|·in) where |x| < 1, anything
    /// elsewhere (those lanes take the clip value).
    template<typename L>
    L operator()(L, L shapeValues, L x) const
    {
      static_assert(!withThreshold && !withFold);
      using O = MLaneOps<L>;
      L const a = O::Abs(x);
      L const m = O::Select(O::Lt(a, L::Set1(1.0f)), shapeValues * L::Set1(outTimesGain), L::Set1(settings.ClipValue));
      return Output(x, a, m);
    }

    float operator()(float previous, float, float x) const
    {
      return (*this)(previous, x);
    }

    /// Sign, asymmetry term and mix around the magnitude m of the law on every lane.
    template<typename L>
    L Output(L x, L a, L m) const
    {
      using O = MLaneOps<L>;
      MSaturationBase const& s = settings;
      // Negative inputs flip the sign; -0 and NaN count as non-negative.
      L sign = O::Lt(x, L::Set1(0.0f));
      L withSign = m ^ (sign & L::Set1(-0.0f));
      L mix = L::Set1(s.Mix);
      L keep = x * L::Set1(oneMinusMix);
      // At full wet an infinite input would make the dry part ∞·0; its limit is 0, so the output is the shaped value.
      if (oneMinusMix == 0.0f)
        keep = O::Select(O::Eq(a, L::Set1(std::numeric_limits<float>::infinity())), L::Set1(0.0f), keep);
      if constexpr (withAsymmetry)
      {
        L e = Min(O::Abs(withSign - x), O::Abs(withSign));
#if MKERNEL_WIDE
        return O::Fma(mix, O::Fma(e * e, L::Set1(s.Asymmetry), withSign), keep);
#else
        return keep + mix * (withSign + L::Set1(s.Asymmetry) * (e * e));
#endif
      }
      else
      {
#if MKERNEL_WIDE
        return O::Fma(mix, withSign, keep);
#else
        return keep + mix * withSign;
#endif
      }
    }

    float operator()(float, float x) const
    {
      MSaturationBase const& s = settings;
      float const a = std::fabs(x);
      float const t = s.Threshold;
      float m;
      if constexpr (!withThreshold && !withFold)
        m = a < 1.0f ? Processor::template SinglePlain<false, withAsymmetry>(*this, a) : s.ClipValue;
      else if constexpr (withThreshold && !withFold)
        m = a < t ? s.OutputScale * a : a < 1.0f ? Processor::SingleKnee(*this, a - t) : s.ClipValue;
      else if constexpr (!withThreshold && withFold)
        m = Processor::template SinglePlain<true, withAsymmetry>(*this, a > 1.0f ? MSatFold(a) : a);
      else if (a < t)
        m = s.OutputScale * a;
      else if (a <= 1.0f)
        m = Processor::SingleKnee(*this, a - t);
      else
        m = Processor::SingleFoldedKnee(*this, MSatFold((a - t) * s.FoldScale));
      float sgn = x < 0.0f ? -m : m;
      // An infinite input takes the limit of the law, where x + mix·(sgn − x) would be ∞ − ∞: the dry part stays
      // infinite below full wet, and at full wet the shaped value remains.
      if (a == std::numeric_limits<float>::infinity())
      {
        if (oneMinusMix != 0.0f)
          return x * oneMinusMix;
        if constexpr (withAsymmetry)
        {
          float const e = std::fabs(sgn);
#if MKERNEL_WIDE
          return MulAddAsBuild(e * e, s.Asymmetry, sgn) * s.Mix;
#else
          return s.Mix * (sgn + s.Asymmetry * (e * e));
#endif
        }
        return sgn;
      }
      float d = sgn - x;
      if constexpr (withAsymmetry)
      {
        float p = std::fabs(d);
        float q = std::fabs(sgn);
        float e = p < q ? p : q;
#if MKERNEL_WIDE
        return MulAddAsBuild(MulAddAsBuild(e * e, s.Asymmetry, d), s.Mix, x);
#else
        return x + s.Mix * (d + s.Asymmetry * (e * e));
#endif
      }
      else
        return MulAddAsBuild(d, s.Mix, x);
    }
  };

  /// Runs one core over a block. An output that starts within one vector step after the input (an overlap the
  /// kernels do not support) takes single samples throughout, giving the sequential loop's result.
  template<bool withThreshold, bool withFold, bool withAsymmetry, typename Processor>
  void MSaturationRunCore(MSaturationBase const& settings, float const* input, float* output, int count)
  {
    using Core = MSaturationProcessSamples_Core<withThreshold, withFold, withAsymmetry, Processor>;
    Core const core(settings);
    if (StartsWithinStep(output, input, 8 * sizeof(float)))
    {
      for (int i = 0; i < count; ++i)
        output[i] = core(output[i], input[i]);
      return;
    }
#if !MKERNEL_WIDE
    // A shape that calls the C library per lane: the calls run first in a plain loop over a chunk, with nothing
    // else live across them, and the lanes then read their values; the same products in the same order.
    // Arrays that overlap other than in place keep the lane-by-lane order below.
    if constexpr (!withThreshold && !withFold && requires(float v) { Processor::Library(v); })
    {
      if (count > 0 && !PartlyOverlaps(output, input, static_cast<std::size_t>(count) * sizeof(float)))
      {
        constexpr int Chunk = 256; // a multiple of 4: the chunks' vector parts are the whole block's
        alignas(16) float shapeValues[Chunk];
        float const inScale = settings.InScale;
        for (int done = 0; done < count;)
        {
          int const n = std::min(Chunk, count - done);
          int const lanes = n & ~3;
          for (int i = 0; i < lanes; ++i)
          {
            float const a = std::fabs(input[done + i]);
            shapeValues[i] = a < 1.0f ? Processor::Library(a * inScale) : 0.0f;
          }
          std::fill(shapeValues + lanes, shapeValues + n, 0.0f); // the single samples evaluate their own
          MVectorize2to1<float, 16, Core, float, float, float>(core, output + done, shapeValues, input + done, n);
          done += n;
        }
        return;
      }
    }
#endif
    MVectorize1to1<float, 16, Core, float, float>(core, output, input, count);
  }

  /// The block kernel of one shape and flag pair: reads the settings once, decides the asymmetry term once per
  /// call (in double, strictly above 1e-8) and leaves the state untouched.
  template<bool withThreshold, bool withFold, typename Processor>
  void MSaturationProcessSamplesT(MSaturation const& saturation, MSaturationState&, float const* input, float* output,
                                  int count)
  {
    MSaturationBase const settings = saturation;
    if (static_cast<double>(settings.Asymmetry) > 1e-8)
      MSaturationRunCore<withThreshold, withFold, true, Processor>(settings, input, output, count);
    else
      MSaturationRunCore<withThreshold, withFold, false, Processor>(settings, input, output, count);
  }

  /// The four T kernels of a shape, by flags.
  template<typename Processor>
  MSaturationProcessSamplesFunction MSaturationKernelsOf(bool withThreshold, bool withFold)
  {
    if (withThreshold)
      return withFold ? &MSaturationProcessSamplesT<true, true, Processor>
                      : &MSaturationProcessSamplesT<true, false, Processor>;
    return withFold ? &MSaturationProcessSamplesT<false, true, Processor>
                    : &MSaturationProcessSamplesT<false, false, Processor>;
  }

  /// The T kernels of each shape, by flags, defined in the shape's source.
  MSaturationProcessSamplesFunction MSaturationSoft1Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationSoft2Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationSoft3Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationSoft4Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationClip1Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationClip2Kernel(bool withThreshold, bool withFold);
  MSaturationProcessSamplesFunction MSaturationClip3Kernel(bool withThreshold, bool withFold);

  /// The anti-aliased kernel of a shape (0 Soft1 … 3 Soft4, 4 Clip1 … 6 Clip3), or null outside 0..6.
  MSaturationProcessSamplesFunction MSaturationAntiAliasedKernel(int shape);
} // namespace MKERNEL_NS
