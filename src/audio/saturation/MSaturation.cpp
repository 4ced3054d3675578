/*
 * Shapes samples with one of nine curve types, optionally with a linear part below a threshold,
 * folding above full scale or antiderivative anti-aliasing; other types pass the signal through.
 * Initialize turns the type and flags into scales and function pointers, so processing does not
 * test the flags again. The plain curves work on magnitudes and the rule around them restores the
 * sign, while the anti-aliased ones take signed samples and depend on the previous sample held in
 * the state. Each channel therefore needs its own state and its samples in order.
 */
#include "audio/saturation/MSaturation.h"

#include "audio/kernels/MKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace
{
  constexpr double ThresholdPresence = 1e-8; // thresholds at or below this count as none
  constexpr double SameThreshold = 1e-10;    // a threshold that moved less is unchanged
  constexpr double AntiAliasMinStep = 1e-10; // smaller argument steps do not divide

  // The integer part by the truncating conversion instruction: defined for every input (out of range gives
  // INT_MIN), where a cast would be undefined beyond 2^31.
  int TruncateToInt(float v)
  {
    return _mm_cvttss_si32(_mm_set_ss(v));
  }

  // Triangle fold of period 2: 0..1 maps to itself, 1..2 runs back down.
  float Fold(float v)
  {
    // An odd integer part marks a falling leg: 1.25 gives n = 1, r = 0.25 and the result 0.75,
    // while 2.25 gives n = 2 and the result 0.25.
    int n = TruncateToInt(v);
    float r = v - static_cast<float>(n);
    return (n & 1) ? 1.0f - r : r;
  }

  float MixRule(float x, float s, float mix, float asymmetry)
  {
    float d = s - x;
    // The squared term has the same sign for both halves of a wave, which makes the result
    // asymmetric. With mix and asymmetry at 1, x = 0.8 and s = 0.5 give 0.8 − 0.3 + 0.09 = 0.59,
    // but x = −0.8 and s = −0.5 give −0.41.
    float m = std::min(std::fabs(d), std::fabs(s));
    return x + mix * (d + asymmetry * (m * m));
  }

  // First-order antiderivative anti-aliasing of one curve, in double precision. u = x·scale; F is the curve's
  // antiderivative in u, continued linearly beyond full scale with the curve's slope there.
  struct AntiAliasCurve
  {
    double scale;
    // Has to be 0 at u = 0 (Clip2's constant brings it there within about 1e-9), because a
    // zero-filled state stands for a previous input of 0 with an integral of 0.
    double (*inner)(double u); // F for |x| ≤ 1
    // Has to meet `inner` at |x| = 1, or a step across full scale would pick up the gap as a
    // spike. For Soft1 both sides give 1: 1 − cos(π/2) and π/2 − 0.5708.
    double (*outer)(double u); // F for |x| > 1
    double (*value)(double u); // the curve itself, F'
    double outerSlope;         // F' beyond full scale
  };

  // Returns the mean of the curve between the previous argument and this one, as the change in F
  // divided by the step. From a zeroed state, Soft1 with x = 1 has u = 1.5708 and F = 1, so it
  // returns 0.6366. Every call advances the state.
  double Step(AntiAliasCurve const& c, MSaturationState& state, float x)
  {
    double xd = x;
    double u = xd * c.scale;
    double f = std::fabs(xd) <= 1.0 ? c.inner(u) : c.outer(u);
    double d = u - state.PrevInput;
    double q;
    if (std::fabs(d) > AntiAliasMinStep)
      q = (f - state.PrevIntegral) / d;
    else if (std::isnan(d))
      q = state.PrevOutput; // a NaN on either side: keep the last finite mean
    else
    {
      // Too close to divide: the mean over the step is the curve at its midpoint. Repeating the previous quotient
      // instead would hold a DC offset after the input drops to exact silence.
      double mid = 0.5 * (u + state.PrevInput);
      q = std::fabs(mid) <= c.scale ? c.value(mid) : std::copysign(c.outerSlope, mid);
    }
    // Stored last because q needs the old values. A NaN input stays in the state for one more
    // call, so the held quotient serves that sample and the next; with finite input, the one after
    // divides normally again.
    state.PrevInput = u;
    state.PrevIntegral = f;
    state.PrevOutput = q;
    return q;
  }

  constexpr AntiAliasCurve Soft1AA{1.5707963267948966, [](double u) { return 1.0 - std::cos(u); },
                                   [](double u) { return std::fabs(u) - 0.5707963267948966; },
                                   [](double u) { return std::sin(u); }, 1.0};
  // The scale is the point where the slope of the curve, 1 − 0.3u − 0.45u², falls to zero, so full
  // scale lies at the peak and the flat continuation joins without a kink.
  constexpr AntiAliasCurve Soft2AA{
      1.1941918983186133, [](double u) { return u * u * ((u * u * -0.0375 + 0.5) + std::fabs(u) * -0.05); },
      [](double u) { return std::fabs(u) * 0.72482321771191827 - 0.31394781631824953; },
      [](double u) { return u - 0.15 * u * std::fabs(u) - 0.15 * u * u * u; }, 0.72482321771191827};
  constexpr AntiAliasCurve Soft3AA{1.0, [](double u) { return (std::fabs(u) * -0.3333333333333333) * (u * u) + u * u; },
                                   [](double u) { return std::fabs(u) - 0.33333333333333326; },
                                   [](double u) { return 2.0 * u - u * std::fabs(u); }, 1.0};
  constexpr AntiAliasCurve Soft4AA{1.0, [](double u) { return 0.5 * std::log(u * u + 1.0); },
                                   [](double u) { return 0.5 * std::fabs(u) - 0.15342640972002736; },
                                   [](double u) { return u / (1.0 + u * u); }, 0.5};
  constexpr AntiAliasCurve Clip1AA{3.141592653589793, [](double u) { return std::log(std::cosh(std::fabs(u))); },
                                   [](double u) { return std::fabs(u) * 0.99627207622074998 - 0.67956986137361275; },
                                   [](double u) { return std::tanh(u); }, 0.99627207622074998};
  constexpr AntiAliasCurve Clip2AA{
      3.0,
      [](double u)
      { return (u * u * 0.055555555555555552 - 4.394449155) + 1.3333333333333333 * std::log(9.0 * u * u + 27.0); },
      [](double u) { return std::fabs(u) - 0.65160751883437396; },
      [](double u) { return u / 9.0 + 8.0 * u / (3.0 * u * u + 9.0); }, 1.0};
  constexpr AntiAliasCurve Clip3AA{
      6.2831853071795862, [](double u) { return std::fabs(u) * std::atan(std::fabs(u)) - 0.5 * std::log(u * u + 1.0); },
      [](double u) { return std::fabs(u) * 1.4129651365067377 - 1.8503844667068492; },
      [](double u) { return std::atan(u); }, 1.4129651365067377};
} // namespace

