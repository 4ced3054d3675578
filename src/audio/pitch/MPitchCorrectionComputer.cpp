/*
 * Two independent pieces: a per-block pitch corrector and a harmonic generator working on samples
 * in place. ProcessPitch asks GetIdealPitch for a target, then subtracts the smoothed offset
 * scaled by the ramp. Initialize must run first, since with rampStep at 0 the ramp never leaves 0
 * and notes pass uncorrected.
 */
#include "audio/pitch/MPitchCorrectionComputer.h"

#include "audio/kernels/MKernels.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

void MPitchCorrectionComputer::Initialize() noexcept
{
  // At speed 0.5 and 48000 Hz this is 0.0625, a ramp of 3001 samples; speed 1 gives one sample.
  double const slow = std::pow(1.0 - speed, 4.0);
  rampStep = 1.0 / (slow * sampleRate + 1.0);
  smoothingTime = std::pow(1.0 - depth, 4.0) * sampleRate;
}

int MPitchCorrectionComputer::GetIdealPitch(double note) const noexcept
{
  // Written negated so NaN is refused too; the upper bound keeps the int conversion defined.
  if (!(note >= -0.5) || note >= 2147483647.0)
    return -1;
  int const n = int(std::nearbyint(note));
  if (n < 0)
    return -1;
  if (scale[n % 12])
    return n;
  // For 60.3, n is 60 and d is 1, so 61 is tried before 59.
  int const d = n < note ? 1 : -1;
  for (int step = 1; step <= 6; ++step)
    for (int sign : {1, -1})
    {
      // Six semitones up and down are the same scale entry.
      if (step == 6 && sign < 0)
        break;
      int const candidate = n + sign * step * d;
      if (scale[((candidate % 12) + 12) % 12])
        return candidate;
    }
  return -1;
}

void MPitchCorrectionComputer::ProcessPitch(double note, int samples) noexcept
{
  detectedNote = note;
  int const t = GetIdealPitch(note);
  if (t < 0)
  {
    correctedNote = note;
    targetNote = -1;
    return;
  }
  if (t != targetNote)
  {
    // The block that changes target therefore leaves the note unchanged, as the ramp grows only
    // after use.
    ramp = 0.0;
    offset = 0.0;
    targetNote = t;
  }
  double const diff = note - t;
  double const k = smoothingTime / samples;
  // At depth 1 k is 0; c = 0 avoids the division and makes offset equal diff at once.
  double const c = std::fabs(k) >= 1e-10 ? std::exp(-1.0 / k) : 0.0;
  offset = diff + (offset - diff) * c;
  correctedNote = note - offset * ramp;
  ramp = std::min(1.0, ramp + samples * rampStep);
}

template<int Order>
template<class T>
void MHarmonicGenerator<Order>::Process(Settings const& settings, T* samples, int count)
{
  static_assert(Order == 5);
  if (count <= 0)
    return;
  float const g = float(settings.inputGain);
  float w[Order + 1] = {};
  for (int k = 1; k <= Order; ++k)
    w[k] = float(settings.weights[k - 1]);
  int order = 0;
  for (int k = Order; k >= 2 && order == 0; --k)
    if (std::fabs(w[k]) > 1e-8f)
      order = k;
  if (order == 0 && std::fabs(w[1]) > 1e-8f)
    order = 1;
  if (order == 0)
  {
    MVectorDSP::Clear(samples, count);
    return;
  }
  if (order == 1)
  {
    MVectorDSP::ScalarMultiply(samples, g * w[1], samples, count);
    return;
  }

  // One pass: the kernel takes, element by element, the operations of the series below in the same order.
  //   x = g·in, h = clip(x), out = w1·x, T1 = h, T2 = 2h² − 1, T(k+1) = 2h·T(k) − T(k−1);
  //   out += w[k]·(T(k) − T(k)(0)) for each k with w[k] ≠ 0, so silence stays silence.
  MHarmonics_Chebyshev_FloatPtr(samples, count, g, w, order);
}

template void MHarmonicGenerator<5>::Process<float>(Settings const&, float*, int);
