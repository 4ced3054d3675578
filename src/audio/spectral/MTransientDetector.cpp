#include "audio/spectral/MTransientDetector.h"

#include <algorithm>
#include <cmath>

MTransientDetector::MTransientDetector()
{
  LevelWindow.SetWindowSize(1);
  SmoothWindow.SetWindowSize(1);
}

double MTransientDetector::LimitForTime(double t) noexcept
{
  double const t2 = t * t;
  return ((6571.60321045 * t2 + 1110.73858786) * t2 + 9.19609538838) * t2 + 0.010402976880000026 +
         ((-4340.17949486 * t2 - 139.423931897) * t2 - 0.354776623542) * t;
}

void MTransientDetector::Initialize(double sampleRate)
{
  SampleRate = sampleRate;
  Sensitivity = sampleRate * 2.2675736961451248e-05;
  LevelWindow.SetWindowSize(std::max(Time, 0.01) * sampleRate);
  SmoothWindow.SetWindowSize(Time * sampleRate);
  Limit = LimitForTime(Time);
}

void MTransientDetector::ResetWindows() noexcept
{
  LevelWindow.Reset();
  SmoothWindow.Reset();
}

template<int Symmetric>
void MTransientDetector::ProcessSamples(float const* in, float* out, int count, bool multiply) noexcept
{
  if (count < 1)
    return;
  double const scale1 = LevelWindow.GetScale();
  double const scale2 = SmoothWindow.GetScale();
  double level = Level;
  for (int i = 0; i < count; ++i)
  {
    float const x = in[i];
    double const sum1 = LevelWindow.PushOne(x);
    level = std::sqrt(std::max(sum1 * scale1, 0.0));
    double const previous = SmoothWindow.GetSum();
    double const sum2 = SmoothWindow.PushOne(float(level));
    double const a = std::max(sum2 * scale2, 1e-8);
    double const b = std::max(previous * scale2, 1e-8);
    double r = a / b;
    double w = 0;
    if (!(Limit > 0)) // not initialised: no detection rather than 0/0
      r = 1;
    if constexpr (Symmetric == 0)
    {
      if (r > 1)
        w = std::min((r - 1) * Sensitivity, Limit) / Limit;
    }
    else
    {
      if (r <= 1)
        r = 1 / r;
      w = std::min((r - 1) * Sensitivity, Limit) / Limit;
    }
    out[i] = multiply ? float(w * x) : float(w);
  }
  Level = level;
}

template void MTransientDetector::ProcessSamples<0>(float const*, float*, int, bool) noexcept;
template void MTransientDetector::ProcessSamples<1>(float const*, float*, int, bool) noexcept;