// Bare curves, single precision in the order the kernels' scalar set-up relies on.

float MSaturationBase::ProcessSoft1_NoState(float x) const
{
  return std::sin(x * InScale) * OutScale;
}

float MSaturationBase::ProcessSoft2_NoState(float x) const
{
  float c = x * InScale;
  float q = (c * c) * 0.15f;
  return (c - ((q * c) + q)) * OutScale;
}

float MSaturationBase::ProcessSoft3_NoState(float x) const
{
  // Equals (2u − u²)·OutScale with u = x·InScale, which fits the curve for x ≥ 0 alone: u = −0.5
  // would give −1.25 before OutScale where odd symmetry needs −0.75. Callers pass magnitudes.
  float c = (x * InScale) + -1.0f;
  return (1.0f - c * c) * OutScale;
}

float MSaturationBase::ProcessSoft4_NoState(float x) const
{
  float c = x * InScale;
  // OutScale is not needed: the numerator is x, not c, so it already carries the factor 1 /
  // InScale, and this curve's own two scales are 1.
  return x / (c * c + 1.0f);
}

float MSaturationBase::ProcessClip1_NoState(float x) const
{
  return std::tanh(x * InScale) * OutScale;
}

float MSaturationBase::ProcessClip2_NoState(float x) const
{
  float y = x * InScale;
  float y2 = y * y;
  return ((y2 + 27.0f) * (y * OutScale)) / (9.0f * y2 + 27.0f);
}

