/*
 * Derives two corrective gains from an impulse response: one straight from its samples, the other
 * by measuring test noise before and after convolution. The measurement takes the noise's
 * reference energy first, then multiplies the noise and response spectra and takes the energy of
 * the result over the same tail. Both signals get the same weighting, so the ratio reflects the
 * response. Input that cannot be measured yields a gain of 1.
 */
#include "audio/convolution/MDeconvolution.h"

#include "audio/fft/MFFT.h"
#include "audio/filters/MPsychoAcousticFilter.h"
#include "audio/scratch/MScratchArray.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
  /// Above this many samples the test signal is refused (a rate far beyond any host's).
  constexpr long long LongestTransform = 1LL << 26;

  /// The test noise: a 48-bit LCG from 0, uniform −1 … 1, optionally through the six-pole pink filter.
  void MakeNoise(float* x, int n, bool pink) noexcept
  {
    std::uint64_t s = 0;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0;
    for (int i = 0; i < n; ++i)
    {
      // Bits 16 to 47 of the state form u: the first step gives s = 11, hence u = 0 and w = −1.
      s = (s * 25214903917ULL + 11ULL) & ((1ULL << 48) - 1);
      std::uint32_t u = std::uint32_t(s >> 16);
      if (u == 0xFFFFFFFFu)
        u = 0;
      double w = u * 4.656612874161595e-10 - 1.0;
      if (!pink)
      {
        x[i] = float(w);
        continue;
      }
      b0 = 0.99886 * b0 + 0.0555179 * w;
      b1 = 0.99332 * b1 + 0.0750759 * w;
      b2 = 0.969 * b2 + 0.153852 * w;
      b3 = 0.8665 * b3 + 0.3104856 * w;
      b4 = 0.55 * b4 + 0.5329522 * w;
      b5 = -0.7616 * b5 - 0.016898 * w;
      x[i] = float((b0 + b1 + b2 + b3 + b4 + b5 + 0.652126 * w) * 0.1412537544622754);
    }
  }

  double TailEnergy(float const* x, int n, int m) noexcept
  {
    double e = 0;
    for (int i = n - m; i < n; ++i)
      e += double(x[i]) * x[i];
    return e;
  }
} // namespace

float MDeconvolution::GetAdjustLevelGain(float** channels, int length, int channelCount) noexcept
{
  if (channels == nullptr || channelCount < 1 || length < 1)
    return 1.0f;
  double peak = 0, energy = 0;
  for (int c = 0; c < channelCount; ++c)
  {
    double sum = 0;
    for (int i = 0; i < length; ++i)
    {
      double v = channels[c][i];
      peak = std::max(peak, std::fabs(v));
      sum += v * v;
    }
    energy = std::max(energy, sum);
  }
  if (!(peak >= 1e-10) || !std::isfinite(energy))
    return 1.0f;
  // Peak 0.5 with energy 1 gives f = max(1, 1 / 0.25) × 0.5 = 2, a gain of 0.25; with energy 0.04
  // the peak alone decides and the gain is 1.
  double f = std::max(1.0, std::sqrt(energy) / (peak * peak)) * peak;
  return float(0.5 / f);
}

double MDeconvolution::GetAdjustLoudnessGain(double sampleRate, float* response, int length, LoudnessType type)
{
  if (!(sampleRate > 0) || length < 0 || (length > 0 && response == nullptr))
    return 1.0;
  // Kept in double until the limit is checked, so a huge or infinite rate never reaches the
  // integer conversion.
  double const threeSeconds = std::trunc(3.0 * sampleRate);
  if (threeSeconds + length > double(LongestTransform))
    return 1.0;
  long long total = (long long)threeSeconds + length;
  if (total > 2)
    total = (long long)std::bit_ceil((unsigned long long)total);
  if (total < 2)
    return 1.0;
  int const n = int(total);
  // At 48000 Hz, 1000 response samples make n = 262144 and m = 48000. For responses up to three
  // seconds, the samples affected by circular wrap-around lie before this tail.
  int const m = std::min(n, std::max(int(std::trunc(sampleRate)), length));
  bool const weighted = type == PinkWeighted;

  MScratchArrayT<float> noise(n), convolved(n), scratch(n + 2);
  MakeNoise(noise.Get(), n, weighted);

  MPsychoAcousticFilterITU1770 weighting;
  if (weighted)
    weighting.Initialize(sampleRate);
  auto weigh = [&](float const* in, float* out) {
    MFilterState states[2] = {};
    weighting.Process(states, in, out, n);
  };

  // The weighted copy only borrows `convolved`; `noise` must stay unweighted, as it is convolved
  // below.
  if (weighted)
    weigh(noise.Get(), convolved.Get());
  else
    std::copy(noise.Get(), noise.Get() + n, convolved.Get());
  double const reference = TailEnergy(convolved.Get(), n, m);

  // Circular convolution by FFT; MFFT's forward is the plain DFT and its inverse carries the 1/N, so the product
  // of the two spectra needs no further factor.
  MFFT<float> fft;
  fft.SetSize(n);
  float* h = convolved.Get();
  int const copied = std::min(length, n);
  std::copy(response, response + copied, h);
  std::fill(h + copied, h + n, 0.0f);
  float* x = noise.Get();
  fft.Forward(x, scratch.Get());
  fft.Forward(h, scratch.Get());
  // Elements 0 and 1 are two separate real bins (DC and Nyquist), not a complex pair.
  h[0] *= x[0];
  h[1] *= x[1];
  for (int k = 2; k < n; k += 2)
  {
    float re = h[k] * x[k] - h[k + 1] * x[k + 1];
    float im = h[k] * x[k + 1] + h[k + 1] * x[k];
    h[k] = re;
    h[k + 1] = im;
  }
  fft.Inverse(h, scratch.Get());
  if (weighted)
    weigh(h, h);
  double const output = TailEnergy(h, n, m);
  // The negated test also catches NaN. A single tap of 0.5 quarters the energy, so the gain
  // returned is 2.
  if (!(std::sqrt(output) > 1e-10))
    return 1.0;
  return std::sqrt(reference) / std::sqrt(output);
}
