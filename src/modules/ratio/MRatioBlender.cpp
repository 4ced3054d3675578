#include "modules/ratio/MRatioBlender.h"

#include "audio/kernels/MKernels.h"
#include "audio/kernels/MSinePolynomial.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

char const* const MRatioBlender::modenames[ModeCount] = {
    "Squared", "Linear", "Constant power", "Transition", "Fade", "Fade smooth", "Cut", "Cut smooth"};

namespace
{
  // The curves' angles as floats, in every form alike: at ratio 1 "Constant power" leaves cos(float π/2), below 1e-7.
  constexpr float HalfPi = MSinePolynomial::HalfPi;
  constexpr float Pi = 3.1415927f;
  constexpr float TwoPi = 6.2831855f;
  constexpr float FourPi = 12.566371f;

  // The sine and cosine polynomials (MSinePolynomial.h): vectorised and several times faster than the C library's
  // per-sample calls, within 1.2e-7 of the rounded functions over |x| ≤ π/2, where every curve's angles lie.
  using MSinePolynomial::Sine3, MSinePolynomial::Sine5, MSinePolynomial::Sine7, MSinePolynomial::Sine9,
      MSinePolynomial::Sine11, MSinePolynomial::Cosine2, MSinePolynomial::Cosine4, MSinePolynomial::Cosine6,
      MSinePolynomial::Cosine8, MSinePolynomial::Cosine10;
  constexpr float PolynomialLimit = MSinePolynomial::Limit;

  /// Whether every value lies within the polynomials' range (a NaN does not).
  bool WithinPolynomialRange(float const* a, int count) noexcept
  {
    int outside = 0;
    for (int i = 0; i < count; ++i)
      outside |= !(std::fabs(a[i]) <= PolynomialLimit);
    return outside == 0;
  }

  /// c[i] = cos(x[i]), then x[i] = sin(x[i]); the arrays lie apart.
  void SineCosineInPlace(float* __restrict x, float* __restrict c, int count) noexcept
  {
    if (!WithinPolynomialRange(x, count))
    {
      MVectorDSP::SineCosine(x, x, c, count);
      return;
    }
    for (int i = 0; i < count; ++i)
    {
      float const a = x[i];
      float const t = a * a;
      c[i] = 1.0f + t * (Cosine2 + t * (Cosine4 + t * (Cosine6 + t * (Cosine8 + t * Cosine10))));
      x[i] = a + (a * t) * (Sine3 + t * (Sine5 + t * (Sine7 + t * (Sine9 + t * Sine11))));
    }
  }

  /// c[i] = scalar − a[i]; in place allowed.
  void SubtractFrom(float scalar, float const* a, float* c, int count) noexcept
  {
    MVectorDSP::ScalarMultiply(a, -1.0f, c, count);
    MVectorDSP::ScalarAdd(c, scalar, c, count);
  }
} // namespace

void MRatioBlender::GetRatioValue(double ratio, float& sideChain, float& main) const noexcept
{
  double const r = ratio;
  double const h = HalfPi;
  double s = 0.0;
  double m = 0.0;
  switch (CurrentMode())
  {
  case Squared:
    s = r * r;
    m = (1.0 - r) * (1.0 - r);
    break;
  case Linear:
    s = r;
    m = 1.0 - r;
    break;
  case ConstantPower:
    s = std::sin(r * h);
    m = std::cos(r * h);
    break;
  case Transition:
    s = std::min(2.0 * r, 1.0);
    m = std::min(2.0 - 2.0 * r, 1.0);
    break;
  case Fade:
    s = std::sin(std::min(double(Pi) * r, h));
    m = std::sin(std::min(double(Pi) - double(Pi) * r, h));
    break;
  case FadeSmooth:
    s = 0.5 + 0.5 * std::sin(std::min(double(TwoPi) * r - h, h));
    m = 0.5 + 0.5 * std::sin(std::min(double(TwoPi) - double(TwoPi) * r - h, h));
    break;
  case Cut:
    s = std::sin(std::min(double(TwoPi) * r, h));
    m = std::sin(std::min(double(TwoPi) - double(TwoPi) * r, h));
    break;
  default:
    s = 0.5 + 0.5 * std::sin(std::min(double(FourPi) * r - h, h));
    m = 0.5 + 0.5 * std::sin(std::min(double(FourPi) - double(FourPi) * r - h, h));
    break;
  }
  sideChain = float(s);
  main = float(m);
}

int MRatioBlender::IsSmooth(std::uint32_t mode) noexcept
{
  return mode == FadeSmooth || mode == CutSmooth ? 1 : 0;
}

double MRatioBlender::Factor(std::uint32_t mode) noexcept
{
  switch (mode)
  {
  case Squared:
  case Linear:
    return 1.0;
  case ConstantPower:
    return HalfPi;
  case Transition:
    return 2.0;
  case Fade:
    return Pi;
  case FadeSmooth:
  case Cut:
    return TwoPi;
  default:
    return FourPi;
  }
}