float MSaturationBase::ProcessClip3_NoState(float x) const
{
  return std::atan(x * InScale) * OutScale;
}

// The plain curves ignore the state; the parameter gives them the same signature as the
// anti-aliased ones, so either kind fits the same pointer and template argument.
float MSaturationBase::ProcessSoft1(MSaturationState&, float x) const
{
  return ProcessSoft1_NoState(x);
}
float MSaturationBase::ProcessSoft2(MSaturationState&, float x) const
{
  return ProcessSoft2_NoState(x);
}
float MSaturationBase::ProcessSoft3(MSaturationState&, float x) const
{
  return ProcessSoft3_NoState(x);
}
float MSaturationBase::ProcessSoft4(MSaturationState&, float x) const
{
  return ProcessSoft4_NoState(x);
}
float MSaturationBase::ProcessClip1(MSaturationState&, float x) const
{
  return ProcessClip1_NoState(x);
}
float MSaturationBase::ProcessClip2(MSaturationState&, float x) const
{
  return ProcessClip2_NoState(x);
}
float MSaturationBase::ProcessClip3(MSaturationState&, float x) const
{
  return ProcessClip3_NoState(x);
}

// InScale is not read here: Step applies the scale in the curve's own record, which must therefore
// agree with the inScale of the same curve in Curves.
float MSaturationBase::ProcessSoft1AA(MSaturationState& s, float x) const
{
  return float(Step(Soft1AA, s, x));
}
float MSaturationBase::ProcessSoft2AA(MSaturationState& s, float x) const
{
  return float(Step(Soft2AA, s, x));
}
float MSaturationBase::ProcessSoft3AA(MSaturationState& s, float x) const
{
  return float(Step(Soft3AA, s, x));
}
float MSaturationBase::ProcessSoft4AA(MSaturationState& s, float x) const
{
  return float(Step(Soft4AA, s, x));
}
float MSaturationBase::ProcessClip1AA(MSaturationState& s, float x) const
{
  return float(Step(Clip1AA, s, x));
}
float MSaturationBase::ProcessClip2AA(MSaturationState& s, float x) const
{
  return float(Step(Clip2AA, s, x));
}
float MSaturationBase::ProcessClip3AA(MSaturationState& s, float x) const
{
  return float(Step(Clip3AA, s, x));
}

template<bool antiAlias, bool withThreshold, bool withFold, MSaturationBase::SampleFunction curve>
float MSaturationBase::ProcessSampleT(MSaturationState& state, float x) const
{
  float s;
  if constexpr (antiAlias)
    s = (this->*curve)(state, x) * OutputScale; // the mean curve value carries its own sign
  else
  {
    float a = std::fabs(x);
    float g;
    if constexpr (!withThreshold && !withFold)
      g = a >= 1.0f ? ClipValue : (this->*curve)(state, a) * OutputScale;
    else if constexpr (withThreshold && !withFold)
    {
      // Below the threshold the signal is only scaled. Above it the curve starts from zero with
      // slope 1 before OutputScale, so the two parts join without a step or a corner.
      if (a < Threshold)
        g = OutputScale * a;
      else if (a >= 1.0f)
        g = ClipValue;
      else
        g = ((this->*curve)(state, a - Threshold) + Threshold) * OutputScale;
    }
    else if constexpr (!withThreshold && withFold)
    {
      if (a > 1.0f)
        a = Fold(a);
      g = (this->*curve)(state, a) * OutputScale;
    }
    else
    {
      if (a < Threshold)
        g = OutputScale * a;
      else
      {
        float h = a - Threshold;
        // FoldScale stretches the range from threshold to 1 onto 0..1 for Fold, and the last
        // factor shrinks it back. With threshold 0.5 and a = 1.25, h runs 0.75, 1.5, 0.5, 0.25,
        // the same as for a = 0.75.
        if (a > 1.0f)
          h = Fold(h * FoldScale) * (1.0f - Threshold);
        g = ((this->*curve)(state, h) + Threshold) * OutputScale;
      }
    }
    // The branches above worked on the magnitude, so the sign of x is put back here, which keeps
    // the shaped value odd before MixRule adds its even term.
    s = std::copysign(std::fabs(g), x);
  }
  return MixRule(x, s, Mix, Asymmetry);
}

