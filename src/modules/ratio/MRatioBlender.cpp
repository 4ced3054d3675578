#include "modules/ratio/MRatioBlender.h"

#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

char const* const MRatioBlender::modenames[ModeCount] = {
    "Squared", "Linear", "Constant power", "Transition", "Fade", "Fade smooth", "Cut", "Cut smooth"};

namespace
{
  // The curves' angles as floats, in every form alike: at ratio 1 "Constant power" leaves cos(float π/2), below 1e-7.
  constexpr float HalfPi = 1.5707964f;
  constexpr float Pi = 3.1415927f;
  constexpr float TwoPi = 6.2831855f;
  constexpr float FourPi = 12.566371f;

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

void MRatioBlender::Finish(std::uint32_t mode, float* s, float* m, int count) noexcept
{
  switch (mode)
  {
  case Squared:
    SubtractFrom(1.0f, s, m, count);
    MVectorDSP::Square(s, s, count);
    MVectorDSP::Square(m, m, count);
    return;
  case Linear:
    SubtractFrom(1.0f, s, m, count);
    return;
  case ConstantPower:
    MVectorDSP::SineCosine(s, s, m, count);
    return;
  case Transition:
    SubtractFrom(2.0f, s, m, count);
    MPerformancePrimitives::ThresholdGreaterThanInPlace(s, count, 1.0f);
    MPerformancePrimitives::ThresholdGreaterThanInPlace(m, count, 1.0f);
    return;
  default:
    break;
  }
  bool const smooth = mode == FadeSmooth || mode == CutSmooth;
  SubtractFrom(float(Factor(mode)), s, m, count);
  if (smooth)
  {
    MVectorDSP::ScalarAdd(s, -HalfPi, s, count);
    MVectorDSP::ScalarAdd(m, -HalfPi, m, count);
  }
  MPerformancePrimitives::ThresholdGreaterThanInPlace(s, count, HalfPi);
  MPerformancePrimitives::ThresholdGreaterThanInPlace(m, count, HalfPi);
  MVectorDSP::Sine(s, s, count);
  MVectorDSP::Sine(m, m, count);
  if (smooth)
  {
    MVectorDSP::ScalarMultiply(s, 0.5f, s, count);
    MVectorDSP::ScalarAdd(s, 0.5f, s, count);
    MVectorDSP::ScalarMultiply(m, 0.5f, m, count);
    MVectorDSP::ScalarAdd(m, 0.5f, m, count);
  }
}

void MRatioBlender::GetRatioValues(float* ratios, int count, float* sideChain, float* main) const noexcept
{
  if (count <= 0)
    return;
  std::uint32_t const mode = CurrentMode();
  double const factor = Factor(mode);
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
  for (int i = 0; i < count; ++i)
    sideChain[i] = float(a + double(i) * b);
  Finish(mode, sideChain, main, count);
}