namespace
{
  /// The clamped-sine curves in fused passes over arrays that lie apart, with the roundings of the single steps:
  /// m = factor − s (as −s + factor); with `Smooth` both less π/2; both clamped to at most π/2; the sines; with
  /// `Smooth` × 0.5 + 0.5.
  template<bool Smooth>
  void ClampedSines(float* __restrict s, float* __restrict m, int count, float factor) noexcept
  {
    for (int i = 0; i < count; ++i)
    {
      float a = s[i];
      float b = a * -1.0f + factor;
      if constexpr (Smooth)
      {
        a = a + -HalfPi;
        b = b + -HalfPi;
      }
      s[i] = a > HalfPi ? HalfPi : a;
      m[i] = b > HalfPi ? HalfPi : b;
    }
    if (!WithinPolynomialRange(s, count) || !WithinPolynomialRange(m, count))
    {
      MVectorDSP::Sine(s, s, count);
      MVectorDSP::Sine(m, m, count);
    }
    else
      for (int i = 0; i < count; ++i)
      {
        float const a = s[i];
        float const b = m[i];
        float const ta = a * a;
        float const tb = b * b;
        s[i] = a + (a * ta) * (Sine3 + ta * (Sine5 + ta * (Sine7 + ta * (Sine9 + ta * Sine11))));
        m[i] = b + (b * tb) * (Sine3 + tb * (Sine5 + tb * (Sine7 + tb * (Sine9 + tb * Sine11))));
      }
    if constexpr (Smooth)
      for (int i = 0; i < count; ++i)
      {
        s[i] = s[i] * 0.5f + 0.5f;
        m[i] = m[i] * 0.5f + 0.5f;
      }
  }

  /// m = 1 − s (as −s + 1), then both squared, in one pass over arrays that lie apart.
  void Squares(float* __restrict s, float* __restrict m, int count) noexcept
  {
    for (int i = 0; i < count; ++i)
    {
      float const a = s[i];
      float const b = a * -1.0f + 1.0f;
      s[i] = a * a;
      m[i] = b * b;
    }
  }
} // namespace

void MRatioBlender::Finish(std::uint32_t mode, float* s, float* m, int count) noexcept
{
  switch (mode)
  {
  case Squared:
    Squares(s, m, count);
    return;
  case Linear:
    SubtractFrom(1.0f, s, m, count);
    return;
  case ConstantPower:
    SineCosineInPlace(s, m, count);
    return;
  case Transition:
    SubtractFrom(2.0f, s, m, count);
    MPerformancePrimitives::ThresholdGreaterThanInPlace(s, count, 1.0f);
    MPerformancePrimitives::ThresholdGreaterThanInPlace(m, count, 1.0f);
    return;
  case FadeSmooth:
  case CutSmooth:
    ClampedSines<true>(s, m, count, float(Factor(mode)));
    return;
  default:
    ClampedSines<false>(s, m, count, float(Factor(mode)));
    return;
  }
}

void MRatioBlender::GetRatioValues(float* ratios, int count, float* sideChain, float* main) const noexcept
{
  if (count <= 0)
    return;
  std::uint32_t const mode = CurrentMode();
  double const factor = Factor(mode);
  if (mode >= Fade &&
      MBlendCurves_ClampedSines_FloatPtr(ratios, float(factor), IsSmooth(mode), sideChain, main, count))
    return;
  if (factor == 1.0)
    MPerformancePrimitives::Copy(ratios, sideChain, count);
  else
    MVectorDSP::ScalarMultiply(ratios, float(factor), sideChain, count);
  Finish(mode, sideChain, main, count);
}

void MRatioBlender::GetRatioValues(double start, double step, int count, float* sideChain, float* main) const noexcept
{
  if (count <= 0)
    return;
  std::uint32_t const mode = CurrentMode();
  double const factor = Factor(mode);
  double const a = start * factor;
  double const b = step * factor;
  // The clamped sines in one vectorised pass; where an angle leaves the polynomial's range, the passes below.
  if (mode >= Fade && MBlendCurves_ClampedSinesRamp_FloatPtr(a, b, float(factor), IsSmooth(mode), sideChain, main,
                                                              count))
    return;
  for (int i = 0; i < count; ++i)
    sideChain[i] = float(a + double(i) * b);
  Finish(mode, sideChain, main, count);
}

bool MRatioBlender::BlendRamp(double start, double step, int count, float const* const* main, float const* const* side,
                              float* const* out, int channels) const noexcept
{
  std::uint32_t const mode = CurrentMode();
  if (mode < Fade)
    return false;
  double const factor = Factor(mode);
  return MBlendCurves_ClampedSinesRampMix_FloatPtr(start * factor, step * factor, float(factor), IsSmooth(mode), main,
                                                   side, out, channels, count) != 0;
}