template<bool antiAlias, bool withThreshold, bool withFold, MSaturationBase::SampleFunction curve>
void MSaturationBase::ProcessSamplesDirectT(MSaturationState& state, float const* input, float* output, int count) const
{
  for (int i = 0; i < count; ++i)
  {
    float x = input[i];
    if constexpr (antiAlias)
      output[i] = MixRule(x, (this->*curve)(state, x) * OutputScale, Mix, Asymmetry);
    else
      output[i] = ProcessSampleT<false, withThreshold, withFold, curve>(state, x);
  }
}

// Serves as both the sample and the curve function for a type out of range, so those pointers stay
// callable. Mix and Asymmetry have no effect on this path.
float MSaturationBase::ProcessSampleDisabled(MSaturationState&, float x) const
{
  return x;
}

void MSaturationBase::ProcessSamplesDisabled(MSaturationState&, float const* input, float* output, int count) const
{
  // memmove lets the buffers overlap, and the count test keeps a negative count from turning into
  // a huge size.
  if (count > 0 && input != output)
    std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(float));
}

// A free function because ProcessSamplesFn receives the saturation as its first argument, whereas
// ProcessSamplesDirectFn points to a member function.
void MSaturationProcessSamplesDisabled(MSaturation const& saturation, MSaturationState& state, float const* input,
                                       float* output, int count)
{
  saturation.ProcessSamplesDisabled(state, input, output, count);
}

namespace
{
  using SampleFunction = MSaturationBase::SampleFunction;
  using BlockFunction = MSaturationBase::BlockFunction;

  struct Curve
  {
    SampleFunction plain;
    SampleFunction antiAliased;
    float (MSaturationBase::*bare)(float) const;
    float inScale;  // times the base input scale
    // With inScale, gives the curve slope 1 at zero, so small signals keep their level before
    // OutputScale: Clip2 has 3 · 1/3, and Soft3 has a bare slope of 2 times 0.5.
    float outScale; // times the base output scale
  };

  // By type 0..8; types 7 and 8 are the folding forms of Soft2 and Clip3.
  Curve const Curves[9] = {
      {&MSaturationBase::ProcessSoft1, &MSaturationBase::ProcessSoft1AA, &MSaturationBase::ProcessSoft1_NoState,
       1.57079637f, 0.636619747f},
      {&MSaturationBase::ProcessSoft2, &MSaturationBase::ProcessSoft2AA, &MSaturationBase::ProcessSoft2_NoState,
       float(1.1941918983186133), float(1.0 / 1.1941918983186133)},
      {&MSaturationBase::ProcessSoft3, &MSaturationBase::ProcessSoft3AA, &MSaturationBase::ProcessSoft3_NoState, 1.0f,
       0.5f},
      {&MSaturationBase::ProcessSoft4, &MSaturationBase::ProcessSoft4AA, &MSaturationBase::ProcessSoft4_NoState, 1.0f,
       1.0f},
      {&MSaturationBase::ProcessClip1, &MSaturationBase::ProcessClip1AA, &MSaturationBase::ProcessClip1_NoState,
       3.14159274f, 0.318309873f},
      {&MSaturationBase::ProcessClip2, &MSaturationBase::ProcessClip2AA, &MSaturationBase::ProcessClip2_NoState, 3.0f,
       0.333333343f},
      {&MSaturationBase::ProcessClip3, &MSaturationBase::ProcessClip3AA, &MSaturationBase::ProcessClip3_NoState,
       6.28318548f, 0.159154937f},
      {&MSaturationBase::ProcessSoft2, &MSaturationBase::ProcessSoft2AA, &MSaturationBase::ProcessSoft2_NoState,
       float(1.1941918983186133), float(1.0 / 1.1941918983186133)},
      {&MSaturationBase::ProcessClip3, &MSaturationBase::ProcessClip3AA, &MSaturationBase::ProcessClip3_NoState,
       6.28318548f, 0.159154937f},
  };

