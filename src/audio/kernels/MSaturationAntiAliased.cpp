// Anti-aliased saturation kernels: first-order antiderivative anti-aliasing of the seven shapes, one sample at a
// time in double precision. Each output is the mean of the shape between the previous and the current argument,
// the difference quotient of the shape's antiderivative F.
//
// The Default build rounds every operation, as the saturation's own per-sample steps do, and so equals them bit for
// bit; the 8-wide builds fuse every product that is followed by an addition.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MSaturationFrame.h"

#include <algorithm>
#include <cmath>

namespace MKERNEL_NS
{
  namespace
  {
    double MulAdd(double a, double b, double c)
    {
      return MulAddAsBuild(a, b, c);
    }

    // Per shape: the argument scale c (u = x·c), F inside full scale (|x| ≤ 1) and its linear continuation
    // beyond, the shape g = F' itself and its slope beyond full scale (for arguments too close to divide).

    struct Soft1Step
    {
      static constexpr double Scale = 1.5707963267948966;
      static constexpr double OuterSlope = 1.0;
      static double Inner(double u) { return 1.0 - std::cos(u); }
      static double Outer(double u) { return std::fabs(u) - 0.5707963267948966; }
      static double Value(double u) { return std::sin(u); }
    };

    struct Soft2Step
    {
      static constexpr double Scale = 1.1941918983186133;
      static constexpr double OuterSlope = 0.72482321771191827;
      static double Inner(double u)
      {
        double const u2 = u * u;
        return u2 * MulAdd(std::fabs(u), -0.05, MulAdd(u2, -0.0375, 0.5));
      }
      static double Outer(double u) { return MulAdd(std::fabs(u), 0.72482321771191827, -0.31394781631824953); }
      static double Value(double u)
      {
        double const k = 0.15 * u;
        return MulAdd(-(k * u), u, MulAdd(-k, std::fabs(u), u));
      }
    };

    struct Soft3Step
    {
      static constexpr double Scale = 1.0;
      static constexpr double OuterSlope = 1.0;
      static double Inner(double u)
      {
        double const u2 = u * u;
        return MulAdd(std::fabs(u) * -0.3333333333333333, u2, u2);
      }
      static double Outer(double u) { return std::fabs(u) - 0.33333333333333326; }
      static double Value(double u) { return MulAdd(-u, std::fabs(u), 2.0 * u); }
    };

    struct Soft4Step
    {
      static constexpr double Scale = 1.0;
      static constexpr double OuterSlope = 0.5;
      static double Inner(double u) { return 0.5 * std::log(MulAdd(u, u, 1.0)); }
      static double Outer(double u) { return MulAdd(0.5, std::fabs(u), -0.15342640972002736); }
      static double Value(double u) { return u / MulAdd(u, u, 1.0); }
    };

    struct Clip1Step
    {
      static constexpr double Scale = 3.141592653589793;
      static constexpr double OuterSlope = 0.99627207622074998;
      static double Inner(double u) { return std::log(std::cosh(std::fabs(u))); }
      static double Outer(double u) { return MulAdd(std::fabs(u), 0.99627207622074998, -0.67956986137361275); }
      static double Value(double u) { return std::tanh(u); }
    };

    // 4.394449155 stands for (4/3)·ln 27 as a short decimal, so F(0) is about −3.3e-10; kept, it only shifts the
    // first quotient after a zero state.
    struct Clip2Step
    {
      static constexpr double Scale = 3.0;
      static constexpr double OuterSlope = 1.0;
      static double Inner(double u)
      {
        double const u2 = u * u;
        return MulAdd(1.3333333333333333, std::log(MulAdd(9.0 * u, u, 27.0)),
                      MulAdd(u2, 0.055555555555555552, -4.394449155));
      }
      static double Outer(double u) { return std::fabs(u) - 0.65160751883437396; }
      static double Value(double u) { return u / 9.0 + 8.0 * u / MulAdd(3.0 * u, u, 9.0); }
    };

    struct Clip3Step
    {
      static constexpr double Scale = 6.2831853071795862;
      static constexpr double OuterSlope = 1.4129651365067377;
      static double Inner(double u)
      {
        double const a = std::fabs(u);
        return MulAdd(a, std::atan(a), -(0.5 * std::log(MulAdd(u, u, 1.0))));
      }
      static double Outer(double u) { return MulAdd(std::fabs(u), 1.4129651365067377, -1.8503844667068492); }
      static double Value(double u) { return std::atan(u); }
    };

    constexpr double MinimumStep = 1e-10; // closer arguments do not divide

    /// The anti-aliased block kernel of one shape. The state lives in locals for the block and is written once
    /// after it; a count of 0 or less leaves it as it was.
    template<typename Step>
    void MSaturationProcessSamplesAAT(MSaturation const& saturation, MSaturationState& state, float const* input,
                                      float* output, int count)
    {
      if (count <= 0)
        return;
      float const mix = saturation.Mix;
      float const asymmetry = saturation.Asymmetry;
      float const gain = saturation.OutputScale;
      double previousArgument = state.PrevInput;
      double previousIntegral = state.PrevIntegral;
      double previousQuotient = state.PrevOutput;
      for (int i = 0; i < count; ++i)
      {
        float const x = input[i];
        double const xd = x;
        double const u = xd * Step::Scale;
        double const integral = std::fabs(xd) <= 1.0 ? Step::Inner(u) : Step::Outer(u);
        double const d = u - previousArgument;
        double q;
        if (std::fabs(d) > MinimumStep)
          q = (integral - previousIntegral) / d;
        else if (std::isnan(d))
          q = previousQuotient; // a NaN on either side: keep the last finite mean
        else
        {
          // Too close to divide: the mean over the step is the shape at its midpoint. Repeating the previous
          // quotient instead would hold a DC offset after the input drops to exact silence.
          double const mid = 0.5 * (u + previousArgument);
          q = std::fabs(mid) <= Step::Scale ? Step::Value(mid) : std::copysign(Step::OuterSlope, mid);
        }
        previousArgument = u;
        previousIntegral = integral;
        previousQuotient = q;

        float const s = static_cast<float>(q) * gain;
        float const dry = s - x;
        float const e = std::min(std::fabs(dry), std::fabs(s));
#if MKERNEL_WIDE
        output[i] = MulAddAsBuild(MulAddAsBuild(e * e, asymmetry, dry), mix, x);
#else
        output[i] = x + mix * (dry + asymmetry * (e * e));
#endif
      }
      state.PrevInput = previousArgument;
      state.PrevIntegral = previousIntegral;
      state.PrevOutput = previousQuotient;
    }
  } // namespace

  MSaturationProcessSamplesFunction MSaturationAntiAliasedKernel(int shape)
  {
    switch (shape)
    {
    case 0:
      return &MSaturationProcessSamplesAAT<Soft1Step>;
    case 1:
      return &MSaturationProcessSamplesAAT<Soft2Step>;
    case 2:
      return &MSaturationProcessSamplesAAT<Soft3Step>;
    case 3:
      return &MSaturationProcessSamplesAAT<Soft4Step>;
    case 4:
      return &MSaturationProcessSamplesAAT<Clip1Step>;
    case 5:
      return &MSaturationProcessSamplesAAT<Clip2Step>;
    case 6:
      return &MSaturationProcessSamplesAAT<Clip3Step>;
    default:
      return nullptr;
    }
  }
} // namespace MKERNEL_NS