  // The rule instances of one curve: the anti-aliased form ignores fold (never granted for the folding types).
  template<SampleFunction plain, SampleFunction antiAliased>
  struct Rules
  {
    // Maps the run-time flags to one template instance, so the choice is made at set-up and not
    // per sample. Initialize does not combine aa with a threshold or with folding.
    static SampleFunction Sample(bool aa, bool threshold, bool fold)
    {
      if (aa)
        return threshold ? &MSaturationBase::ProcessSampleT<true, true, false, antiAliased>
                         : &MSaturationBase::ProcessSampleT<true, false, false, antiAliased>;
      if (threshold)
        return fold ? &MSaturationBase::ProcessSampleT<false, true, true, plain>
                    : &MSaturationBase::ProcessSampleT<false, true, false, plain>;
      return fold ? &MSaturationBase::ProcessSampleT<false, false, true, plain>
                  : &MSaturationBase::ProcessSampleT<false, false, false, plain>;
    }

    static BlockFunction Block(bool aa, bool threshold, bool fold)
    {
      if (aa)
        return threshold ? &MSaturationBase::ProcessSamplesDirectT<true, true, false, plain>
                         : &MSaturationBase::ProcessSamplesDirectT<true, false, false, plain>;
      if (threshold)
        return fold ? &MSaturationBase::ProcessSamplesDirectT<false, true, true, plain>
                    : &MSaturationBase::ProcessSamplesDirectT<false, true, false, plain>;
      return fold ? &MSaturationBase::ProcessSamplesDirectT<false, false, true, plain>
                  : &MSaturationBase::ProcessSamplesDirectT<false, false, false, plain>;
    }
  };

  using Soft1Rules = Rules<&MSaturationBase::ProcessSoft1, &MSaturationBase::ProcessSoft1AA>;
  using Soft2Rules = Rules<&MSaturationBase::ProcessSoft2, &MSaturationBase::ProcessSoft2AA>;
  using Soft3Rules = Rules<&MSaturationBase::ProcessSoft3, &MSaturationBase::ProcessSoft3AA>;
  using Soft4Rules = Rules<&MSaturationBase::ProcessSoft4, &MSaturationBase::ProcessSoft4AA>;
  using Clip1Rules = Rules<&MSaturationBase::ProcessClip1, &MSaturationBase::ProcessClip1AA>;
  using Clip2Rules = Rules<&MSaturationBase::ProcessClip2, &MSaturationBase::ProcessClip2AA>;
  using Clip3Rules = Rules<&MSaturationBase::ProcessClip3, &MSaturationBase::ProcessClip3AA>;

  struct RuleTable
  {
    SampleFunction (*sample)(bool, bool, bool);
    BlockFunction (*block)(bool, bool, bool);
  };

  // Indexed by type like Curves, so the two tables must keep the same order. Entries 7 and 8
  // repeat Soft2 and Clip3; their folding comes from the flag passed in, not from the entry.
  RuleTable const RulesByType[9] = {
      {&Soft1Rules::Sample, &Soft1Rules::Block}, {&Soft2Rules::Sample, &Soft2Rules::Block},
      {&Soft3Rules::Sample, &Soft3Rules::Block}, {&Soft4Rules::Sample, &Soft4Rules::Block},
      {&Clip1Rules::Sample, &Clip1Rules::Block}, {&Clip2Rules::Sample, &Clip2Rules::Block},
      {&Clip3Rules::Sample, &Clip3Rules::Block}, {&Soft2Rules::Sample, &Soft2Rules::Block},
      {&Clip3Rules::Sample, &Clip3Rules::Block},
  };
} // namespace

std::atomic<char> MSaturation::AntialiasingAllowed{1};

void MSaturation::Initialize(int type, double amount, char normalize, char antiAlias)
{
  bool const withThreshold = amount > ThresholdPresence;
  char const aa = antiAlias != 0 && !withThreshold && type < 7 &&
                  AntialiasingAllowed.load(std::memory_order_relaxed) != 0;
  float const threshold = static_cast<float>(amount);
  // aa is worked out before this test so that a change of AntialiasingAllowed counts as a change
  // of settings; it takes effect at the next Initialize. Mix and Asymmetry are left alone on every
  // path, so callers set them separately.
  if (type == Type && aa == AntiAliasActive && normalize == Normalize &&
      std::fabs(static_cast<double>(Threshold) - static_cast<double>(threshold)) < SameThreshold)
    return;

  Type = type;
  Threshold = threshold;
  AntiAliasActive = aa;
  Normalize = normalize;
  if (!withThreshold)
  {
    InScale = 1.0f;
    OutScale = 1.0f;
    FoldScale = 1.0f;
  }
  else
  {
    double t = 1.0 - amount;
    // At an amount of 1 nothing is left above the threshold, and the ratio of 1 avoids a division
    // by zero. Otherwise the curve shrinks equally both ways: 0.5 gives InScale 2 and OutScale
    // 0.5.
    float r = amount >= 0.9999999999 ? 1.0f : static_cast<float>(1.0 / t);
    InScale = r;
    OutScale = static_cast<float>(t);
    FoldScale = std::min(100000.0f, r);
  }

  if (static_cast<unsigned>(type) > 8u)
  {
    ProcessSampleFn = &MSaturationBase::ProcessSampleDisabled;
    CurveFn = &MSaturationBase::ProcessSampleDisabled;
    ProcessSamplesDirectFn = &MSaturationBase::ProcessSamplesDisabled;
    ProcessSamplesFn = &MSaturationProcessSamplesDisabled;
    ClipValue = 1.0f;
    CurveTop = 1.0f;
    OutputScale = 1.0f;
    return;
  }

  Curve const& curve = Curves[type];
  // The base scales were set afresh above, so repeated calls do not pile up the curve's factors.
  InScale = InScale * curve.inScale;
  OutScale = OutScale * curve.outScale;

  bool const fold = type == 7 || type == 8;
  CurveFn = aa ? curve.antiAliased : curve.plain;
  ProcessSampleFn = RulesByType[type].sample(aa != 0, withThreshold, fold);
  ProcessSamplesDirectFn = RulesByType[type].block(aa != 0, withThreshold, fold);
  ProcessSamplesFn = MGetSaturationProcessSamplesFnPtr(aa, withThreshold ? 1 : 0, aa ? 0 : (fold ? 1 : 0), type);

  ClipValue = 1.0f;
  CurveTop = 1.0f;
  OutputScale = 1.0f;
  // The curve receives the magnitude less the threshold, so full scale reaches it as 1 −
  // Threshold. InScale and OutScale must be final by now.
  float v = (this->*curve.bare)(1.0f - Threshold);
  CurveTop = v;
  // Normalising brings the top, Threshold + v, to 1. Type 5 with threshold 0.5 has v = 0.1667 and
  // OutputScale = 1 / 0.6667 = 1.5, so before mixing a magnitude of 0.25 becomes 0.375 and 1 stays
  // 1. Without a threshold v is 1/3 and OutputScale 3.
  if (normalize)
  {
    OutputScale = 1.0f / (Threshold + v);
    if (aa)
      OutputScale = OutputScale * OutScale; // the anti-aliased curves do not apply OutScale themselves
  }
  else
    ClipValue = v;
}
